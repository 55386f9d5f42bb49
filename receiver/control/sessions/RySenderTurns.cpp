#include "RySenderTurns.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>

#include <utility>

RySenderTurns::RySenderTurns(QObject* parent) : QObject(parent) {}

RySenderTurns::~RySenderTurns() = default;

void RySenderTurns::setBounds(const Bounds& bounds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bounds = bounds;
}

RySenderTurns::Bounds RySenderTurns::bounds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bounds;
}

bool RySenderTurns::fitsLocked(const Queue* q, size_t bytes, Class cls, bool* vital) const
{
    const Bounds& b = m_bounds;
    const size_t mineEntries = q ? q->commonEntries : 0;
    const size_t mineBytes = q ? q->bytes : 0;
    const bool small = mineEntries < b.smallEntries && mineBytes + bytes <= b.smallBytes;
    const size_t allEntries = small ? b.entries + b.entries / 4 : b.entries;
    const size_t allBytes = small ? b.bytes + b.bytes / 4 : b.bytes;
    const bool commonFits = mineEntries < b.entriesPerSender && mineBytes + bytes <= b.bytesPerSender &&
                            m_commonEntries < allEntries && m_bytes + bytes <= allBytes;
    if (commonFits) {
        *vital = false;
        return true;
    }
    if (cls != Class::Vital || bytes > b.vitalMaxBytes + kEntryOverhead)
        return false;
    const bool reserveFits = (!q || q->vitalEntries < b.vitalPerSender) && m_vitalEntries < b.vitalEntries &&
                             m_vitalBytes + bytes <= b.vitalBytes;
    *vital = true;
    return reserveFits;
}

void RySenderTurns::logRefusalLocked(const QString& sender, Queue* q)
{
    ++m_refused;
    if (q) {
        if (q->refused++ == 0)
            qWarning().noquote() << "sender turns ========== messages of" << sender << "refused:"
                                 << q->entries.size() << "waiting," << q->bytes << "bytes";
        return;
    }
    if (m_refusedUnqueued++ == 0)
        qWarning().noquote() << "sender turns ========== messages refused:" << m_waiting << "waiting in all,"
                             << m_bytes << "bytes";
}

bool RySenderTurns::push(const QString& sender, Entry entry, size_t bytes, Class cls)
{
    if (!entry)
        return false;
    const size_t cost = bytes + kEntryOverhead;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_queues.find(sender);
    Queue* existing = it == m_queues.end() ? nullptr : &it->second;
    bool vital = false;
    if (!fitsLocked(existing, cost, cls, &vital)) {
        logRefusalLocked(sender, existing);
        return false;
    }
    Queue& q = existing ? *existing : m_queues[sender];
    if (vital) {
        ++q.vitalEntries;
        ++m_vitalEntries;
        m_vitalBytes += cost;
    } else {
        ++q.commonEntries;
        q.bytes += cost;
        ++m_commonEntries;
        m_bytes += cost;
    }
    q.entries.push_back({std::move(entry), cost, vital});
    ++m_waiting;
    if (!q.inTurns && q.holds == 0) {
        q.inTurns = true;
        m_turns.push_back(sender);
    }
    postLocked();
    return true;
}

void RySenderTurns::forgetLocked(const QString& sender, Queue& q, const Slot& s)
{
    --m_waiting;
    if (s.vital) {
        --q.vitalEntries;
        --m_vitalEntries;
        m_vitalBytes -= s.bytes;
    } else {
        --q.commonEntries;
        q.bytes -= s.bytes;
        --m_commonEntries;
        m_bytes -= s.bytes;
    }
    if (q.entries.empty() && q.refused > 0) {
        qWarning().noquote() << "sender turns ========== messages of" << sender << "taken again," << q.refused
                             << "refused";
        q.refused = 0;
    }
    if (m_waiting == 0 && m_refusedUnqueued > 0) {
        qWarning().noquote() << "sender turns ========== messages taken again," << m_refusedUnqueued << "refused";
        m_refusedUnqueued = 0;
    }
}

void RySenderTurns::hold(const QString& sender)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_queues[sender].holds;
}

void RySenderTurns::release(const QString& sender)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_queues.find(sender);
    if (it == m_queues.end() || it->second.holds == 0)
        return;
    Queue& q = it->second;
    if (--q.holds > 0)
        return;
    if (q.entries.empty()) {
        m_queues.erase(it);
        return;
    }
    if (!q.inTurns) {
        q.inTurns = true;
        m_turns.push_back(sender);
    }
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
            if (it == m_queues.end())
                continue;
            Queue& q = it->second;
            q.inTurns = false;
            if (q.holds > 0 || q.entries.empty())
                continue;  // served again on its release
            Slot slot = std::move(q.entries.front());
            q.entries.pop_front();
            forgetLocked(sender, q, slot);
            entry = std::move(slot.entry);
            if (!q.entries.empty()) {
                q.inTurns = true;
                m_turns.push_back(sender);  // its next entry waits for the others' turns
            } else if (q.holds == 0) {
                m_queues.erase(it);
            }
        }
        entry();
    }
}

size_t RySenderTurns::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}

size_t RySenderTurns::waitingBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes + m_vitalBytes;
}

size_t RySenderTurns::refused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

void RySenderTurns::setSliceMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sliceMs = ms < 0 ? 0 : ms;
}
