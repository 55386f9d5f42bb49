#include "user/CSUGroupMgr.h"

int CSUGroupMgr::AddGroup(const CSUGroupPtr& group)
{
    if (!group || group->GroupId.empty())
        return -1;
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_groups.find(group->GroupId);
    if (it == m_groups.end() || !it->second) {
        m_groups[group->GroupId] = group;
        return 0;
    }
    if (it->second != group) {
        it->second->GroupId = group->GroupId;
        it->second->GUExtInfo = group->GUExtInfo;
        it->second->SubState.State = group->SubState.State;
    }
    return 0;
}

int CSUGroupMgr::GetSubState(const std::string& groupId, uint64_t& state)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return -1;
    if (!it->second) {
        m_groups.erase(it);
        return -1;
    }
    state = it->second->SubState.State;
    return 0;
}

bool CSUGroupMgr::HasGroup(const std::string& groupId)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return false;
    if (!it->second) {
        m_groups.erase(it);
        return false;
    }
    return true;
}

void CSUGroupMgr::SetGroups(const CSUGroupMap& groups)
{
    CSUGroupMap fresh;
    for (const auto& kv : groups) {
        if (kv.second)
            fresh.emplace(kv.first, kv.second);
    }
    std::lock_guard<std::mutex> lock(m_mtx);
    m_groups.swap(fresh);
}

void CSUGroupMgr::GetGroups(CSUGroupMap& out)
{
    out.clear();
    std::lock_guard<std::mutex> lock(m_mtx);
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (!it->second) {
            it = m_groups.erase(it);
            continue;
        }
        out.emplace(it->first, it->second);
        ++it;
    }
}

int CSUGroupMgr::GetGroup(const std::string& groupId, CSUGroupPtr& out)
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

void CSUGroupMgr::DelGroup(const std::string& groupId)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_groups.erase(groupId);
}

size_t CSUGroupMgr::Count()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_groups.size();
}
