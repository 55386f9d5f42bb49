#include "RySettingUpdateLabel.h"

#include <QPainter>

RySettingUpdateLabel::RySettingUpdateLabel(QWidget* parent)
    : QLabel(parent)
{
}

void RySettingUpdateLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setPen(QPen(QColor("#333333"), 1));
    QFont f = font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    const QRect r = rect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_showDot) {
        const QColor red("#D0021B");
        p.setPen(red);
        p.setBrush(red);
        p.drawEllipse(QRect(r.x() + 60, 5, 7, 7));
    }
}
