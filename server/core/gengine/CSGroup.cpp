#include "gengine/CSGroup.h"

#include <algorithm>

int CSGroup::AddUserConn(const std::string& userId, CSUConnPtr& conn)
{
    CSUserPtr user;
    if (Members.GetUser(userId, user) < 0)
        return -1;
    const int r = user->GroupConns.AddConn(conn);
    Unsilence(userId);
    return r;
}

void CSGroup::DelUserConn(const std::string& userId, uint64_t connId)
{
    CSUserPtr user;
    if (Members.GetUser(userId, user) == 0)
        user->GroupConns.DelConn(connId);
}

int CSGroup::AddMember(const CSUserPtr& user, uint64_t seq)
{
    if (!user)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_seqMtx);
        auto it = m_seqs.emplace(user->UserId, seq).first;
        if (it->second > m_newest.load(std::memory_order_relaxed))
            m_newest.store(it->second, std::memory_order_relaxed);
    }
    const int r = Members.AddUser(user);
    Unsilence(user->UserId);
    return r;
}

void CSGroup::DelMember(const std::string& userId)
{
    Members.DelUser(userId);
    Unsilence(userId);
    std::lock_guard<std::mutex> lock(m_seqMtx);
    m_seqs.erase(userId);
}

void CSGroup::Unsilence(const std::string& userId)
{
    // Also for a member that was not silent: the members changed.
    std::lock_guard<std::mutex> lock(m_audMtx);
    m_silent.erase(userId);
    m_audStale = true;
}

void CSGroup::MarkSilent(const std::string& userId)
{
    if (!Members.HasUser(userId))
        return;
    std::lock_guard<std::mutex> lock(m_audMtx);
    if (!m_silent.insert(userId).second)
        return;
    // Taken out in place: a storm of departures marks one member after
    // another, each of which would otherwise cost a rebuild.
    if (!m_audStale) {
        m_audience.erase(std::remove_if(m_audience.begin(), m_audience.end(),
                                        [&](const CSUserPtr& u) { return u->UserId == userId; }),
                         m_audience.end());
    }
}

bool CSGroup::IsSilent(const std::string& userId)
{
    std::lock_guard<std::mutex> lock(m_audMtx);
    return m_silent.count(userId) != 0;
}

void CSGroup::AudiencePlacedBy(uint64_t seq, std::vector<CSUserPtr>& out)
{
    out.clear();
    {
        std::lock_guard<std::mutex> lock(m_audMtx);
        if (m_audStale) {
            Members.SnapshotInto(m_audience);
            if (!m_silent.empty()) {
                m_audience.erase(std::remove_if(m_audience.begin(), m_audience.end(),
                                                [&](const CSUserPtr& u) { return m_silent.count(u->UserId) != 0; }),
                                 m_audience.end());
            }
            m_audStale = false;
        }
        // A copy: the sends run without the lock (one may lead, on a
        // module that is not threaded, to a departure served at once).
        out = m_audience;
    }
    KeepPlacedBy(seq, out);
}

void CSGroup::MembersPlacedBy(uint64_t seq, std::vector<CSUserPtr>& out)
{
    Members.SnapshotInto(out);
    KeepPlacedBy(seq, out);
}

void CSGroup::KeepPlacedBy(uint64_t seq, std::vector<CSUserPtr>& out)
{
    if (AllPlacedBy(seq))
        return;
    std::lock_guard<std::mutex> lock(m_seqMtx);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const CSUserPtr& u) {
                                 auto it = m_seqs.find(u->UserId);
                                 return it == m_seqs.end() || it->second > seq;
                             }),
              out.end());
}
