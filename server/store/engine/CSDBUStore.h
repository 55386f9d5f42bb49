#pragma once
// The message store as a user module of the server core uses it: the
// login and group-join status rows and a group's user count, written and
// read through a store object of the module's own (its own connection).

#include "act/CSDBAct.h"
#include "uengine/CSUStore.h"

#include <memory>

class CSDBUStore : public CSUStore
{
public:
    // Takes its settings from the server's configuration.
    CSDBUStore();
    explicit CSDBUStore(const CSDBConf& conf);
    ~CSDBUStore() override;

    int Init() override;
    void Uninit() override;

    int AddLoginStatus(const std::shared_ptr<CSigLoginReq>& req, CNetResult& res) override;
    int DelLoginStatus(const std::shared_ptr<CSigLogoutReq>& req, CNetResult& res) override;
    int AddGroupJoinStatus(const std::shared_ptr<CSigGroupJoinReq>& req, const CSUInfoPtr& info,
                           CNetResult& res) override;
    int DelGroupJoinStatus(const std::shared_ptr<CSigGroupLeaveReq>& req, const CSUInfoPtr& info,
                           CNetResult& res) override;
    int GetGroupUserCount(const std::string& groupId, uint32_t& count, CNetResult& res) override;

    // The login record as the status rows take it; null for a null record.
    static std::shared_ptr<CSigLoginReq> LoginOf(const CSUInfoPtr& info);

private:
    std::unique_ptr<CSDBAct> Act;
    bool Ready = false;
};
