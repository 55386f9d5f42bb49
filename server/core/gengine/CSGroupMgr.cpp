#include "gengine/CSGroupMgr.h"

int CSGroupMgr::AddUser(const std::string& groupId, const CSUserPtr& user)
{
    CSGroupPtr group;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        CSGroupPtr& slot = m_groups[groupId];
        if (!slot)
            slot = std::make_shared<CSGroup>(groupId);
        group = slot;
    }
    return group->Members.AddUser(user);
}

void CSGroupMgr::DelUser(const std::string& groupId, const std::string& userId)
{
    CSGroupPtr gone;
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return;
    if (!it->second) {
        m_groups.erase(it);
        return;
    }
    it->second->Members.DelUser(userId);
    if (it->second->Members.Empty()) {
        gone = std::move(it->second);
        m_groups.erase(it);
    }
}

bool CSGroupMgr::HasGroup(const std::string& groupId)
{
    CSGroupPtr group;
    return GetGroup(groupId, group) == 0;
}

int CSGroupMgr::GetGroup(const std::string& groupId, CSGroupPtr& out)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return -1;
    if (!it->second) {
        m_groups.erase(it);
        return -1;
    }
    out = it->second;
    return 0;
}

int CSGroupMgr::SendToGroup(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                            std::shared_ptr<CNetSendRule>& rule, const std::string* excluded)
{
    CSGroupPtr group;
    if (GetGroup(groupId, group) < 0)
        return 0;
    for (const auto& member : group->Members.Snapshot()) {
        if (!excluded || member->UserId != *excluded)
            member->SendToGroupConns(groupId, idx, pkg, rule);
    }
    return 0;
}

std::vector<CSGroupPtr> CSGroupMgr::Snapshot()
{
    std::vector<CSGroupPtr> out;
    std::lock_guard<std::mutex> lock(m_mtx);
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (!it->second) {
            it = m_groups.erase(it);
            continue;
        }
        out.push_back(it->second);
        ++it;
    }
    return out;
}

size_t CSGroupMgr::Count()
{
    return Snapshot().size();
}
