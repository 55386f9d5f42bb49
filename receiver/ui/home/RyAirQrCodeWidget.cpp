#include "RyAirQrCodeWidget.h"

#include "QrCodeLabel.h"
#include "RyOpaqueLook.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

RyAirQrCodeWidget::RyAirQrCodeWidget(QWidget* parent)
    : QWidget(parent)
    , m_label(new QrCodeLabel(this))
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Without a compositor the dimming darkens a picture of the screen.
    RyOpaqueLook::showWhatLiesBehind(this);
    connect(m_label, &QrCodeLabel::hideLabel, this, &QWidget::hide);
}

void RyAirQrCodeWidget::setImage(const QImage& image)
{
    m_label->setPixmap(QPixmap::fromImage(image).scaled(m_label->size()));
    m_label->raise();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    m_label->move((screen.width() - m_label->width()) / 2, (screen.height() - m_label->height()) / 2);
}

void RyAirQrCodeWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.setOpacity(0.6);
    p.drawRect(rect());
}
