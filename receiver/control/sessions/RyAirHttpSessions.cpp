// Sender sessions: registration, keep-alives, the grace period after a lost
// connection or a leave, port bases and the receiver's messages that wait
// for an answer.
#include <QDebug>
#include <QJsonDocument>
#include <QTimer>

#include "RyAirHttp.h"

bool RyAirHttp::isConnected(const QString& userId) const
{
    return m_nickNames.contains(userId);
}

void RyAirHttp::connectSender(const QString& userId, const QString& nickName, const QString& ip)
{
    // A sender that connects again while the room counts it connected (a
    // drop timer running included) renews its session: the old one's casts
    // end, and the room hears nothing new. One that left was told so then.
    const bool renewed = m_announced.contains(userId);
    cancelDropTimer(userId);
    // A sender that left and comes back keeps its seat.
    cancelSeatTimer(userId);
    // A new session starts without the old one's grant.
    endDesktopGrant(userId);

    m_keepAlive.insert(userId, nowSeconds());
    m_nickNames.insert(userId, nickName);
    m_addresses.insert(userId, ip);

    if (renewed)
        emit sessionRenewed(userId);
    announce(userId, nickName, true);
    if (!ip.isEmpty())
        emit userConnect(userId, ip);
}

void RyAirHttp::announce(const QString& userId, const QString& nickName, bool connected)
{
    if (connected)
        m_announced.insert(userId);
    else
        m_announced.remove(userId);
    emit userConnectedChanged(userId, nickName, connected);
}

QString RyAirHttp::userIdForIp(const QString& ip) const
{
    if (ip.isEmpty())
        return QString();
    for (auto it = m_addresses.cbegin(); it != m_addresses.cend(); ++it)
        if (it.value() == ip)
            return it.key();
    return QString();
}

QString RyAirHttp::ipForUser(const QString& userId) const
{
    return m_addresses.value(userId);
}

void RyAirHttp::disconnectSender(const QString& userId, const QString& nickName)
{
    cancelSeatTimer(userId);
    removeSender(userId);
    announce(userId, nickName, false);
}

void RyAirHttp::recordKeepAlive(const QString& userId)
{
    m_keepAlive.insert(userId, nowSeconds());
}

void RyAirHttp::answerKeepAlive(const QByteArray& data, const QString& senderId)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    const QString id = doc.object().value(QStringLiteral("id")).toString();
    int code = -1;
    if (m_keepAlive.contains(senderId)) {
        m_keepAlive.insert(senderId, nowSeconds());
        code = 0;
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("id"), id);
    answer.insert(QStringLiteral("code"), code);
    send(senderId, 8, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

void RyAirHttp::deleteGraceTimer(QTimer* timer)
{
    timer->stop();
    timer->deleteLater();
}

void RyAirHttp::startGraceTimer(GraceTimer& grace)
{
    if (!grace.timer) {
        grace.timer = new QTimer(this);
        grace.timer->setSingleShot(true);
        grace.timer->setTimerType(Qt::PreciseTimer);
        connect(grace.timer, &QTimer::timeout, this, &RyAirHttp::expireDropTimers);
    }
    grace.deadline = nowMs() + m_dropMs;
    grace.timer->start(m_dropMs);
}

bool RyAirHttp::cancelGraceTimer(QMap<QString, GraceTimer>& timers, const QString& userId)
{
    const auto it = timers.find(userId);
    if (it == timers.end())
        return false;
    QTimer* timer = it->timer;
    timers.erase(it);
    deleteGraceTimer(timer);
    return true;
}

bool RyAirHttp::cancelDropTimer(const QString& userId)
{
    return cancelGraceTimer(m_dropTimers, userId);
}

void RyAirHttp::startDropTimer(const QString& userId)
{
    // A sender that drops after it left goes by the drop timer alone, so
    // that its command 19 keeps the session it comes back to.
    cancelSeatTimer(userId);
    // A second lost connection restarts the one timer of the sender.
    startGraceTimer(m_dropTimers[userId]);
}

bool RyAirHttp::cancelSeatTimer(const QString& userId)
{
    return cancelGraceTimer(m_seatTimers, userId);
}

void RyAirHttp::startSeatTimer(const QString& userId)
{
    // A dropped sender that now leaves for good keeps its drop timer.
    if (m_dropTimers.contains(userId))
        return;
    startGraceTimer(m_seatTimers[userId]);
}

void RyAirHttp::expireDropTimers()
{
    const qint64 now = nowMs();
    auto dueIn = [now](const QMap<QString, GraceTimer>& timers) {
        QStringList due;
        for (auto it = timers.cbegin(); it != timers.cend(); ++it)
            if (now >= it->deadline || !it->timer->isActive())
                due << it.key();
        return due;
    };
    const QStringList dropped = dueIn(m_dropTimers);
    for (const QString& userId : dropped) {
        const QString nickName = m_nickNames.value(userId);
        deleteGraceTimer(m_dropTimers.take(userId).timer);
        // The sender did not come back in time: it leaves the tables and
        // no longer counts toward the limit.
        removeSender(userId);
        announce(userId, nickName, false);
    }
    // Senders that left heard their disconnected event when they left; at
    // the end of the grace their seat frees without another.
    const QStringList left = dueIn(m_seatTimers);
    for (const QString& userId : left) {
        deleteGraceTimer(m_seatTimers.take(userId).timer);
        removeSender(userId);
    }
}

void RyAirHttp::removeSender(const QString& userId)
{
    const bool held = m_keepAlive.remove(userId) + m_nickNames.remove(userId) + m_addresses.remove(userId) > 0;
    endDesktopGrant(userId);
    if (held)
        emit seatFreed(userId);
}

void RyAirHttp::endDesktopGrant(const QString& userId)
{
    if (m_desktopUser.isEmpty() || m_desktopUser != userId)
        return;
    m_desktopUser.clear();
    m_grantedDesktopPort = 0;
}

void RyAirHttp::onUserLeaveRoom(QString userId, bool isDisconnect)
{
    if (!m_keepAlive.contains(userId))
        return;
    // Closed or dropped: a sender that comes back asks for our screen anew.
    endDesktopGrant(userId);
    if (isDisconnect) {
        startDropTimer(userId);
    } else {
        announce(userId, m_nickNames.value(userId), false);
        startSeatTimer(userId);
    }
}

// ---- port bases ----

bool RyAirHttp::portBaseInUse(int base) const
{
    if (m_desktopPort == base)
        return true;
    for (auto it = m_portBases.cbegin(); it != m_portBases.cend(); ++it)
        if (it.value() == base && m_nickNames.contains(it.key()))
            return true;
    return false;
}

int RyAirHttp::allocatePortBase()
{
    constexpr int kBases = (kLastPortBase - kFirstPortBase) / 4 + 1;
    int base = m_nextPortBase;
    for (int tries = 0; tries < kBases; ++tries) {
        base = m_nextPortBase;
        m_nextPortBase += 4;
        if (m_nextPortBase > kLastPortBase)
            m_nextPortBase = kFirstPortBase;
        if (!portBaseInUse(base))
            return base;
    }
    // Every base is taken (more casts than ports): share the next one.
    return base;
}

void RyAirHttp::setPortBase(const QString& userId, int base)
{
    m_portBases.insert(userId, base);
}

int RyAirHttp::portBase(const QString& userId) const
{
    return m_portBases.value(userId, 0);
}

// ---- our messages that wait for an answer ----

void RyAirHttp::addPendingRequest(const QString& id, const QString& addressee, Completion completion)
{
    Pending entry;
    entry.sentAt = nowMs();
    entry.addressee = addressee;
    entry.completion = [id, completion](const QByteArray& answer, const QString& userId) {
        qDebug() << "request answer ==========" << id << answer << userId;
        if (completion)
            completion(answer, userId);
    };
    m_pending.insert(id, std::move(entry));
    if (m_pendingTimer && !m_pendingTimer->isActive())
        m_pendingTimer->start();
}

QStringList RyAirHttp::pendingRequestIds() const
{
    return m_pending.keys();
}

void RyAirHttp::completePending(const QByteArray& data, const QString& senderId)
{
    const QString id = QJsonDocument::fromJson(data).object().value(QStringLiteral("id")).toString();
    const auto it = m_pending.find(id);
    // Only the addressee answers its own message.
    if (it == m_pending.end() || it->addressee != senderId)
        return;
    const Completion completion = it->completion;
    m_pending.erase(it);
    if (m_pending.isEmpty() && m_pendingTimer)
        m_pendingTimer->stop();
    completion(data, senderId);
}

bool RyAirHttp::isCheckingPending() const
{
    return m_pendingTimer && m_pendingTimer->isActive();
}

void RyAirHttp::expirePendingRequests()
{
    const qint64 now = nowMs();
    static const QByteArray kNoAnswer = QByteArrayLiteral("{\"code\":-1}");
    QStringList due;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (now - it->sentAt > kPendingMs)
            due << it.key();
    for (const QString& id : due) {
        const Pending entry = m_pending.take(id);
        entry.completion(kNoAnswer, entry.addressee);
    }
    if (m_pending.isEmpty() && m_pendingTimer)
        m_pendingTimer->stop();
}
