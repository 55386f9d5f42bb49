// The queued path of remote input: what the receiving thread hands over
// waits in a merging queue, and a worker of this object's own serves it in
// order, deciding there who may steer, and looks at the cursor's shape at
// the pace of RyCursorPacer.
#include "RyAirInput.h"

#include "RemoteInput.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutexLocker>

#include <chrono>
#include <utility>

qint64 RyAirInput::nowMs() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RyAirInput::queueInput(const QByteArray& data, const QString& fromUserId)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject())
        return;
    QJsonObject message = doc.object();
    const int type = message.value(QStringLiteral("type")).toInt();
    if (type < InputButtonPress || type > InputCursorShape || type == InputHover)
        return;
    if (type == InputCursorShape) {
        cursorShapeArrived(fromUserId,
                           message.value(QStringLiteral("data")).toObject().value(QStringLiteral("cursor")).toInt());
        return;
    }
    RyInputEntry entry;
    entry.userId = fromUserId;
    entry.type = type;
    entry.message = std::move(message);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Input of a sender that cannot steer by the time it would be served
    // (it does not steer, holds no control and has no request waiting)
    // takes no room.
    if (m_queueController != fromUserId && m_holder != fromUserId && !m_queue.waits(fromUserId))
        return;
    pushLocked(std::move(entry));
}

void RyAirInput::cursorShapeArrived(const QString& fromUserId, int cursor)
{
    {
        QMutexLocker lock(&m_mutex);
        // Only for a cell that exists; and one shape waits per cell, the
        // newest.
        if (!m_cursorCallbacks.contains(fromUserId))
            return;
        const bool waiting = m_pendingCursors.contains(fromUserId);
        m_pendingCursors.insert(fromUserId, cursor);
        if (waiting)
            return;
    }
    QMetaObject::invokeMethod(
        this, [this, fromUserId] { showCursorShape(fromUserId); }, Qt::QueuedConnection);
}

void RyAirInput::showCursorShape(const QString& fromUserId)
{
    CursorCallback callback;
    int cursor = 0;
    {
        QMutexLocker lock(&m_mutex);
        const auto pending = m_pendingCursors.find(fromUserId);
        if (pending == m_pendingCursors.end())
            return;
        cursor = pending.value();
        m_pendingCursors.erase(pending);
        callback = m_cursorCallbacks.value(fromUserId);
    }
    if (callback)
        callback(cursor);
}

quint64 RyAirInput::queueGrantQuestion(const QString& userId)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_stopWorker)
        return 0;
    RyInputEntry entry;
    entry.kind = RyInputEntry::Kind::Control;
    entry.userId = userId;
    entry.ticket = m_nextTicket++;
    const quint64 ticket = entry.ticket;
    pushLocked(std::move(entry));
    // Whether it waits (taken or merged), or was dropped at the bound.
    return m_queue.asks(ticket) ? ticket : 0;
}

bool RyAirInput::takeControl(const QString& userId, const QString& name, bool allowed)
{
    bool granted = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        const quint64 ticket = m_queue.openQuestion(userId);
        if (ticket == 0) {
            // Nothing the worker serves would act on a grant.
            qWarning() << "remote input ========== no waiting request for mouse control of" << userId;
            return false;
        }
        granted = allowed && m_holder.isEmpty();
        if (granted) {
            m_holder = userId;
            m_holderName = name;
        }
        m_queue.answer(ticket, m_holder == userId);
        m_queueWake.notify_all();
    }
    if (granted)
        emit mouseControllerChanged(userId, name);
    return granted;
}

void RyAirInput::answerGrant(quint64 ticket, bool granted)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.answer(ticket, granted))
        m_queueWake.notify_all();
}

void RyAirInput::queueRelease(const QString& userId)
{
    RyInputEntry entry;
    entry.kind = RyInputEntry::Kind::Control;
    entry.userId = userId;
    entry.givesUp = true;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // A sender that neither steers nor may come to steer gives up nothing.
    if (m_queueController != userId && m_holder != userId && !m_queue.waits(userId))
        return;
    pushLocked(std::move(entry));
}

void RyAirInput::giveUpControl(const QString& userId)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_holder != userId)
            return;
        m_holder.clear();
        m_holderName.clear();
    }
    emit mouseControllerChanged(QString(), QString());
}

void RyAirInput::revokeControl(const QString& userId)
{
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.dropSender(userId);
        if (m_queueController == userId) {
            m_queueController.clear();
            // Before anyone else's input: what it holds down goes up.
            m_releaseNow = true;
            m_queueWake.notify_all();
        }
        if (m_holder == userId) {
            m_holder.clear();
            m_holderName.clear();
            held = true;
        }
    }
    if (held)
        emit mouseControllerChanged(QString(), QString());
}

void RyAirInput::stopQueue()
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopWorker = true;
        m_queueWake.notify_all();
        worker = std::move(m_worker);
    }
    if (worker.joinable()) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    // Nothing injected stays held down once nobody serves the queue, and
    // nobody holds control.
    releaseInjected();
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        held = !m_holder.isEmpty();
        m_holder.clear();
        m_holderName.clear();
    }
    if (held)
        emit mouseControllerChanged(QString(), QString());
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
    m_queueController.clear();
    m_releaseNow = false;
    m_serving = false;
    m_pacer = RyCursorPacer(CursorLookIntervalMs);
    m_cursorUser.clear();
    m_stopWorker = false;
    m_queueIdle.notify_all();
}

bool RyAirInput::waitForQueueIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    return m_queueIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_queue.empty() && !m_serving && !m_releaseNow; });
}

void RyAirInput::pushLocked(RyInputEntry entry)
{
    // While the queue stops, nothing is taken.
    if (m_stopWorker)
        return;
    const bool input = entry.kind == RyInputEntry::Kind::Input;
    if (m_queue.push(std::move(entry)) == RyInputQueue::Push::Dropped) {
        if (!m_dropping)
            qWarning() << "remote input ========== queue full, input dropped";
        m_dropping = true;
    } else if (input) {
        m_dropping = false;
    }
    if (!m_worker.joinable())
        m_worker = std::thread([this] { runWorker(); });
    m_queueWake.notify_one();
}

void RyAirInput::applyControl(const RyInputEntry& entry, std::unique_lock<std::mutex>& lock)
{
    const QString& user = entry.userId;
    bool release = false;
    if (entry.givesUp && m_queueController == user) {
        m_queueController.clear();
        release = true;
    }
    if (entry.ticket) {
        if (entry.steers && m_queueController != user) {
            // Whoever steered before has let go by now; if not, it does here.
            release = release || !m_queueController.isEmpty();
            m_queueController = user;
        } else if (!entry.steers && m_queueController == user) {
            m_queueController.clear();
            release = true;
        }
    }
    if (entry.releaseAfter && m_queueController == user)
        release = true;
    if (release) {
        lock.unlock();
        releaseInjected();
        lock.lock();
    }
}

void RyAirInput::runWorker()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // Lets go of what is held, outside the lock, marked as serving.
    const auto releaseServing = [&] {
        m_serving = true;
        lock.unlock();
        releaseInjected();
        lock.lock();
        m_serving = false;
    };
    while (!m_stopWorker) {
        if (m_releaseNow) {
            m_releaseNow = false;
            releaseServing();
            continue;
        }
        QString due;
        if (m_queue.takeReleaseDue(&due)) {
            if (due == m_queueController)
                releaseServing();
            continue;
        }
        const qint64 dueAt = m_pacer.dueAt();
        if (dueAt >= 0 && nowMs() >= dueAt) {
            lock.unlock();
            lookAtCursor();
            lock.lock();
            continue;
        }
        RyInputEntry entry;
        if (!m_queue.pop(&entry)) {
            m_queueIdle.notify_all();
            if (dueAt >= 0)
                m_queueWake.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(1, dueAt - nowMs())));
            else
                m_queueWake.wait(lock);
            continue;
        }
        m_serving = true;
        if (entry.kind == RyInputEntry::Kind::Control) {
            applyControl(entry, lock);
        } else {
            const bool fromController = !m_queueController.isEmpty() && m_queueController == entry.userId;
            lock.unlock();
            serveEntry(entry, fromController);
            if (entry.releaseAfter && fromController)
                releaseInjected();
            lock.lock();
        }
        m_serving = false;
    }
    m_serving = false;
    m_queueIdle.notify_all();
}

void RyAirInput::serveEntry(const RyInputEntry& entry, bool fromController)
{
    bool moved = false;
    {
        std::lock_guard<std::mutex> lock(m_injectMutex);
        moved = serveLocked(entry.type, entry.message, fromController, entry.userId);
    }
    if (moved) {
        m_cursorUser = entry.userId;
        m_pacer.moved(nowMs());
    }
}

void RyAirInput::lookAtCursor()
{
    {
        std::lock_guard<std::mutex> lock(m_injectMutex);
        reportCursorShapeLocked(m_cursorUser);
    }
    m_pacer.looked(nowMs());
    flush();
}
