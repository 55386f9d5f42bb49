#include "user/CSUConnMgr.h"

int CSUConnMgr::AddConn(CSUConnPtr& conn)
{
    if (!conn || !conn->UInfo || !conn->Conn)
        return -1;
    const uint64_t id = conn->Conn->GetConnId();
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_conns.find(id);
    if (it == m_conns.end() || !it->second) {
        m_conns[id] = conn;
        return 0;
    }
    if (it->second != conn)
        conn.reset();
    return 0;
}

int CSUConnMgr::GetConn(uint64_t connId, CSUConnPtr& out)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_conns.find(connId);
    if (it == m_conns.end())
        return -1;
    if (!it->second) {
        m_conns.erase(it);
        return -1;
    }
    out = it->second;
    return 0;
}

std::vector<CSUConnPtr> CSUConnMgr::Snapshot()
{
    std::vector<CSUConnPtr> out;
    SnapshotInto(out);
    return out;
}

void CSUConnMgr::SnapshotInto(std::vector<CSUConnPtr>& out)
{
    out.clear();
    std::lock_guard<std::mutex> lock(m_mtx);
    out.reserve(m_conns.size());
    for (auto it = m_conns.begin(); it != m_conns.end();) {
        if (!it->second) {
            it = m_conns.erase(it);
            continue;
        }
        out.push_back(it->second);
        ++it;
    }
}

void CSUConnMgr::GetGroupConns(const std::string& groupId, CSUConnMap& out)
{
    for (const auto& c : Snapshot()) {
        if (c->Groups.HasGroup(groupId) && c->Conn)
            out.emplace(c->Conn->GetConnId(), c);
    }
}

void CSUConnMgr::AddGroupToConns(const CSUGroupPtr& group)
{
    for (const auto& c : Snapshot())
        c->Groups.AddGroup(group);
}

void CSUConnMgr::DelGroupFromConns(const std::string& groupId)
{
    for (const auto& c : Snapshot())
        c->Groups.DelGroup(groupId);
}

void CSUConnMgr::DisconnectOtherLogins(std::string loginId)
{
    for (const auto& c : Snapshot()) {
        if (!c->Conn)
            continue;
        if (loginId.empty() || !c->UInfo || c->UInfo->LoginId != loginId)
            c->Conn->Disconnect();
    }
}

int CSUConnMgr::GetFirst(CSUConnPtr& out)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    for (auto it = m_conns.begin(); it != m_conns.end();) {
        if (!it->second) {
            it = m_conns.erase(it);
            continue;
        }
        out = it->second;
        return 0;
    }
    return -1;
}

void CSUConnMgr::DelConn(uint64_t connId)
{
    CSUConnPtr gone;
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_conns.find(connId);
    if (it != m_conns.end()) {
        gone = std::move(it->second);
        m_conns.erase(it);
    }
}

bool CSUConnMgr::Empty()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    for (auto it = m_conns.begin(); it != m_conns.end();) {
        if (!it->second) {
            it = m_conns.erase(it);
            continue;
        }
        return false;
    }
    return true;
}

size_t CSUConnMgr::Count()
{
    return Snapshot().size();
}
