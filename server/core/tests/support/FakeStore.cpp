#include "support/FakeStore.h"

int FakeStore::AddLoginStatus(const std::shared_ptr<CSigLoginReq>& req, CNetResult&)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_logins[req->UserId].insert(req->LoginId);
    return 0;
}

int FakeStore::DelLoginStatus(const std::shared_ptr<CSigLogoutReq>& req, CNetResult&)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    auto it = m_logins.find(req->UserId);
    if (it != m_logins.end()) {
        it->second.erase(req->LoginId);
        if (it->second.empty())
            m_logins.erase(it);
    }
    for (auto j = m_joins.begin(); j != m_joins.end();) {
        if (std::get<0>(*j) == req->UserId && std::get<1>(*j) == req->LoginId)
            j = m_joins.erase(j);
        else
            ++j;
    }
    return 0;
}

int FakeStore::AddGroupJoinStatus(const std::shared_ptr<CSigGroupJoinReq>& req, const CSUInfoPtr& info, CNetResult&)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_joins.insert(std::make_tuple(req->UserId, info ? info->LoginId : std::string(), req->GroupId));
    return 0;
}

int FakeStore::DelGroupJoinStatus(const std::shared_ptr<CSigGroupLeaveReq>& req, const CSUInfoPtr& info, CNetResult&)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_joins.erase(std::make_tuple(req->UserId, info ? info->LoginId : std::string(), req->GroupId));
    return 0;
}

int FakeStore::GetGroupUserCount(const std::string& groupId, uint32_t& count, CNetResult&)
{
    ++CountQueries;
    count = FixedCount;
    if (count != 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mtx);
    std::set<std::string> users;
    for (const auto& j : m_joins) {
        if (std::get<2>(j) == groupId)
            users.insert(std::get<0>(j));
    }
    count = static_cast<uint32_t>(users.size());
    return 0;
}

std::map<std::string, std::set<std::string>> FakeStore::LoginRows()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_logins;
}

std::set<std::tuple<std::string, std::string, std::string>> FakeStore::JoinRows()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_joins;
}
