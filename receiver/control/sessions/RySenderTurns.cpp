#include "RySenderTurns.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <utility>

RySenderTurns::RySenderTurns(QObject* parent) : QObject(parent) {}

RySenderTurns::~RySenderTurns() = default;

void RySenderTurns::push(const QString& sender, Entry entry)
{
    if (!entry)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Queue& q = m_queues[sender];
    if (q.entries.empty())
        m_turns.push_back(sender);
    q.entries.push_back(std::move(entry));
    ++m_waiting;
    postLocked();
}

void RySenderTurns::postLocked()
{
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(this, [this] { serve(); }, Qt::QueuedConnection);
}

void RySenderTurns::serve()
{
    QElapsedTimer slice;
    slice.start();
    for (bool first = true;; first = false) {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_turns.empty()) {
                m_posted = false;
                return;
            }
            if (!first && slice.elapsed() >= m_sliceMs) {
                // The rest waits behind what else the thread has to do.
                QMetaObject::invokeMethod(this, [this] { serve(); }, Qt::QueuedConnection);
                return;
            }
            const QString sender = std::move(m_turns.front());
            m_turns.pop_front();
            auto it = m_queues.find(sender);
            entry = std::move(it->second.entries.front());
            it->second.entries.pop_front();
            --m_waiting;
            if (it->second.entries.empty())
                m_queues.erase(it);
            else
                m_turns.push_back(sender);  // its next entry waits for the others' turns
        }
        entry();
    }
}

size_t RySenderTurns::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}

void RySenderTurns::setSliceMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sliceMs = ms < 0 ? 0 : ms;
}
