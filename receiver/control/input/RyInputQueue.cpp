#include "RyInputQueue.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kPointerMove = 2;

bool isPointerMove(const RyInputEntry& e)
{
    return e.kind == RyInputEntry::Kind::Input && e.type == kPointerMove;
}

}  // namespace

RyInputQueue::RyInputQueue(Bounds bounds) : m_bounds(bounds) {}

RyInputQueue::RyInputQueue(size_t inputCapacity)
{
    m_bounds.input = inputCapacity;
}

bool RyInputQueue::blocked(const Line& line) const
{
    const RyInputEntry& front = line.front().entry;
    return front.kind == RyInputEntry::Kind::Control && front.ticket != 0 && !front.handed;
}

size_t RyInputQueue::controlsOf(const QString& userId) const
{
    const auto it = m_controlOf.find(userId);
    return it == m_controlOf.end() ? 0 : it->second;
}

void RyInputQueue::forget(const Slot& s)
{
    const QString& user = s.entry.userId;
    if (isControl(s)) {
        if (s.entry.givesUp) {
            --m_giveUpCount;
            return;
        }
        --m_controlCount;
        if (s.entry.handed)
            --m_handedCount;
        if (--m_controlOf[user] == 0)
            m_controlOf.erase(user);
        m_askedBy.erase(s.entry.ticket);
    } else {
        --m_inputCount;
        if (s.entry.holderShare)
            --m_holderInput;
        if (--m_inputOf[user] == 0)
            m_inputOf.erase(user);
        m_bytes -= s.entry.bytes;
        if ((m_bytesOf[user] -= s.entry.bytes) == 0)
            m_bytesOf.erase(user);
    }
}

void RyInputQueue::dropped(const QString& userId)
{
    const auto line = m_lines.find(userId);
    if (line == m_lines.end() || line->second.empty())
        m_releaseDue.insert(userId);
    else
        line->second.back().entry.releaseAfter = true;
}

RyInputQueue::Push RyInputQueue::push(RyInputEntry entry)
{
    const QString user = entry.userId;
    Line& line = m_lines[user];

    if (entry.kind == RyInputEntry::Kind::Control) {
        if (entry.givesUp) {
            // Given up twice in a row is given up once.
            if (!line.empty() && isControl(line.back()) && line.back().entry.givesUp)
                return Push::Merged;
            ++m_giveUpCount;
            line.push_back({m_nextSeq++, std::move(entry)});
            return Push::Taken;
        }
        if (controlsOf(user) >= m_bounds.controlPerSender || m_controlCount >= m_bounds.control) {
            if (line.empty())
                m_lines.erase(user);
            return Push::Dropped;
        }
        ++m_controlCount;
        ++m_controlOf[user];
        m_askedBy[entry.ticket] = user;
        line.push_back({m_nextSeq++, std::move(entry)});
        return Push::Taken;
    }

    if (isPointerMove(entry) && !line.empty() && isPointerMove(line.back().entry)) {
        RyInputEntry& last = line.back().entry;
        last.message = std::move(entry.message);
        last.moves += entry.moves;
        // The newest position stands for the run; its size counts.
        m_bytes += entry.bytes;
        m_bytes -= last.bytes;
        m_bytesOf[user] += entry.bytes;
        m_bytesOf[user] -= last.bytes;
        last.bytes = entry.bytes;
        return Push::Merged;
    }
    const auto mine = m_inputOf.find(user);
    // The input of senders that do not steer (yet) leaves the share of the
    // one that does.
    const size_t holderShare = std::min(m_bounds.inputPerSender, m_bounds.input / 2);
    const bool full = entry.holderShare ? m_holderInput >= holderShare
                                        : m_inputCount - m_holderInput >= m_bounds.input - holderShare;
    const auto myBytes = m_bytesOf.find(user);
    const size_t heldBytes = myBytes == m_bytesOf.end() ? 0 : myBytes->second;
    if (full || m_inputCount >= m_bounds.input ||
        (mine != m_inputOf.end() && mine->second >= m_bounds.inputPerSender) ||
        m_bytes + entry.bytes > m_bounds.bytes || heldBytes + entry.bytes > m_bounds.bytesPerSender) {
        dropped(user);
        if (line.empty())
            m_lines.erase(user);
        return Push::Dropped;
    }
    ++m_inputCount;
    if (entry.holderShare)
        ++m_holderInput;
    ++m_inputOf[user];
    m_bytes += entry.bytes;
    m_bytesOf[user] += entry.bytes;
    line.push_back({m_nextSeq++, std::move(entry)});
    return Push::Taken;
}

bool RyInputQueue::pop(RyInputEntry* entry)
{
    auto pick = m_lines.end();
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
        if (it->second.empty() || blocked(it->second))
            continue;
        if (pick == m_lines.end() || it->second.front().seq < pick->second.front().seq)
            pick = it;
    }
    if (pick == m_lines.end())
        return false;
    Slot& front = pick->second.front();
    forget(front);
    *entry = std::move(front.entry);
    pick->second.pop_front();
    if (pick->second.empty())
        m_lines.erase(pick);
    return true;
}

bool RyInputQueue::hand(quint64 ticket, bool allowed, const QString& name)
{
    const auto asked = m_askedBy.find(ticket);
    if (asked == m_askedBy.end())
        return false;
    const auto line = m_lines.find(asked->second);
    if (line == m_lines.end())
        return false;
    for (Slot& s : line->second) {
        if (isControl(s) && s.entry.ticket == ticket) {
            if (s.entry.handed)
                return false;
            s.entry.handed = true;
            ++m_handedCount;
            s.entry.allowed = allowed;
            s.entry.name = name;
            return true;
        }
    }
    return false;
}

quint64 RyInputQueue::openQuestion(const QString& userId) const
{
    const auto line = m_lines.find(userId);
    if (line == m_lines.end())
        return 0;
    for (const Slot& s : line->second) {
        if (isControl(s) && s.entry.ticket && !s.entry.handed)
            return s.entry.ticket;
    }
    return 0;
}

bool RyInputQueue::waits(const QString& userId) const
{
    const auto line = m_lines.find(userId);
    return line != m_lines.end() && !line->second.empty();
}

void RyInputQueue::dropSender(const QString& userId, std::vector<quint64>* handed)
{
    const auto line = m_lines.find(userId);
    if (line == m_lines.end())
        return;
    for (const Slot& s : line->second) {
        if (handed && isControl(s) && s.entry.ticket && s.entry.handed)
            handed->push_back(s.entry.ticket);
        forget(s);
    }
    m_lines.erase(line);
    m_releaseDue.erase(userId);
}

bool RyInputQueue::takeReleaseDue(QString* userId)
{
    if (m_releaseDue.empty())
        return false;
    *userId = *m_releaseDue.begin();
    m_releaseDue.erase(m_releaseDue.begin());
    return true;
}

void RyInputQueue::clear(std::vector<quint64>* handed)
{
    if (handed) {
        for (const auto& line : m_lines)
            for (const Slot& s : line.second)
                if (isControl(s) && s.entry.ticket && s.entry.handed)
                    handed->push_back(s.entry.ticket);
    }
    m_lines.clear();
    m_inputOf.clear();
    m_bytesOf.clear();
    m_controlOf.clear();
    m_askedBy.clear();
    m_releaseDue.clear();
    m_inputCount = 0;
    m_holderInput = 0;
    m_controlCount = 0;
    m_giveUpCount = 0;
    m_handedCount = 0;
    m_bytes = 0;
}
