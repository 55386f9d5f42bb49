#include "flow/CBUAttrMap.h"

int CBUAttrMap::Find(const std::string& userId, CBUAttrPtr& out)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_users.find(userId);
    if (it == m_users.end())
        return -1;
    if (!it->second) {
        m_users.erase(it);
        return -1;
    }
    out = it->second;
    return 0;
}

int CBUAttrMap::Add(const std::string& userId, uint32_t role, uint64_t connId)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    CBUAttrPtr& slot = m_users[userId];
    if (!slot)
        slot = std::make_shared<CBUAttr>(userId, role);
    slot->Role = role;
    return slot->Conns.Add(connId);
}

int CBUAttrMap::Remove(const std::string& userId, uint64_t connId)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_users.find(userId);
    if (it == m_users.end())
        return 0;
    if (!it->second || it->second->Conns.Remove(connId) == 0)
        m_users.erase(it);
    return 0;
}

size_t CBUAttrMap::Count()
{
    // Add never leaves an empty slot and Remove erases the member with its
    // last connection, so every entry is a member: the count is read, not
    // walked (it is asked at every join and departure of the group).
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_users.size();
}
