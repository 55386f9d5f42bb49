#pragma once
// A store that keeps status rows in memory: login rows by login id, join
// rows by (user, login, group); the group count is the number of distinct
// users with a join row, or a fixed value when one is set.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "uengine/CSUStore.h"

class FakeStore : public CSUStore {
public:
    int Init() override { return InitResult; }
    void Uninit() override { ++Uninits; }

    int AddLoginStatus(const std::shared_ptr<CSigLoginReq>& req, CNetResult& res) override;
    int DelLoginStatus(const std::shared_ptr<CSigLogoutReq>& req, CNetResult& res) override;
    int AddGroupJoinStatus(const std::shared_ptr<CSigGroupJoinReq>& req, const CSUInfoPtr& info,
                           CNetResult& res) override;
    int DelGroupJoinStatus(const std::shared_ptr<CSigGroupLeaveReq>& req, const CSUInfoPtr& info,
                           CNetResult& res) override;
    int GetGroupUserCount(const std::string& groupId, uint32_t& count, CNetResult& res) override;

    // user id -> login ids with a row
    std::map<std::string, std::set<std::string>> LoginRows();
    std::set<std::tuple<std::string, std::string, std::string>> JoinRows();

    int InitResult = 0;
    std::atomic<int> Uninits{0};
    // When not 0, GetGroupUserCount answers this.
    std::atomic<uint32_t> FixedCount{0};
    // GetGroupUserCount calls so far.
    std::atomic<int> CountQueries{0};

private:
    std::mutex m_mtx;
    std::map<std::string, std::set<std::string>> m_logins;
    std::set<std::tuple<std::string, std::string, std::string>> m_joins;
};
