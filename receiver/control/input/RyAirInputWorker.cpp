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
    entry.bytes = size_t(data.size());
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Input of a sender that cannot steer by the time it would be served
    // (it does not steer and has no request waiting) takes no room.
    const bool steers = m_controller == fromUserId;
    if (!steers && !m_queue.waits(fromUserId))
        return;
    entry.holderShare = steers;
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
    // Whether it waits, or was refused at a bound.
    return m_queue.asks(ticket) ? ticket : 0;
}

quint64 RyAirInput::handQuestion(const QString& userId, const QString& name, bool allowed)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const quint64 ticket = m_queue.openQuestion(userId);
    if (ticket == 0) {
        qWarning() << "remote input ========== no waiting request for mouse control of" << userId;
        return 0;
    }
    m_queue.hand(ticket, allowed, name);
    m_queueWake.notify_all();
    return ticket;
}

bool RyAirInput::handQuestion(quint64 ticket, const QString& name, bool allowed)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (ticket == 0 || !m_queue.hand(ticket, allowed, name))
        return false;
    m_queueWake.notify_all();
    return true;
}

void RyAirInput::refuseQuestion(quint64 ticket)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.hand(ticket, false, QString()))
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
    if (m_controller != userId && !m_queue.waits(userId))
        return;
    pushLocked(std::move(entry));
}

QString RyAirInput::controlHolder() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_controller;
}

void RyAirInput::revokeControl(const QString& userId)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    Urgent event;
    event.kind = Urgent::Revoke;
    event.userId = userId;
    // What of it waits acts no more; its questions that wait for the
    // worker are refused by it, the others find nothing to hand.
    m_queue.dropSender(userId, &event.tickets);
    if (m_controller != userId && event.tickets.empty())
        return;
    m_urgent.push_back(std::move(event));
    if (!m_worker.joinable() && !m_stopWorker)
        m_worker = std::thread([this] { runWorker(); });
    m_queueWake.notify_all();
}

void RyAirInput::setScreenSending(bool sending)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Decided here, at once: a question served after this sees it.
    m_sending = sending;
    m_queueWake.notify_all();
}

bool RyAirInput::reserveScreenSending()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (!m_controller.isEmpty() || m_queue.handedCount() > 0)
        return false;
    m_sending = true;
    return true;
}

bool RyAirInput::mouseHeldOrAsked() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return !m_controller.isEmpty() || m_queue.handedCount() > 0;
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
    // nobody holds control; the questions that wait are refused.
    releaseInjected();
    std::vector<quint64> refused;
    std::vector<QString> askers;
    QString held;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (const Urgent& event : m_urgent)
            for (const quint64 ticket : event.tickets) {
                refused.push_back(ticket);
                askers.push_back(event.userId);
            }
        m_urgent.clear();
        std::vector<quint64> waiting;
        m_queue.clear(&waiting);
        refused.insert(refused.end(), waiting.begin(), waiting.end());
        askers.resize(refused.size());
        held = m_controller;
        m_controller.clear();
        m_controllerName.clear();
        m_sending = false;
        m_serving = false;
        m_pacer = RyCursorPacer(CursorLookIntervalMs);
        m_cursorUser.clear();
        m_stopWorker = false;
        m_queueIdle.notify_all();
    }
    for (size_t i = 0; i < refused.size(); ++i)
        emit controlDecided(refused[i], askers[i], false);
    if (!held.isEmpty())
        emit mouseControllerChanged(QString(), QString());
}

bool RyAirInput::waitForQueueIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    return m_queueIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_queue.empty() && m_urgent.empty() && !m_serving; });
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

void RyAirInput::setController(const QString& userId, const QString& name, std::unique_lock<std::mutex>& lock)
{
    if (m_controller == userId)
        return;
    const bool release = !m_controller.isEmpty();
    m_controller = userId;
    m_controllerName = userId.isEmpty() ? QString() : name;
    lock.unlock();
    // The one place where control ends: what the last holder's input holds
    // down goes up before the next entry is served.
    if (release)
        releaseInjected();
    emit mouseControllerChanged(userId, userId.isEmpty() ? QString() : name);
    lock.lock();
}

void RyAirInput::decided(const std::vector<quint64>& tickets, const QString& userId, bool granted,
                         std::unique_lock<std::mutex>& lock)
{
    if (tickets.empty())
        return;
    lock.unlock();
    for (const quint64 ticket : tickets)
        emit controlDecided(ticket, userId, granted);
    lock.lock();
}

bool RyAirInput::serveUrgent(std::unique_lock<std::mutex>& lock)
{
    if (m_urgent.empty())
        return false;
    Urgent event = std::move(m_urgent.front());
    m_urgent.pop_front();
    const bool serving = m_serving;
    m_serving = true;
    if (event.kind == Urgent::Sending) {
        m_sending = event.sending;
    } else {
        if (m_controller == event.userId)
            setController(QString(), QString(), lock);
        decided(event.tickets, event.userId, false, lock);
    }
    m_serving = serving;
    return true;
}

void RyAirInput::applyControl(const RyInputEntry& entry, std::unique_lock<std::mutex>& lock)
{
    const QString& user = entry.userId;
    if (entry.givesUp) {
        if (m_controller == user)
            setController(QString(), QString(), lock);
    } else {
        // Granted only to an asker while nobody steers and nothing forbids
        // it. The holder asking again keeps what it holds (and hears that
        // nothing new was granted).
        const bool granted = m_controller.isEmpty() && entry.allowed && !m_sending;
        if (granted)
            setController(user, entry.name, lock);
        decided({entry.ticket}, user, granted, lock);
    }
    if (entry.releaseAfter && m_controller == user) {
        lock.unlock();
        releaseInjected();
        lock.lock();
    }
}

void RyAirInput::runWorker()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    while (!m_stopWorker) {
        if (serveUrgent(lock))
            continue;
        QString due;
        if (m_queue.takeReleaseDue(&due)) {
            if (due == m_controller) {
                m_serving = true;
                lock.unlock();
                releaseInjected();
                lock.lock();
                m_serving = false;
            }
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
        if (entry.kind == RyInputEntry::Kind::Control)
            applyControl(entry, lock);
        else
            serveEntry(entry, lock);
        m_serving = false;
    }
    m_serving = false;
    m_queueIdle.notify_all();
}

void RyAirInput::serveEntry(const RyInputEntry& entry, std::unique_lock<std::mutex>& lock)
{
    if (m_controller.isEmpty() || m_controller != entry.userId) {
        qDebug() << "remote input from" << entry.userId << "dropped: no mouse control";
        return;
    }
    if (entry.type == InputText) {
        typeSlices(entry, lock);
    } else {
        lock.unlock();
        bool moved = false;
        {
            std::lock_guard<std::mutex> inject(m_injectMutex);
            moved = serveLocked(entry.type, entry.message, true, entry.userId);
        }
        if (moved) {
            m_cursorUser = entry.userId;
            m_pacer.moved(nowMs());
        }
        lock.lock();
    }
    if (entry.releaseAfter && m_controller == entry.userId) {
        lock.unlock();
        releaseInjected();
        lock.lock();
    }
}

void RyAirInput::typeSlices(const RyInputEntry& entry, std::unique_lock<std::mutex>& lock)
{
    QString text = entry.message.value(QStringLiteral("data")).toObject().value(QStringLiteral("text")).toString();
    if (text.size() > MaxTextUnits) {
        qDebug() << "remote input: text of" << text.size() << "units cut to" << MaxTextUnits;
        text.truncate(MaxTextUnits);
        if (text.at(text.size() - 1).isHighSurrogate())
            text.chop(1);
    }
    int at = 0;
    int remaps = 0;
    while (at < text.size()) {
        // A slice: up to TextSliceUnits units, of which at most
        // TextSliceRemaps need the keymap changed; a surrogate pair stays
        // whole.
        QString slice;
        int sliceRemaps = 0;
        lock.unlock();
        {
            std::lock_guard<std::mutex> inject(m_injectMutex);
            while (at < text.size() && slice.size() < TextSliceUnits) {
                const int units = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
                const bool remap =
                    units == 2 || (m_input && m_input->virtualKeyForCharacter(text.at(at).unicode(),
                                                                               RemoteInput::Layout::Current) < 0);
                if (remap) {
                    if (sliceRemaps == TextSliceRemaps)
                        break;
                    // A message changes the keymap so often at most; the
                    // rest of what needs it is not typed.
                    if (remaps >= MaxTextRemaps) {
                        at += units;
                        continue;
                    }
                    ++sliceRemaps;
                    ++remaps;
                }
                slice += text.mid(at, units);
                at += units;
            }
            if (!slice.isEmpty())
                typeText(slice);
        }
        flush();
        lock.lock();
        // Between slices, a change of control comes first; the rest of the
        // text is typed only while its sender still steers.
        while (serveUrgent(lock)) {
        }
        if (m_stopWorker || m_controller != entry.userId)
            return;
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
