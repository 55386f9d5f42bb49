// A program the announcement tests run inside their network namespaces
// ("ip netns exec"). It prints what it sees as lines on standard output:
//   announce MS IP ID NAME CODE ROOM   announce for MS milliseconds
//   listen MS                          print every datagram on port 21059
//   send ADDRESS HEX...                send the datagrams to port 21059
//   watch OWNID                        announce as OWNID and print the table's
//                                      changes; reads "clock N", "expire",
//                                      "quit" from standard input
//   hub MS ID                          announce over the adapter the network
//                                      watch offers, stop without one and
//                                      start again when one comes back
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "RyAirSocket.h"
#ifdef AIRSOCKET_WITH_NETWORK_WATCH
#include "RtcNetworkDeviceNotify.h"
#endif

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray itemJson(const RyAirItemInfo& i)
{
    return QJsonDocument(QJsonObject{{"ip", i.ip},
                                     {"url", i.url},
                                     {"id", i.id},
                                     {"name", i.name},
                                     {"code", i.code},
                                     {"port", i.port},
                                     {"roomId", i.roomId}})
        .toJson(QJsonDocument::Compact);
}

void quitAfter(int ms)
{
    QTimer::singleShot(ms, QCoreApplication::instance(), &QCoreApplication::quit);
}

int announce(const QStringList& a)
{
    if (a.size() < 6)
        return 2;
    RyAirSocket socket;
    socket.setInfo(a[1], 0, a[2], a[3], a[4], a[5], 1979);
    say("announcing");
    quitAfter(a[0].toInt());
    return QCoreApplication::exec();
}

int listen(const QStringList& a)
{
    if (a.size() < 1)
        return 2;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, RyAirSocket::kPort,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return 3;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram();
            say(QJsonDocument(QJsonObject{{"ms", clock.elapsed()},
                                          {"from", d.senderAddress().toString()},
                                          {"to", d.destinationAddress().toString()},
                                          {"hex", QString::fromLatin1(d.data().toHex())}})
                    .toJson(QJsonDocument::Compact));
        }
    });
    say("ready");
    quitAfter(a[0].toInt());
    return QCoreApplication::exec();
}

int send(const QStringList& a)
{
    if (a.size() < 2)
        return 2;
    QUdpSocket socket;
    int sent = 0;
    for (int i = 1; i < a.size(); ++i) {
        const QByteArray datagram = QByteArray::fromHex(a[i].toLatin1());
        if (socket.writeDatagram(datagram, QHostAddress(a[0]), RyAirSocket::kPort) == datagram.size())
            ++sent;
        QThread::msleep(20);  // keeps the order at the receiving end
    }
    say("sent " + QByteArray::number(sent));
    return sent == a.size() - 1 ? 0 : 4;
}

int watch(const QStringList& a)
{
    if (a.size() < 1)
        return 2;
    qint64 now = 0;
    RyAirSocket socket;
    socket.setClock([&now] { return now; });
    QObject::connect(&socket, &RyAirSocket::addItem, [](const RyAirItemInfo& i) { say("add " + itemJson(i)); });
    QObject::connect(&socket, &RyAirSocket::removeItem,
                     [](const RyAirItemInfo& i) { say("remove " + itemJson(i)); });
    socket.setInfo("10.0.0.1", 0, a[0], "Self", "000000", "self-room", 1979);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, static_cast<int>(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (line.startsWith("clock ")) {
                now = line.mid(6).toLongLong();
                say("ok");
            } else if (line == "expire") {
                socket.expire();
                say("expired");
            } else if (line == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    say(socket.isListening() ? "ready" : "not listening");
    return QCoreApplication::exec();
}

#ifdef AIRSOCKET_WITH_NETWORK_WATCH
// What the hub does with the network watch's adapter list.
class Hub : public rtc::RtcNetworkListener {
public:
    Hub(const QString& id) : m_id(id), m_room(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        say("room " + m_room.toUtf8());
    }

    void update()
    {
        const NetworkAdapterMap adapters = rtc::RtcNetworkDeviceNotify::instance()->enumerateAdapters();
        QString ip;
        for (const auto& a : adapters)
            if (a.second.wireless && !a.second.ip.empty()) {
                ip = QString::fromStdString(a.second.ip);
                break;
            }
        if (ip.isEmpty())
            for (const auto& a : adapters)
                if (!a.second.wireless) {
                    ip = QString::fromStdString(a.second.ip);
                    break;
                }
        if (!ip.isEmpty()) {
            if (!m_socket.isAnnouncing()) {
                m_socket.setInfo(ip, m_socket.infoFlag(), m_id, "Hub", "123456", m_room, 1979);
                say("announcing " + ip.toUtf8());
            }
            m_socket.setIp(ip);
        } else if (m_socket.isAnnouncing()) {
            m_socket.stopAnnounce();
            say("stopped");
        }
    }
    void networkDisconnect(const std::string&) override { update(); }
    void networkConnect(const std::string&) override { update(); }

private:
    QString m_id;
    QString m_room;
    RyAirSocket m_socket;
};

int hub(const QStringList& a)
{
    if (a.size() < 2)
        return 2;
    Hub h(a[1]);
    rtc::RtcNetworkDeviceNotify::instance()->addListener(&h);
    h.update();
    quitAfter(a[0].toInt());
    const int r = QCoreApplication::exec();
    rtc::RtcNetworkDeviceNotify::instance()->removeListener();
    return r;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString mode = args.takeFirst();
    if (mode == "announce")
        return announce(args);
    if (mode == "listen")
        return listen(args);
    if (mode == "send")
        return send(args);
    if (mode == "watch")
        return watch(args);
#ifdef AIRSOCKET_WITH_NETWORK_WATCH
    if (mode == "hub")
        return hub(args);
#endif
    return 2;
}
