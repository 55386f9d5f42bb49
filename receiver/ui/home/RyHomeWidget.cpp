#include "RyHomeWidget.h"
#include "ui_RyHomeWidget.h"

#include "KdQRCodeWriter.h"
#include "NmcliWifiKeyReader.h"
#include "QrCodeLabel.h"
#include "QrQuietZone.h"
#include "RyAirGuidanceWidget.h"
#include "RyAirQrCodeWidget.h"
#include "RyFloatTip.h"
#include "RyNoticeManager.h"
#include "RyNumLabel.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

static void initHomeResources()
{
    Q_INIT_RESOURCE(ryhome);
}

RyHomeWidget::RyHomeWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::RyHomeWidget)
{
    initHomeResources();
    ui->setupUi(this);
    // Names from outside (the network's, the device's) are shown as they are.
    ui->netNameLabel->setTextFormat(Qt::PlainText);
    ui->deviceNameLabel->setTextFormat(Qt::PlainText);
    m_guide = new RyAirGuidanceWidget(this);
    m_guide->hide();
    ui->downBtn->hide();
    ui->connectCodeBtn->raise();
    buildDisconnectedPanel();
    setWifiKeyReader(new NmcliWifiKeyReader);
}

RyHomeWidget::~RyHomeWidget()
{
    delete m_qrView; // a top-level window of its own
    delete ui;
}

void RyHomeWidget::buildDisconnectedPanel()
{
    m_disconnectedPanel = new QWidget(this);
    m_disconnectedPanel->setObjectName(QStringLiteral("disconnectedPanel"));
    m_disconnectedPanel->setGeometry(235, 50, 350, 190);
    auto* column = new QVBoxLayout(m_disconnectedPanel);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    m_disconnectedPicture = new QLabel(m_disconnectedPanel);
    m_disconnectedPicture->setObjectName(QStringLiteral("disconnectedPicture"));
    m_disconnectedPicture->setFixedSize(118, 91);
    m_disconnectedPicture->setStyleSheet(QStringLiteral("QLabel{image:url(:/img/networkdis.svg);border:0px;}"));
    row->addWidget(m_disconnectedPicture);
    column->addLayout(row);
    auto* gap = new QLabel(m_disconnectedPanel);
    gap->setFixedSize(10, 25);
    column->addWidget(gap);
    m_disconnectedText = new QLabel(m_disconnectedPanel);
    m_disconnectedText->setObjectName(QStringLiteral("disconnectedText"));
    m_disconnectedText->setFixedHeight(25);
    m_disconnectedText->setAlignment(Qt::AlignCenter);
    m_disconnectedText->setStyleSheet(QStringLiteral("color: white; font-size: 16px; border: 1px solid #DE6F6F;"));
    m_disconnectedText->setText(tr("The LAN is not connected. Please check the network connection"));
    column->addWidget(m_disconnectedText);
    m_disconnectedPanel->hide();
}

void RyHomeWidget::setOfflineReason(OfflineReason reason)
{
    if (reason == m_offlineReason)
        return;
    m_offlineReason = reason;
    showOfflineText();
}

void RyHomeWidget::setTakenPort(const QString& transport, int port)
{
    if (transport == m_takenTransport && port == m_takenPort)
        return;
    m_takenTransport = transport;
    m_takenPort = port;
    if (m_offlineReason == OfflineReason::PortTaken)
        showOfflineText();
}

void RyHomeWidget::showOfflineText()
{
    // One line, or two for the taken port (the panel is narrow).
    const bool twoLines = m_offlineReason == OfflineReason::PortTaken;
    m_disconnectedText->setWordWrap(twoLines);
    m_disconnectedText->setFixedHeight(twoLines ? 50 : 25);
    switch (m_offlineReason) {
    case OfflineReason::Network:
        m_disconnectedText->setText(tr("The LAN is not connected. Please check the network connection"));
        break;
    case OfflineReason::ServerConnecting:
        m_disconnectedText->setText(tr("Connecting to this computer's casting service, please wait..."));
        break;
    case OfflineReason::ServerReconnecting:
        m_disconnectedText->setText(tr("Reconnecting to this computer's casting service, please wait..."));
        break;
    case OfflineReason::PortTaken:
        m_disconnectedText->setText(
            tr("%1 port %2 is in use by another program\nCasting starts once the port is free")
                .arg(m_takenTransport)
                .arg(m_takenPort));
        break;
    }
}

void RyHomeWidget::setCode(const QString& code)
{
    m_code = code;
    QLayout* layout = ui->conhorizontalLayout;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const int spacing = (width() - code.size() * kBadgeStep) / 2;
    ui->conhorizontalLayout->addSpacing(spacing);
    for (const QChar c : code) {
        auto* badge = new RyNumLabel;
        badge->setNum(QString(c));
        ui->conhorizontalLayout->addWidget(badge);
    }
    ui->conhorizontalLayout->addSpacing(spacing - 18);
}

void RyHomeWidget::setNetworkInfo(bool wireless, const QString& name)
{
    m_wireless = wireless;
    m_wifiName.clear();
    m_wifiKey.clear();
    if (wireless) {
        ui->iconNetLabel->setStyleSheet(QStringLiteral("QLabel{image:url(:/img/wifi.svg); border:0px;}"));
        ui->iconNetLabel->setFixedHeight(16);
        ui->helpBtn->hide();
        m_wifiName = name;
        // The key is read in the background; the QR code is redrawn when it
        // arrives. The GUI thread never waits for it.
        if (m_shareWifiKey && m_keyReader && !name.isEmpty())
            m_keyReader->read(name);
    } else {
        ui->iconNetLabel->setStyleSheet(QStringLiteral("QLabel{image:url(:/img/localNet.svg);border:0px;}"));
        ui->iconNetLabel->setFixedHeight(20);
        ui->helpBtn->setVisible(!m_disconnectedPanel->isVisibleTo(this));
    }
    QString shown = name;
    if (shown.size() > kMaxShownNameLength)
        shown = shown.left(kMaxShownNameLength) + QStringLiteral("...");
    if (!shown.isEmpty())
        ui->netNameLabel->setText(shown);
}

void RyHomeWidget::onWifiKeyRead(const QString& profile, const QString& key)
{
    // An answer for a network the page no longer shows, or one that came in
    // after sharing was switched off, is dropped.
    if (!m_shareWifiKey || !m_wireless || profile != m_wifiName || key == m_wifiKey)
        return;
    m_wifiKey = key;
    if (!m_qrCode.isEmpty())
        setConnectInfo(m_qrCode);
}

void RyHomeWidget::setWifiKeyShared(bool shared)
{
    if (shared == m_shareWifiKey)
        return;
    m_shareWifiKey = shared;
    if (!shared) {
        const bool hadKey = !m_wifiKey.isEmpty();
        m_wifiKey.clear();
        if (hadKey && !m_qrCode.isEmpty())
            setConnectInfo(m_qrCode);
    } else if (m_wireless && m_keyReader && !m_wifiName.isEmpty()) {
        m_keyReader->read(m_wifiName);
    }
}

void RyHomeWidget::setWifiKeyReader(WifiKeyReader* reader)
{
    delete m_keyReader;
    m_keyReader = reader;
    if (m_keyReader) {
        m_keyReader->setParent(this);
        connect(m_keyReader, &WifiKeyReader::keyRead, this, &RyHomeWidget::onWifiKeyRead);
    }
}

void RyHomeWidget::setNetworkState(bool connected)
{
    for (QWidget* w : {static_cast<QWidget*>(ui->connectCodeWidget), static_cast<QWidget*>(ui->widget),
                       static_cast<QWidget*>(ui->titlelabel), static_cast<QWidget*>(ui->helpBtn),
                       static_cast<QWidget*>(ui->devicelabel), static_cast<QWidget*>(ui->deviceNameLabel),
                       static_cast<QWidget*>(ui->codelabel)})
        w->setVisible(connected);
    m_disconnectedPanel->setVisible(!connected);
}

QByteArray RyHomeWidget::qrPayload(const QString& code, const QString& wifiName, const QString& wifiKey)
{
    QJsonObject o;
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("name"), wifiName);
    o.insert(QStringLiteral("password"), wifiKey);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void RyHomeWidget::setConnectInfo(const QString& code)
{
    qDebug() << "setConnectInfo===========" << m_wifiName;
    m_qrCode = code;
    const QString payload = QString::fromUtf8(qrPayload(code, m_wifiName, m_wifiKey));
    m_qrImage = KdQRCodeWriter::makeQRcode(payload, ui->connectCodeBtn->size() * 4, QColor("#000000"));
    // The symbol with its white quiet zone inside the label, so that it
    // scans whatever the page shows around it.
    ui->codelabel->setPixmap(QPixmap::fromImage(QrQuietZone::inside(m_qrImage, ui->codelabel->width())));
    if (m_qrView && m_qrView->isVisible())
        m_qrView->setImage(m_qrImage);
}

void RyHomeWidget::setDeviceName(const QString& name)
{
    ui->deviceNameLabel->setText(name);
}

void RyHomeWidget::on_connectCodeBtn_clicked()
{
    if (!m_qrView) {
        m_qrView = new RyAirQrCodeWidget;
        m_qrView->setWindowFlags(m_qrView->windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
        // The big QR code is read from afar: no notice lies over it.
        RyNoticeManager::of(this)->keepClear(m_qrView->label());
    }
    m_qrView->setFixedSize(QGuiApplication::primaryScreen()->geometry().size());
    m_qrView->move(0, 0);
    m_qrView->show();
    m_qrView->setImage(m_qrImage);
}

void RyHomeWidget::on_upBtn_clicked()
{
    emit showGuideWidget();
    m_guide->move(10, height() - m_guide->height() - 10);
    m_guide->show();
    ui->downBtn->show();
}

void RyHomeWidget::on_upBtnText_clicked()
{
    on_upBtn_clicked();
}

void RyHomeWidget::on_downBtn_clicked()
{
    emit hideGuideWidget();
    m_guide->hide();
    ui->downBtn->hide();
}

void RyHomeWidget::on_helpBtn_clicked()
{
    // Right of the help button, between the device name above and the code
    // below: the code stays readable while the toast is shown.
    const QRect b = ui->helpBtn->geometry();
    const QRect name = ui->deviceNameLabel->geometry();
    RyFloatTip::showTip(
        tr("The current device is using Ethernet, please make sure that the sender and the current device are in the same LAN"),
        b.right() + 9, name.bottom() + 2, this, 6000, true);
}
