#include "RyAirQrCodeWidget.h"

#include "QrCodeLabel.h"
#include "QrQuietZone.h"
#include "RyOpaqueLook.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

RyAirQrCodeWidget::RyAirQrCodeWidget(QWidget* parent)
    : QWidget(parent)
    , m_quietZone(new QWidget(this))
    , m_label(new QrCodeLabel(this))
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    // What a screen reader says of the view and of its code.
    setAccessibleName(QStringLiteral("全屏二维码"));
    m_label->setAccessibleName(QStringLiteral("连接二维码"));
    // The white around the code that a scanner needs, under the code.
    m_quietZone->setObjectName(QStringLiteral("quietZone"));
    m_quietZone->setAutoFillBackground(true);
    QPalette white = m_quietZone->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_quietZone->setPalette(white);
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
    const int quiet = QrQuietZone::margin(image, m_label->width());
    m_quietZone->setGeometry(m_label->geometry().adjusted(-quiet, -quiet, quiet, quiet));
    m_quietZone->stackUnder(m_label);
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
