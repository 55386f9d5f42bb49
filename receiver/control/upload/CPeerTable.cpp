#include "CPeerTable.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {

constexpr auto kInterfacesValid = std::chrono::seconds(2);

QList<QString> systemAddresses()
{
    QList<QString> out;
    const auto all = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : all)
        out << a.toString();
    return out;
}

}  // namespace

CPeerTable::CPeerTable(Addresses interfaces) : m_interfaces(interfaces ? std::move(interfaces) : systemAddresses) {}

QString CPeerTable::canonical(const QString& address)
{
    QHostAddress a(address);
    if (a.isNull())
        return QString();
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4)
        a = QHostAddress(ip4);
    a.setScopeId(QString());
    return a.toString();
}

void CPeerTable::setSender(const QString& userId, const QString& address)
{
    const QString now = canonical(address);
    QMutexLocker lock(&m_mutex);
    const auto it = m_senders.find(userId);
    if (it != m_senders.end()) {
        if (*it == now)
            return;
        if (--m_senderCount[*it] <= 0)
            m_senderCount.remove(*it);
        m_senders.erase(it);
    }
    if (now.isEmpty())
        return;
    m_senders.insert(userId, now);
    ++m_senderCount[now];
}

void CPeerTable::setOwnAddress(const QString& address)
{
    const QString own = canonical(address);
    QMutexLocker lock(&m_mutex);
    m_own = own;
}

PeerClass CPeerTable::classify(const std::string& address)
{
    const QString text = canonical(QString::fromStdString(address));
    if (text.isEmpty())
        return PeerClass::Stranger;
    if (QHostAddress(text).isLoopback())
        return PeerClass::Own;
    QMutexLocker lock(&m_mutex);
    if (text == m_own)
        return PeerClass::Own;
    const auto now = std::chrono::steady_clock::now();
    if (!m_localRead || now - m_localAt >= kInterfacesValid) {
        m_local.clear();
        for (const QString& a : m_interfaces())
            m_local.insert(canonical(a));
        m_localAt = now;
        m_localRead = true;
    }
    if (m_local.contains(text))
        return PeerClass::Own;
    return m_senderCount.contains(text) ? PeerClass::Sender : PeerClass::Stranger;
}

QStringList CPeerTable::sendersAt(const QString& address)
{
    const QString text = canonical(address);
    QStringList out;
    if (text.isEmpty())
        return out;
    QMutexLocker lock(&m_mutex);
    if (!m_senderCount.contains(text))
        return out;
    for (auto it = m_senders.cbegin(); it != m_senders.cend(); ++it)
        if (it.value() == text)
            out << it.key();
    out.sort();
    return out;
}
