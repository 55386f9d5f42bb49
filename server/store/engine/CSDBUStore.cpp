#include "engine/CSDBUStore.h"

#include "act/SDBCodes.h"

CSDBUStore::CSDBUStore() : Act(std::make_unique<CSDBAct>()) {}

CSDBUStore::CSDBUStore(const CSDBConf& conf) : Act(std::make_unique<CSDBAct>(conf)) {}

CSDBUStore::~CSDBUStore()
{
    Uninit();
}

int CSDBUStore::Init()
{
    Ready = Act->Init() == 0;
    // A user module's connection writes only login and membership rows,
    // which the next start clears: a departure or a login need not wait
    // for the disk, while messages, saved on the database modules' own
    // connections, still do.
    if (Ready)
        Act->RelaxCommitSync();
    return Ready ? 0 : -1;
}

void CSDBUStore::Uninit()
{
    Ready = false;
    Act->Uninit();
}

namespace
{
int NotReady(CNetResult& res)
{
    res.Code = SDB_CODE_DB_ERROR;
    res.Text.clear();
    return -1;
}
} // namespace

int CSDBUStore::AddLoginStatus(const std::shared_ptr<CSigLoginReq>& req, CNetResult& res)
{
    return Ready ? Act->AddLoginStatus(req, res) : NotReady(res);
}

int CSDBUStore::DelLoginStatus(const std::shared_ptr<CSigLogoutReq>& req, CNetResult& res)
{
    return Ready ? Act->DelLoginStatus(req, res) : NotReady(res);
}

int CSDBUStore::AddGroupJoinStatus(const std::shared_ptr<CSigGroupJoinReq>& req, const CSUInfoPtr& info,
                                   CNetResult& res)
{
    return Ready ? Act->AddGroupJoinStatus(req, LoginOf(info), res) : NotReady(res);
}

int CSDBUStore::DelGroupJoinStatus(const std::shared_ptr<CSigGroupLeaveReq>& req, const CSUInfoPtr& info,
                                   CNetResult& res)
{
    return Ready ? Act->DelGroupJoinStatus(req, LoginOf(info), res) : NotReady(res);
}

int CSDBUStore::GetGroupUserCount(const std::string& groupId, uint32_t& count, CNetResult& res)
{
    count = 0;
    return Ready ? Act->GetGroupUserCount(groupId, count, res) : NotReady(res);
}

std::shared_ptr<CSigLoginReq> CSDBUStore::LoginOf(const CSUInfoPtr& info)
{
    if (!info)
        return nullptr;
    auto login = std::make_shared<CSigLoginReq>();
    login->UserId = info->UserId;
    login->LoginId = info->LoginId;
    login->UserName = info->UserName;
    login->UExtInfo = info->UExtInfo;
    login->DeviceId = info->DeviceId;
    login->DeviceType = info->DeviceType;
    return login;
}
