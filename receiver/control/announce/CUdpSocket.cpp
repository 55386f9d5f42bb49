#include "CUdpSocket.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QtEndian>

namespace {

// Names of virtual-machine host adapters: as the Windows adapter names
// carry them, and the Linux interface names of the same products.
bool isVirtualMachineAdapter(const QString& name)
{
    return name.contains(QLatin1String("VirtualBox")) || name.contains(QLatin1String("VMware")) ||
           name.startsWith(QLatin1String("vboxnet")) || name.startsWith(QLatin1String("vmnet"));
}

}  // namespace

CUdpSocket::CUdpSocket(QObject* parent) : QUdpSocket(parent)
{
    connect(this, &QUdpSocket::readyRead, this, &CUdpSocket::recvData);
}

QByteArray CUdpSocket::frame(const QByteArray& payload)
{
    QByteArray datagram(4, '\0');
    qToBigEndian<qint32>(static_cast<qint32>(payload.size()), datagram.data());
    return datagram + payload;
}

CUdpSocket::Unframed CUdpSocket::unframe(const QByteArray& datagram, QByteArray& payload)
{
    payload.clear();
    if (datagram.size() < 4)
        return Unframed::Short;
    const qint32 length = qFromBigEndian<qint32>(datagram.constData());
    if (length <= 0)
        return Unframed::NotPositive;
    if (length > datagram.size() - 4)
        return Unframed::TooLong;
    payload = datagram.mid(4, length);
    return Unframed::Ok;
}

QList<CUdpSocket::InterfaceAddress> CUdpSocket::systemAddresses()
{
    QList<InterfaceAddress> list;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const bool up = i.flags().testFlag(QNetworkInterface::IsUp);
        for (const QNetworkAddressEntry& e : i.addressEntries())
            list.append(InterfaceAddress{i.name(), up, e.ip(), e.broadcast()});
    }
    return list;
}

QList<CUdpSocket::Target> CUdpSocket::broadcastTargets(const QList<InterfaceAddress>& addresses)
{
    QList<Target> targets;
    for (const InterfaceAddress& a : addresses) {
        if (isVirtualMachineAdapter(a.interfaceName) || !a.up)
            continue;
        if (a.broadcast.isNull() || a.ip == QHostAddress(QHostAddress::LocalHost) ||
            a.ip.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        targets.append(Target{a.broadcast, a.interfaceName});
    }
    return targets;
}

int CUdpSocket::sendToAllInterfaces(const QByteArray& payload, const QHostAddress& address, quint16 port)
{
    Q_UNUSED(address);
    const QByteArray datagram = frame(payload);
    int sent = 0;
    for (const Target& t : broadcastTargets(systemAddresses())) {
        if (writeDatagram(datagram, t.broadcast, port) < datagram.size()) {
            qWarning() << "write failed" << t.broadcast.toString() << t.interfaceName;
            continue;
        }
        ++sent;
    }
    return sent;
}

void CUdpSocket::recvData()
{
    while (hasPendingDatagrams()) {
        const QNetworkDatagram d = receiveDatagram();
        const QByteArray datagram = d.data();
        QByteArray payload;
        const Unframed r = unframe(datagram, payload);
        if (r == Unframed::TooLong) {
            qWarning() << "failed get" << QString::fromUtf8(datagram)
                       << qFromBigEndian<qint32>(datagram.constData());
            continue;
        }
        if (r != Unframed::Ok)
            continue;
        bool ok = false;
        const quint32 v4 = d.senderAddress().toIPv4Address(&ok);
        emit revData(payload, QHostAddress(ok ? v4 : 0u));
    }
}
