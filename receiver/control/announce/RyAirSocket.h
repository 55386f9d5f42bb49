#pragma once
// The receiver's LAN announcement: five times a second a small JSON
// datagram with its address, upload path, id, name, connection code,
// signalling port and room id goes to UDP port 21059 on every IPv4 subnet
// it is attached to. It also listens on that port and keeps a table of the
// other receivers it hears (addItem / removeItem), dropping those silent
// for more than 7 whole seconds.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "CAirItemTable.h"
#include "RyAirItemInfo.h"

class CUdpSocket;

class RyAirSocket : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 21059;
    static constexpr int kIntervalMs = 200;

    // Whole seconds since 1970 (UTC).
    using Clock = std::function<qint64()>;

    explicit RyAirSocket(QObject* parent = nullptr);
    ~RyAirSocket() override;

    // Replaces the clock of the table's times (tests).
    void setClock(Clock clock);

    // Stores what is announced and (re)starts announcing.
    void setInfo(const QString& ip, int infoFlag, const QString& id, const QString& name, const QString& code,
                 const QString& roomId, int port);
    void setIp(const QString& ip);
    void setCode(const QString& code);
    void stopAnnounce();
    bool isAnnouncing() const;
    int infoFlag() const { return m_infoFlag; }

    // The announcement payload as it goes out now: compact JSON.
    QByteArray payload() const;
    // Whether the listening socket could bind.
    bool isListening() const { return m_listening; }
    const QMap<QString, RyAirItemInfo>& items() const { return m_table.items(); }

signals:
    void addItem(RyAirItemInfo info);
    void removeItem(RyAirItemInfo info);

public slots:
    void announce();
    void onDatagram(QByteArray payload, QHostAddress sender);
    void expire();

private:
    void report(const std::vector<CAirItemTable::Change>& changes);

    CUdpSocket* m_send = nullptr;
    CUdpSocket* m_listen = nullptr;
    QTimer m_announceTimer;
    QTimer m_expiryTimer;
    bool m_listening = false;
    Clock m_clock;

    QString m_ip, m_id, m_name, m_code, m_roomId;
    int m_port = 0;
    int m_infoFlag = 0;

    CAirItemTable m_table;
};
