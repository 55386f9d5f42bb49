#include "gengine/CSGroup.h"

#include <algorithm>

int CSGroup::AddUserConn(const std::string& userId, CSUConnPtr& conn)
{
    CSUserPtr user;
    if (Members.GetUser(userId, user) < 0)
        return -1;
    return user->GroupConns.AddConn(conn);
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
    return Members.AddUser(user);
}

void CSGroup::DelMember(const std::string& userId)
{
    Members.DelUser(userId);
    std::lock_guard<std::mutex> lock(m_seqMtx);
    m_seqs.erase(userId);
}

void CSGroup::MembersPlacedBy(uint64_t seq, std::vector<CSUserPtr>& out)
{
    Members.SnapshotInto(out);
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
