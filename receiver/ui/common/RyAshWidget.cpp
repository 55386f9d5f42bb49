#include "RyAshWidget.h"

#include <QPainter>

RyAshWidget::RyAshWidget(QWidget* parent)
    : QWidget(parent)
{
}

void RyAshWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.setOpacity(0.6);
    p.drawRoundedRect(rect(), 4, 4);
}
