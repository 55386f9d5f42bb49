// The queued path of remote input: what the receiving thread hands over
// waits in a merging queue, and a worker of this object's own serves it in
// order, deciding there who may steer, and looks at the cursor's shape at
// the pace of RyCursorPacer.
#include "RyAirInput.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutexLocker>

#include <chrono>
#include <utility>

namespace {

// How long the input behind a request for mouse control waits for the
// request's answer at most; without one the request counts as refused.
constexpr std::chrono::seconds kGrantAnswerWait(10);

}  // namespace

qint64 RyAirInput::steadyMs()
{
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
        const int cursor = message.value(QStringLiteral("data")).toObject().value(QStringLiteral("cursor")).toInt();
        QMetaObject::invokeMethod(
            this, [this, fromUserId, cursor] { showCursorShape(fromUserId, cursor); }, Qt::QueuedConnection);
        return;
    }
    RyInputEntry entry;
    entry.userId = fromUserId;
    entry.type = type;
    entry.message = std::move(message);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    pushLocked(std::move(entry));
}

void RyAirInput::showCursorShape(const QString& fromUserId, int cursor)
{
    CursorCallback callback;
    {
        QMutexLocker lock(&m_mutex);
        callback = m_cursorCallbacks.value(fromUserId);
    }
    if (callback)
        callback(cursor);
}

quint64 RyAirInput::queueGrantQuestion(const QString& userId)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const quint64 ticket = m_nextTicket++;
    if (m_stopWorker)
        return ticket;
    m_questions[ticket].userId = userId;
    RyInputEntry entry;
    entry.kind = RyInputEntry::Kind::Grant;
    entry.userId = userId;
    entry.ticket = ticket;
    pushLocked(std::move(entry));
    return ticket;
}

void RyAirInput::answerGrant(quint64 ticket, bool granted)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const auto it = m_questions.find(ticket);
    if (it == m_questions.end() || it->second.answered)
        return;
    it->second.answered = true;
    it->second.granted = granted;
    m_queueWake.notify_all();
}

void RyAirInput::queueRelease(const QString& userId)
{
    RyInputEntry entry;
    entry.kind = RyInputEntry::Kind::Release;
    entry.userId = userId;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    pushLocked(std::move(entry));
}

void RyAirInput::revokeControl(const QString& userId)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queueController == userId)
        m_queueController.clear();
    for (auto& [ticket, question] : m_questions) {
        if (question.userId == userId && question.answered)
            question.granted = false;
    }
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
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
    m_questions.clear();
    m_queueController.clear();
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
                                [this] { return m_queue.empty() && !m_serving; });
}

void RyAirInput::pushLocked(RyInputEntry entry)
{
    // While the queue stops, nothing is taken.
    if (m_stopWorker)
        return;
    const bool input = entry.kind == RyInputEntry::Kind::Input;
    if (!m_queue.push(std::move(entry))) {
        if (!m_dropping)
            qWarning() << "remote input ========== queue full, input dropped";
        m_dropping = true;
        return;
    }
    if (input)
        m_dropping = false;
    if (!m_worker.joinable())
        m_worker = std::thread([this] { runWorker(); });
    m_queueWake.notify_one();
}

void RyAirInput::runWorker()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    while (!m_stopWorker) {
        const qint64 due = m_pacer.dueAt();
        if (due >= 0 && steadyMs() >= due) {
            lock.unlock();
            lookAtCursor();
            lock.lock();
            continue;
        }
        RyInputEntry entry;
        if (!m_queue.pop(&entry)) {
            m_queueIdle.notify_all();
            if (due >= 0)
                m_queueWake.wait_for(lock, std::chrono::milliseconds(due - steadyMs()));
            else
                m_queueWake.wait(lock);
            continue;
        }
        m_serving = true;
        switch (entry.kind) {
        case RyInputEntry::Kind::Grant: {
            // The sender's input behind its request acts as the request
            // left it: held while the answer is not there.
            const auto question = m_questions.find(entry.ticket);
            const bool answered = m_queueWake.wait_for(lock, kGrantAnswerWait, [&] {
                return m_stopWorker || question == m_questions.end() || question->second.answered;
            });
            if (m_stopWorker)
                break;
            bool granted = false;
            if (question != m_questions.end()) {
                granted = question->second.answered && question->second.granted;
                m_questions.erase(question);
            }
            if (!answered)
                qWarning() << "remote input ========== no answer to the request for mouse control of" << entry.userId;
            if (granted)
                m_queueController = entry.userId;
            break;
        }
        case RyInputEntry::Kind::Release:
            if (m_queueController == entry.userId)
                m_queueController.clear();
            break;
        case RyInputEntry::Kind::Input: {
            const bool fromController = !m_queueController.isEmpty() && m_queueController == entry.userId;
            lock.unlock();
            serveEntry(entry, fromController);
            lock.lock();
            break;
        }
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
        QMutexLocker lock(&m_mutex);
        moved = serveLocked(entry.type, entry.message, fromController, entry.userId);
    }
    if (moved) {
        m_cursorUser = entry.userId;
        m_pacer.moved(steadyMs());
    }
}

void RyAirInput::lookAtCursor()
{
    {
        QMutexLocker lock(&m_mutex);
        reportCursorShapeLocked(m_cursorUser);
    }
    m_pacer.looked(steadyMs());
    flush();
}
