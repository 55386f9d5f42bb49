#include "RyFileLoadingFileWidget.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
// The product's accent red: the ring sits on the white list page and has to show there.
const QColor kDotColour(0xDE, 0x6F, 0x6F);
const int kDotRadii[12] = {2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};
}

RyFileLoadingFileWidget::RyFileLoadingFileWidget(QWidget* parent)
    : QWidget(parent), m_timer(new QTimer)
{
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &RyFileLoadingFileWidget::advance);
}

RyFileLoadingFileWidget::~RyFileLoadingFileWidget()
{
    delete m_timer;
}

void RyFileLoadingFileWidget::startSpinning()
{
    m_timer->start(100);
}

void RyFileLoadingFileWidget::stopSpinning()
{
    m_timer->stop();
}

bool RyFileLoadingFileWidget::isSpinning() const
{
    return m_timer->isActive();
}

void RyFileLoadingFileWidget::advance()
{
    m_angle += 40;
    if (m_angle >= 360)
        m_angle = 0;
    update();
}

void RyFileLoadingFileWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(width() / 2, height() / 2);
    const qreal scale = std::min(width(), height()) / 200.0;
    painter.scale(scale, scale);

    painter.save();
    painter.rotate(m_angle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDotColour);
    for (int i = 0; i < m_dotCount; ++i) {
        const int r = kDotRadii[i];
        painter.drawEllipse(QPointF(m_radius, 0), r, r);
        if (i + 1 < m_dotCount)
            painter.rotate(360.0 / m_dotCount);
    }
    painter.restore();
}
