#include "RyNumLabel.h"

#include <QPainter>

RyNumLabel::RyNumLabel(QWidget* parent)
    : QLabel(parent)
{
}

void RyNumLabel::setNum(const QString& character)
{
    m_num = character;
    update();
}

void RyNumLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box(0, 0, 70, 107);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 4, 4);
    QFont f = font();
    f.setPixelSize(64);
    p.setFont(f);
    p.setPen(QColor("#DE6F6F"));
    p.drawText(box, Qt::AlignCenter, m_num);
}
