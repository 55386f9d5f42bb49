#include "CServeQueue.h"

#include <algorithm>

CServeQueue::CServeQueue() : m_limits(Limits()) {}

void CServeQueue::push(Ticket ticket)
{
    (ticket.peer == PeerClass::Stranger ? m_strangers : m_trusted).push_back(std::move(ticket));
}

int CServeQueue::runningAt(const std::string& address) const
{
    const auto it = m_runningAt.find(address);
    return it == m_runningAt.end() ? 0 : it->second;
}

bool CServeQueue::mayRun(const Ticket& t) const
{
    if (t.peer == PeerClass::Own)
        return true;
    const int here = runningAt(t.address);
    if (here >= m_limits.perAddress)
        return false;
    if (m_runningOthers < m_limits.shared)
        return true;
    return t.peer == PeerClass::Sender && here == 0 && m_runningOthers < m_limits.shared + m_limits.kept;
}

CServeQueue::Ticket CServeQueue::start(std::deque<Ticket>& from, std::deque<Ticket>::iterator it)
{
    Ticket t = std::move(*it);
    from.erase(it);
    ++m_runningAt[t.address];
    ++m_running;
    if (t.peer != PeerClass::Own)
        ++m_runningOthers;
    if (t.peer == PeerClass::Stranger)
        ++m_runningStrangers;
    return t;
}

std::optional<CServeQueue::Ticket> CServeQueue::take()
{
    // This machine's and connected senders': the fewest running at their
    // address first, then the earliest.
    auto best = m_trusted.end();
    int bestRunning = 0;
    for (auto it = m_trusted.begin(); it != m_trusted.end(); ++it) {
        if (!mayRun(*it))
            continue;
        const int here = it->peer == PeerClass::Own ? 0 : runningAt(it->address);
        if (best == m_trusted.end() || here < bestRunning) {
            best = it;
            bestRunning = here;
            if (here == 0)
                break;
        }
    }
    if (best != m_trusted.end())
        return start(m_trusted, best);
    if (m_runningStrangers >= m_limits.strangers)
        return std::nullopt;
    for (auto it = m_strangers.begin(); it != m_strangers.end(); ++it)
        if (mayRun(*it))
            return start(m_strangers, it);
    return std::nullopt;
}

void CServeQueue::finished(const Ticket& ticket)
{
    const auto it = m_runningAt.find(ticket.address);
    if (it == m_runningAt.end())
        return;
    if (--it->second <= 0)
        m_runningAt.erase(it);
    --m_running;
    if (ticket.peer != PeerClass::Own)
        --m_runningOthers;
    if (ticket.peer == PeerClass::Stranger)
        --m_runningStrangers;
}

bool CServeQueue::remove(std::uint64_t id)
{
    for (auto* q : {&m_trusted, &m_strangers}) {
        const auto it = std::find_if(q->begin(), q->end(), [id](const Ticket& t) { return t.id == id; });
        if (it != q->end()) {
            q->erase(it);
            return true;
        }
    }
    return false;
}
