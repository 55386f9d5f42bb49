#include "gengine/CSGroupMgr.h"

#include <algorithm>
#include <mutex>

#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"
#include "user/CBorrowedVector.h"

int CSGroupMgr::AddUser(const std::string& groupId, const CSUserPtr& user, uint64_t seq)
{
    CSGroupPtr group;
    {
        std::unique_lock<std::shared_mutex> lock(m_mtx);
        CSGroupPtr& slot = m_groups[groupId];
        if (!slot)
            slot = std::make_shared<CSGroup>(groupId);
        group = slot;
    }
    return group->AddMember(user, seq);
}

void CSGroupMgr::DelUser(const std::string& groupId, const std::string& userId)
{
    CSGroupPtr gone;
    std::unique_lock<std::shared_mutex> lock(m_mtx);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return;
    if (!it->second) {
        m_groups.erase(it);
        return;
    }
    it->second->DelMember(userId);
    if (it->second->Members.Empty()) {
        gone = std::move(it->second);
        m_groups.erase(it);
    }
}

bool CSGroupMgr::HasGroup(const std::string& groupId)
{
    std::shared_lock<std::shared_mutex> lock(m_mtx);
    auto it = m_groups.find(groupId);
    return it != m_groups.end() && it->second;
}

int CSGroupMgr::GetGroup(const std::string& groupId, CSGroupPtr& out)
{
    std::shared_lock<std::shared_mutex> lock(m_mtx);
    auto it = m_groups.find(groupId);
    // An empty slot (never filled) counts as no group; writers clear it.
    if (it == m_groups.end() || !it->second)
        return -1;
    out = it->second;
    return 0;
}

int CSGroupMgr::SendToGroup(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                            std::shared_ptr<CNetSendRule>& rule, const std::string* excluded, uint64_t routedAt)
{
    CSGroupPtr group;
    if (GetGroup(groupId, group) < 0)
        return 0;
    // Called for every group message.
    // Members whose connections have closed stay listed until their
    // departures are served here, behind whatever was queued before them:
    // when a large group leaves at once, every leave notice would go to
    // every member still listed, most of them closed (about n * n / 2
    // sends for n departures), and each such send would find its
    // connection gone only deep in the send path. A closed connection is
    // passed over at the door instead, and a member with nothing but closed
    // ones is left out of the group's later fan-outs (CSGroup::MarkSilent).
    // Not while sends are traced: a traced send records its attempt,
    // closed connection or not.
    const bool skipClosed = !CDLogOpt::Instance()->IsOn(DLTAG_SENDPACKET, DLLV_INFO);
    CBorrowedVector<CSUserPtr> members;
    if (skipClosed)
        group->AudiencePlacedBy(routedAt, members.Get());
    else
        group->MembersPlacedBy(routedAt, members.Get());
    for (const auto& member : members.Get()) {
        if (excluded && member->UserId == *excluded)
            continue;
        bool allClosed = false;
        member->SendToGroupConns(groupId, idx, pkg, rule, skipClosed, &allClosed);
        if (allClosed)
            group->MarkSilent(member->UserId);
    }
    return 0;
}

std::vector<CSGroupPtr> CSGroupMgr::Snapshot()
{
    std::vector<CSGroupPtr> out;
    {
        std::unique_lock<std::shared_mutex> lock(m_mtx);
        for (auto it = m_groups.begin(); it != m_groups.end();) {
            if (!it->second) {
                it = m_groups.erase(it);
                continue;
            }
            out.push_back(it->second);
            ++it;
        }
    }
    std::sort(out.begin(), out.end(), [](const CSGroupPtr& a, const CSGroupPtr& b) { return a->GroupId < b->GroupId; });
    return out;
}

size_t CSGroupMgr::Count()
{
    return Snapshot().size();
}
