#include "RyLoadingWidget.h"

#include <QPainter>

#include <algorithm>

RyLoadingWidget::RyLoadingWidget(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &RyLoadingWidget::advance);
}

void RyLoadingWidget::start()
{
    m_timer.start();
}

void RyLoadingWidget::advance()
{
    m_angle += 40;
    if (m_angle >= 360)
        m_angle = 0;
    update();
}

void RyLoadingWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double scale = std::min(width(), height()) / 100.0;
    p.scale(scale, scale);
    p.rotate(m_angle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const int radii[7] = {3, 3, 4, 4, 5, 5, 6};
    for (int i = 0; i < 7; ++i) {
        p.drawEllipse(QPointF(30, 0), radii[i], radii[i]);
        if (i < 6)
            p.rotate(45);
    }
}
