#include "RyDocumentOpenQueue.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <utility>

RyDocumentOpenQueue::RyDocumentOpenQueue(Start start, Clock clock)
    : m_start(std::move(start)), m_clock(std::move(clock))
{
}

RyDocumentOpenQueue::~RyDocumentOpenQueue()
{
    *m_alive = false;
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

bool RyDocumentOpenQueue::request(const QString& sender, const QString& path)
{
    const qint64 at = now();
    for (auto it = m_recent.begin(); it != m_recent.end();)
        it = at - it.value() >= kRecentMs ? m_recent.erase(it) : std::next(it);
    const bool waits =
        std::any_of(m_waiting.begin(), m_waiting.end(), [&path](const Job& j) { return j.path == path; });
    if (m_running.contains(path) || waits || m_recent.contains(path)) {
        qDebug() << "openDocument ========= left out, opened lately or now" << path;
        return false;
    }
    // A sender's latest request stands for its earlier ones that wait.
    const auto mine =
        std::find_if(m_waiting.begin(), m_waiting.end(), [&sender](const Job& j) { return j.sender == sender; });
    if (mine != m_waiting.end()) {
        qDebug() << "openDocument ========= in place of" << mine->path;
        mine->path = path;
    } else {
        m_waiting.push_back({sender, path});
        while (int(m_waiting.size()) > kMaxWaiting) {
            qDebug() << "openDocument ========= too many wait, left out" << m_waiting.front().path;
            m_waiting.pop_front();
        }
    }
    startWhatMay();
    return true;
}

void RyDocumentOpenQueue::startWhatMay()
{
    // An open may end before its start returns: look again each time.
    while (int(m_running.size()) < kMaxRunning) {
        const auto next = std::find_if(m_waiting.begin(), m_waiting.end(), [this](const Job& j) {
            for (auto it = m_running.cbegin(); it != m_running.cend(); ++it)
                if (it.value() == j.sender)
                    return false;
            return true;
        });
        if (next == m_waiting.end())
            return;
        const Job job = *next;
        m_waiting.erase(next);
        m_running.insert(job.path, job.sender);
        auto once = std::make_shared<bool>(false);
        m_start(job.path, [this, job, once, alive = m_alive] {
            if (std::exchange(*once, true) || !*alive)
                return;
            ended(job);
        });
    }
}

void RyDocumentOpenQueue::ended(const Job& job)
{
    m_running.remove(job.path);
    m_recent.insert(job.path, now());
    startWhatMay();
}
