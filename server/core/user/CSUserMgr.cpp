#include "user/CSUserMgr.h"

int CSUserMgr::GetUser(const std::string& userId, CSUserPtr& out)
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

bool CSUserMgr::HasUser(const std::string& userId)
{
    CSUserPtr user;
    return GetUser(userId, user) == 0;
}

int CSUserMgr::AddUser(const CSUserPtr& user)
{
    if (!user || user->UserId.empty())
        return -1;
    std::lock_guard<std::mutex> lock(m_mtx);
    CSUserPtr& slot = m_users[user->UserId];
    if (!slot)
        slot = user;
    return 0;
}

void CSUserMgr::DelUser(const std::string& userId)
{
    CSUserPtr gone;
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_users.find(userId);
    if (it != m_users.end()) {
        gone = std::move(it->second);
        m_users.erase(it);
    }
}

int CSUserMgr::GetUserConn(const std::string& userId, uint64_t connId, CSUConnPtr& out)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    return user->Conns.GetConn(connId, out);
}

int CSUserMgr::GetAnyUserConn(const std::string& userId, CSUConnPtr& out)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    return user->Conns.GetFirst(out);
}

int CSUserMgr::AddUserConn(const std::string& userId, CSUConnPtr& conn)
{
    CSUserPtr user;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        CSUserPtr& slot = m_users[userId];
        if (!slot)
            slot = std::make_shared<CSUser>(userId, CSUserConf(false, false));
        user = slot;
    }
    return user->AddConn(conn);
}

int CSUserMgr::DelUserConn(const std::string& userId, uint64_t connId)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    user->Conns.DelConn(connId);
    user->RebuildGroups();
    if (user->Conns.Empty()) {
        std::lock_guard<std::mutex> lock(m_mtx);
        auto it = m_users.find(userId);
        if (it != m_users.end() && (it->second == user || !it->second))
            m_users.erase(it);
    }
    return 0;
}

int CSUserMgr::AddUserGroup(const std::string& userId, const CSUGroupPtr& group, bool allConns)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    user->Groups.AddGroup(group);
    if (allConns || user->Conf.SharesGroups())
        user->Conns.AddGroupToConns(group);
    return 0;
}

int CSUserMgr::DelUserGroup(const std::string& userId, const std::string& groupId, bool allConns)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    if (allConns || user->Conf.SharesGroups())
        user->Conns.DelGroupFromConns(groupId);
    user->RebuildGroups();
    return 0;
}

int CSUserMgr::AddConnGroup(const std::string& userId, uint64_t connId, const CSUGroupPtr& group)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    CSUConnPtr conn;
    if (user->Conns.GetConn(connId, conn) < 0)
        return -1;
    if (conn->Groups.AddGroup(group) < 0)
        return -1;
    if (user->Conf.SharesGroups()) {
        user->Groups.AddGroup(group);
        user->Conns.AddGroupToConns(group);
        return 0;
    }
    // The user's set takes its own copy: a later join of the same group on
    // another connection overwrites the user's values, never this
    // connection's.
    user->Groups.AddGroup(std::make_shared<CSUGroup>(group->GroupId, group->GUExtInfo, group->SubState.State));
    return 0;
}

int CSUserMgr::DelConnGroup(const std::string& userId, uint64_t connId, const std::string& groupId)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    CSUConnPtr conn;
    if (user->Conns.GetConn(connId, conn) < 0)
        return -1;
    conn->Groups.DelGroup(groupId);
    user->RebuildGroups();
    return 0;
}

int CSUserMgr::GetUserGroups(const std::string& userId, CSUGroupMap& out)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    user->Groups.GetGroups(out);
    return 0;
}

int CSUserMgr::SendToConn(const std::string& userId, uint64_t connId, CNetPkgIdx& idx,
                          std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule)
{
    CSUConnPtr conn;
    if (GetUserConn(userId, connId, conn) < 0)
        return -1;
    return conn->SendPacket(idx, pkg, rule);
}

int CSUserMgr::SendToUser(const std::string& userId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                          std::shared_ptr<CNetSendRule>& rule)
{
    CSUserPtr user;
    if (GetUser(userId, user) < 0)
        return -1;
    return user->SendToConns(idx, pkg, rule);
}

int CSUserMgr::SendToAll(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule,
                         const std::set<std::string>& excluded)
{
    for (const auto& u : Snapshot()) {
        if (excluded.count(u->UserId) == 0)
            u->SendToConns(idx, pkg, rule);
    }
    return 0;
}

std::vector<CSUserPtr> CSUserMgr::Snapshot()
{
    std::vector<CSUserPtr> out;
    SnapshotInto(out);
    return out;
}

void CSUserMgr::SnapshotInto(std::vector<CSUserPtr>& out)
{
    out.clear();
    std::lock_guard<std::mutex> lock(m_mtx);
    out.reserve(m_users.size());
    for (auto it = m_users.begin(); it != m_users.end();) {
        if (!it->second) {
            it = m_users.erase(it);
            continue;
        }
        out.push_back(it->second);
        ++it;
    }
}

bool CSUserMgr::Empty()
{
    return Snapshot().empty();
}

size_t CSUserMgr::Count()
{
    return Snapshot().size();
}
