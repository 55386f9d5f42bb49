#pragma once
// The datagram transport of the LAN announcement. A datagram is the
// payload's length (signed 32-bit, big-endian, not counting itself) and
// the payload. Sending goes to the broadcast address of every IPv4
// address of every usable interface, read afresh at every send.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUdpSocket>

class CUdpSocket : public QUdpSocket {
    Q_OBJECT
public:
    // One address entry of one network interface.
    struct InterfaceAddress {
        QString interfaceName;  // the system's name of the interface
        bool up = false;
        QHostAddress ip;
        QHostAddress broadcast;
    };
    // Where one datagram goes.
    struct Target {
        QHostAddress broadcast;
        QString interfaceName;
    };
    enum class Unframed { Ok, Short, NotPositive, TooLong };

    explicit CUdpSocket(QObject* parent = nullptr);

    static QByteArray frame(const QByteArray& payload);
    // The payload of a datagram: Ok, or why there is none (a datagram
    // shorter than the prefix, a length of zero or less, a length past the
    // datagram's end).
    static Unframed unframe(const QByteArray& datagram, QByteArray& payload);

    // The system's interface addresses.
    static QList<InterfaceAddress> systemAddresses();
    // The usable ones: interface up and not a virtual-machine adapter;
    // address IPv4, not 127.0.0.1, with a broadcast address.
    static QList<Target> broadcastTargets(const QList<InterfaceAddress>& addresses);

    // Frames payload and sends it to every usable broadcast address on
    // port (address is not used). Returns how many datagrams went out.
    int sendToAllInterfaces(const QByteArray& payload, const QHostAddress& address, quint16 port);

signals:
    void revData(QByteArray data, QHostAddress senderAddr);

public slots:
    void recvData();
};
