#include "RyDocumentOpenQueue.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <utility>

RyDocumentOpenQueue::RyDocumentOpenQueue(Start start, Clock clock, int maxWaiting)
    : m_start(std::move(start)), m_clock(std::move(clock)), m_maxWaiting(std::max(1, maxWaiting))
{
}

RyDocumentOpenQueue::~RyDocumentOpenQueue()
{
    *m_alive = false;
}

QString RyDocumentOpenQueue::roomKey()
{
    // A sender id is one plain path component: never with a slash.
    return QStringLiteral("/room");
}

qint64 RyDocumentOpenQueue::now() const
{
    if (m_clock)
        return m_clock();
    static QElapsedTimer steady;
    if (!steady.isValid())
        steady.start();
    return steady.elapsed();
}

bool RyDocumentOpenQueue::waits(const QString& path) const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&path](const Job& j) { return j.path == path; });
}

RyDocumentOpenQueue::Answer RyDocumentOpenQueue::request(const QString& sender, const QString& path)
{
    const qint64 at = now();
    for (auto it = m_recent.begin(); it != m_recent.end();)
        it = at - it.value() >= kRecentMs ? m_recent.erase(it) : std::next(it);
    const bool room = sender == roomKey();
    const auto isRoom = [](const Job& j) { return j.sender == roomKey(); };
    const auto roomEnd = std::find_if_not(m_waiting.begin(), m_waiting.end(), isRoom);
    const int roomWaiting = int(roomEnd - m_waiting.begin());

    const auto same = std::find_if(m_waiting.begin(), m_waiting.end(), [&path](const Job& j) { return j.path == path; });
    if (same != m_waiting.end()) {
        // The room asks for a file that waits for its sender: it is the
        // room's now, goes with the room's and stays when the sender leaves.
        if (room && !isRoom(*same) && roomWaiting < kMaxRoomWaiting) {
            qDebug() << "openDocument ========= the room's now" << path;
            Job job = *same;
            job.sender = sender;
            m_waiting.erase(same);
            m_waiting.insert(m_waiting.begin() + roomWaiting, job);
            startWhatMay();
            return Answer::Taken;
        }
        qDebug() << "openDocument ========= left out, waits already" << path;
        return Answer::Duplicate;
    }
    const bool shows = std::find(m_processes.cbegin(), m_processes.cend(), path) != m_processes.cend();
    if (m_running.contains(path) || shows || m_recent.contains(path)) {
        qDebug() << "openDocument ========= left out, opened lately or now" << path;
        return Answer::Duplicate;
    }
    if (room) {
        if (roomWaiting >= kMaxRoomWaiting) {
            qDebug() << "openDocument ========= too many of the room's wait, refused" << path;
            return Answer::Busy;
        }
        // The person at the room's screen goes first, in the order asked.
        m_waiting.insert(m_waiting.begin() + roomWaiting, Job{sender, path, 0});
    } else {
        // A request that was taken is opened: a sender whose request still
        // waits is told to ask again later, not replaced.
        const bool mine =
            std::any_of(m_waiting.begin(), m_waiting.end(), [&sender](const Job& j) { return j.sender == sender; });
        if (mine) {
            qDebug() << "openDocument ========= its sender's request waits, refused" << path;
            return Answer::Busy;
        }
        if (int(m_waiting.size()) - roomWaiting >= m_maxWaiting) {
            qDebug() << "openDocument ========= the line is full, refused" << path;
            return Answer::Busy;
        }
        m_waiting.push_back({sender, path, 0});
    }
    startWhatMay();
    return Answer::Taken;
}

QString RyDocumentOpenQueue::forget(const QString& sender)
{
    const auto mine =
        std::find_if(m_waiting.begin(), m_waiting.end(), [&sender](const Job& j) { return j.sender == sender; });
    if (mine == m_waiting.end())
        return QString();
    qDebug() << "openDocument ========= its sender left, left out" << mine->path;
    const QString path = mine->path;
    m_waiting.erase(mine);
    return path;
}

bool RyDocumentOpenQueue::deciding(const QString& sender) const
{
    return std::find(m_running.cbegin(), m_running.cend(), sender) != m_running.cend();
}

int RyDocumentOpenQueue::sendersRunning() const
{
    return int(m_running.size()) - int(std::count(m_running.cbegin(), m_running.cend(), roomKey()));
}

bool RyDocumentOpenQueue::mayStart(const Job& job) const
{
    if (int(m_processes.size()) >= kMaxProcesses)
        return false;
    // The room's clicks are a person's: each opens at once in its own
    // viewer while programs may run.
    if (job.sender == roomKey())
        return true;
    return sendersRunning() < kMaxRunning && !deciding(job.sender);
}

void RyDocumentOpenQueue::startWhatMay()
{
    // An open may be decided or end before its start returns: look again
    // each time.
    for (;;) {
        const auto next =
            std::find_if(m_waiting.begin(), m_waiting.end(), [this](const Job& j) { return mayStart(j); });
        if (next == m_waiting.end())
            return;
        Job job = *next;
        m_waiting.erase(next);
        job.serial = ++m_serial;
        m_running.insert(job.path, job.sender);
        m_processes.insert(job.serial, job.path);
        auto wasDecided = std::make_shared<bool>(false);
        auto wasEnded = std::make_shared<bool>(false);
        auto onDecided = [this, job, wasDecided, alive = m_alive] {
            if (std::exchange(*wasDecided, true) || !*alive)
                return;
            decided(job);
        };
        auto onEnded = [this, job, onDecided, wasEnded, alive = m_alive] {
            if (std::exchange(*wasEnded, true) || !*alive)
                return;
            // Gone before the desktop answered: that answers it too.
            onDecided();
            if (*alive)
                ended(job);
        };
        m_start(job.path, onDecided, onEnded);
    }
}

void RyDocumentOpenQueue::decided(const Job& job)
{
    m_running.remove(job.path);
    m_recent.insert(job.path, now());
    startWhatMay();
}

void RyDocumentOpenQueue::ended(const Job& job)
{
    m_processes.remove(job.serial);
    startWhatMay();
}
