#pragma once
// The message store's status rows and group counts as a user module uses
// them: the login and group-join status of its users and the user count of
// a group. A module without a store (the store switched off) writes no rows
// and counts the group's members itself. Each operation fills the result
// record only when it fails and returns 0 or a negative value.
#include <cstdint>
#include <memory>
#include <string>

#include "net/CNetResult.h"
#include "sig/CSigRecords.h"
#include "user/CSUInfo.h"

class CSUStore
{
public:
    virtual ~CSUStore() = default;

    // Opens the store's own connection; negative when it cannot.
    virtual int Init() = 0;
    virtual void Uninit() = 0;

    virtual int AddLoginStatus(const std::shared_ptr<CSigLoginReq>& req, CNetResult& res) = 0;
    virtual int DelLoginStatus(const std::shared_ptr<CSigLogoutReq>& req, CNetResult& res) = 0;
    virtual int AddGroupJoinStatus(const std::shared_ptr<CSigGroupJoinReq>& req, const CSUInfoPtr& info,
                                   CNetResult& res) = 0;
    virtual int DelGroupJoinStatus(const std::shared_ptr<CSigGroupLeaveReq>& req, const CSUInfoPtr& info,
                                   CNetResult& res) = 0;
    // The group's user count (0 when none is known).
    virtual int GetGroupUserCount(const std::string& groupId, uint32_t& count, CNetResult& res) = 0;
};

using CSUStorePtr = std::shared_ptr<CSUStore>;
