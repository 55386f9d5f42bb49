#include "RyAirSocket.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "CUdpSocket.h"

namespace {

// The upload server's path behind its port.
const char* const kUploadPath = ":1989/file";

}  // namespace

RyAirSocket::RyAirSocket(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    qRegisterMetaType<RyAirItemInfo>("RyAirItemInfo");
    m_send = new CUdpSocket(this);
    m_listen = new CUdpSocket(this);
    // Other programs on this PC may listen on the port too.
    m_listening = m_listen->bind(QHostAddress::Any, kPort, QAbstractSocket::ShareAddress |
                                                              QAbstractSocket::ReuseAddressHint);
    qDebug() << "bind ==========" << kPort << m_listening;
    connect(m_listen, &CUdpSocket::revData, this, &RyAirSocket::onDatagram);

    m_announceTimer.setInterval(kIntervalMs);
    connect(&m_announceTimer, &QTimer::timeout, this, &RyAirSocket::announce);
    m_expiryTimer.setInterval(kIntervalMs);
    connect(&m_expiryTimer, &QTimer::timeout, this, &RyAirSocket::expire);
    // Runs only while the table holds receivers that may fall silent.
}

RyAirSocket::~RyAirSocket() = default;

void RyAirSocket::setClock(Clock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

void RyAirSocket::setInfo(const QString& ip, int infoFlag, const QString& id, const QString& name,
                          const QString& code, const QString& roomId, int port)
{
    m_ip = ip;
    m_infoFlag = infoFlag;
    m_id = id;
    m_name = name;
    m_code = code;
    m_roomId = roomId;
    m_port = port;
    m_announceTimer.start();
}

void RyAirSocket::setIp(const QString& ip)
{
    m_ip = ip;
}

void RyAirSocket::setCode(const QString& code)
{
    m_code = code;
}

void RyAirSocket::stopAnnounce()
{
    m_announceTimer.stop();
}

bool RyAirSocket::isAnnouncing() const
{
    return m_announceTimer.isActive();
}

QByteArray RyAirSocket::payload() const
{
    const QJsonObject o{{"ip", m_ip},     {"url", QLatin1String(kUploadPath)},
                        {"id", m_id},     {"name", m_name},
                        {"code", m_code}, {"port", m_port},
                        {"roomId", m_roomId}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void RyAirSocket::announce()
{
    m_send->sendToAllInterfaces(payload(), QHostAddress(QHostAddress::Broadcast), kPort);
}

void RyAirSocket::onDatagram(QByteArray payload, QHostAddress sender)
{
    RyAirItemInfo info;
    if (!CAirItemTable::parse(payload, sender, m_id, info))
        return;
    report(m_table.accept(info, m_clock()));
    if (!m_table.items().isEmpty() && !m_expiryTimer.isActive())
        m_expiryTimer.start();
}

void RyAirSocket::expire()
{
    report(m_table.expire(m_clock()));
    if (m_table.items().isEmpty())
        m_expiryTimer.stop();
}

void RyAirSocket::report(const std::vector<CAirItemTable::Change>& changes)
{
    for (const auto& c : changes) {
        if (c.added)
            emit addItem(c.info);
        else
            emit removeItem(c.info);
    }
}
