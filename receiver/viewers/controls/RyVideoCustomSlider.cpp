#include "RyVideoCustomSlider.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOption>

RyVideoCustomSlider::RyVideoCustomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void RyVideoCustomSlider::setTimeText(const QString& current, const QString& total)
{
    m_current = current;
    m_total = total;
    update();
}

void RyVideoCustomSlider::mousePressEvent(QMouseEvent* event)
{
    const int before = value();
    QSlider::mousePressEvent(event);
    setValue(before);
}

void RyVideoCustomSlider::paintEvent(QPaintEvent* event)
{
    {
        QStyleOption opt;
        opt.initFrom(this);
        QPainter p(this);
        style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    }
    QSlider::paintEvent(event);

    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    const QFontMetrics fm(f);
    p.drawText(QPoint(0, 30), m_current);
    p.drawText(QPoint(width() - fm.horizontalAdvance(m_total) - 2, 30), m_total);
}
