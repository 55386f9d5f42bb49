#pragma once
#include <QImage>
#include <QWidget>

class QLabel;
class RyAirGuidanceWidget;
class RyAirQrCodeWidget;
class WifiKeyReader;

namespace Ui {
class RyHomeWidget;
}

// The home page of the main window: the computer's name, the network's kind
// and name, the connection code as digit badges, and the QR code a phone
// scans to learn the code with the Wi-Fi network's name (and, when sharing
// is switched on, its key). It also holds the guide panel, the full-screen
// QR view and the panel shown while the LAN is down.
class RyHomeWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBadgeStep = 88;
    static constexpr int kMaxShownNameLength = 18;

    explicit RyHomeWidget(QWidget* parent = nullptr);
    ~RyHomeWidget() override;

    // Shows the code as digit badges.
    void setCode(const QString& code);
    // Network icon and name; on Wi-Fi the profile's key is fetched in the
    // background when sharing it is on.
    void setNetworkInfo(bool wireless, const QString& name);
    // Connected view, or the panel saying why no code is offered.
    void setNetworkState(bool connected);
    // Why the panel says no code is offered: the LAN is down, or the
    // receiver is logging in to its own server, at start or again after
    // having lost it. The LAN unless told otherwise.
    // PortTaken: the receiver's own server cannot start because another
    // program holds one of its ports (setTakenPort).
    enum class OfflineReason { Network, ServerConnecting, ServerReconnecting, PortTaken };
    void setOfflineReason(OfflineReason reason);
    // The port and its transport ("TCP", "UDP") that PortTaken names.
    void setTakenPort(const QString& transport, int port);
    // Builds the QR code of {"code","name","password"} and shows it.
    void setConnectInfo(const QString& code);
    void setDeviceName(const QString& name);

    // Whether the Wi-Fi key goes into the QR code; off unless the settings
    // turn it on. Switching it off forgets a key already read.
    void setWifiKeyShared(bool shared);
    // Replaces the key reader (the page takes it over).
    void setWifiKeyReader(WifiKeyReader* reader);

    // The current QR code as drawn (440x440) and the text it carries.
    QImage qrImage() const { return m_qrImage; }
    static QByteArray qrPayload(const QString& code, const QString& wifiName, const QString& wifiKey);

signals:
    void showGuideWidget();
    void hideGuideWidget();

private slots:
    void on_upBtn_clicked();
    void on_upBtnText_clicked();
    void on_downBtn_clicked();
    void on_helpBtn_clicked();
    void on_connectCodeBtn_clicked();

private:
    void buildDisconnectedPanel();
    void onWifiKeyRead(const QString& profile, const QString& key);

    Ui::RyHomeWidget* ui;
    QString m_code;
    RyAirGuidanceWidget* m_guide;
    QWidget* m_disconnectedPanel = nullptr;
    QLabel* m_disconnectedPicture = nullptr;
    QLabel* m_disconnectedText = nullptr;
    OfflineReason m_offlineReason = OfflineReason::Network;
    QString m_takenTransport;
    int m_takenPort = 0;
    void showOfflineText();
    RyAirQrCodeWidget* m_qrView = nullptr;
    QString m_wifiName;
    bool m_wireless = false;
    QString m_wifiKey; // memory only: never logged, never written
    bool m_shareWifiKey = false;
    WifiKeyReader* m_keyReader = nullptr;
    QString m_qrCode; // the code of the QR image, empty before the first one
    QImage m_qrImage;
};
