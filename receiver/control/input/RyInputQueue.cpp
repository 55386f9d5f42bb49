#include "RyInputQueue.h"

#include <utility>

namespace {

constexpr int kPointerMove = 2;

bool isPointerMove(const RyInputEntry& e)
{
    return e.kind == RyInputEntry::Kind::Input && e.type == kPointerMove;
}

}  // namespace

RyInputQueue::RyInputQueue(size_t capacity) : m_capacity(capacity) {}

bool RyInputQueue::push(RyInputEntry entry)
{
    if (entry.kind != RyInputEntry::Kind::Input) {
        m_entries.push_back(std::move(entry));
        ++m_nextSeq;
        // Nothing queued before a change of control merges with what comes
        // after it.
        m_barrier = m_nextSeq;
        return true;
    }
    const auto newest = m_newest.find(entry.userId);
    if (isPointerMove(entry) && newest != m_newest.end() && newest->second >= m_barrier &&
        newest->second >= m_frontSeq) {
        RyInputEntry& last = m_entries[static_cast<size_t>(newest->second - m_frontSeq)];
        if (isPointerMove(last)) {
            last.message = std::move(entry.message);
            last.moves += entry.moves;
            return true;
        }
    }
    if (m_entries.size() >= m_capacity)
        return false;
    m_newest[entry.userId] = m_nextSeq++;
    m_entries.push_back(std::move(entry));
    return true;
}

bool RyInputQueue::pop(RyInputEntry* entry)
{
    if (m_entries.empty())
        return false;
    *entry = std::move(m_entries.front());
    m_entries.pop_front();
    const auto newest = m_newest.find(entry->userId);
    if (newest != m_newest.end() && newest->second == m_frontSeq)
        m_newest.erase(newest);
    ++m_frontSeq;
    return true;
}

void RyInputQueue::clear()
{
    m_entries.clear();
    m_newest.clear();
    m_frontSeq = m_nextSeq;
    m_barrier = m_nextSeq;
}
