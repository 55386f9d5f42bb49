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

RyDocumentOpenQueue::Answer RyDocumentOpenQueue::request(const QString& sender, const QString& path)
{
    const qint64 at = now();
    for (auto it = m_recent.begin(); it != m_recent.end();)
        it = at - it.value() >= kRecentMs ? m_recent.erase(it) : std::next(it);
    const bool waits =
        std::any_of(m_waiting.begin(), m_waiting.end(), [&path](const Job& j) { return j.path == path; });
    const bool shows = std::find(m_processes.cbegin(), m_processes.cend(), path) != m_processes.cend();
    if (m_running.contains(path) || waits || shows || m_recent.contains(path)) {
        qDebug() << "openDocument ========= left out, opened lately or now" << path;
        return Answer::Duplicate;
    }
    // A sender's latest request stands for its earlier one that waits, in
    // its place.
    const auto mine =
        std::find_if(m_waiting.begin(), m_waiting.end(), [&sender](const Job& j) { return j.sender == sender; });
    if (mine != m_waiting.end()) {
        qDebug() << "openDocument ========= in place of" << mine->path;
        mine->path = path;
    } else {
        if (sender == roomKey()) {
            // The person at the room's screen goes first.
            m_waiting.push_front({sender, path, 0});
        } else if (int(m_waiting.size()) >= m_maxWaiting) {
            qDebug() << "openDocument ========= the line is full, refused" << path;
            return Answer::Busy;
        } else {
            m_waiting.push_back({sender, path, 0});
        }
    }
    startWhatMay();
    return Answer::Taken;
}

void RyDocumentOpenQueue::forget(const QString& sender)
{
    const auto mine =
        std::find_if(m_waiting.begin(), m_waiting.end(), [&sender](const Job& j) { return j.sender == sender; });
    if (mine == m_waiting.end())
        return;
    qDebug() << "openDocument ========= its sender left, left out" << mine->path;
    m_waiting.erase(mine);
}

void RyDocumentOpenQueue::startWhatMay()
{
    // An open may be decided or end before its start returns: look again
    // each time.
    while (int(m_running.size()) < kMaxRunning && int(m_processes.size()) < kMaxProcesses) {
        // The first in the line whose sender has no open being decided.
        const auto next = std::find_if(m_waiting.begin(), m_waiting.end(), [this](const Job& j) {
            for (auto it = m_running.cbegin(); it != m_running.cend(); ++it)
                if (it.value() == j.sender)
                    return false;
            return true;
        });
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
