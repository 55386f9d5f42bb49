#include "uengine/CSUEMod.h"

#include "base/ZTime.h"
#include "flow/CBGAttrMgr.h"
#include "node/SWSendRule.h"
#include "sig/CSigPkg.h"

namespace {

const char* const kFailed = "Process Packet Failed!";
constexpr uint32_t kFailCode = 8;

uint64_t NowMs()
{
    return static_cast<uint64_t>(GetTimeMs());
}

// A connection moves only its own user in and out of groups.
bool ActsForOther(const std::shared_ptr<CNetConn>& conn, const std::string& userId)
{
    return conn && conn->GetUserId() != userId;
}

}  // namespace

int CSUEMod::OnGroupJoinReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                            std::shared_ptr<CSigGroupJoinReq>& req)
{
    auto rsp = std::make_shared<CSigGroupJoinRsp>();
    if (req) {
        rsp->OperId = req->OperId;
        rsp->UserId = req->UserId;
        rsp->GroupId = req->GroupId;
    }
    if (req && ActsForOther(conn, req->UserId)) {
        rsp->Code = kFailCode;
        rsp->EMsg = kFailed;
        std::shared_ptr<CZDataBuf> pkg;
        if (CSigPkg::GetInstance()->BuildGroupJoinRsp(idx, rsp, pkg) == 0)
            AnswerConn(conn, idx, pkg);
        return -1;
    }
    const int r = DoGroupJoin(node, conn, req);
    if (r < 0) {
        rsp->Code = kFailCode;
        rsp->EMsg = kFailed;
    }
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildGroupJoinRsp(idx, rsp, pkg) == 0 && conn) {
        std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
        m_users.SendToConn(conn->GetUserId(), conn->GetConnId(), idx, pkg, rule);
    }
    return r;
}

int CSUEMod::DoGroupJoin(CSWNodePtr& node, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigGroupJoinReq>& req)
{
    if (!conn || !req || req->UserId.empty() || req->GroupId.empty() || ActsForOther(conn, req->UserId))
        return -1;
    const uint64_t connId = conn->GetConnId();
    CSUserPtr user;
    if (m_users.GetUser(req->UserId, user) < 0)
        return -1;
    CSUConnPtr acting;
    if (m_users.GetUserConn(req->UserId, connId, acting) < 0 || !acting->UInfo)
        return -1;
    CSUInfoPtr info = acting->UInfo;
    auto group = std::make_shared<CSUGroup>(req->GroupId, req->GUExtInfo, CSubState::kAll);
    if (m_users.AddConnGroup(req->UserId, connId, group) < 0)
        return -1;
    // The group side learns of the member before anyone hears of the join,
    // so its modules hold the member before a later group message.
    if (m_cb)
        m_cb->OnGroupUserIn(this, req->GroupId, user);
    if (m_statusNode && m_cb) {
        node->Data.UInfo = info;
        m_cb->PushGroupJoinStatus(this, node);
    } else if (m_store) {
        CNetResult res;
        m_store->AddGroupJoinStatus(req, info, res);
    }
    CBGAttrMgr* flow = CBGAttrMgr::Instance();
    flow->AddUser(req->GroupId, req->UserId, req->RoleLevel, connId);
    const uint64_t time = req->TimeGJoin != 0 ? req->TimeGJoin : NowMs();
    uint32_t count = 0;
    GetGroupUserCount(req->GroupId, count);
    if (!flow->IsOverThreshold(req->GroupId, count)) {
        SendGroupJoinNty(req->OperId, info, group, count, time);
    } else {
        flow->StartCountPush(req->GroupId);
        flow->StartMsgCheck(req->GroupId);
    }
    return 0;
}

int CSUEMod::OnGroupLeaveReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                             std::shared_ptr<CSigGroupLeaveReq>& req)
{
    auto rsp = std::make_shared<CSigGroupLeaveRsp>();
    if (req) {
        rsp->OperId = req->OperId;
        rsp->UserId = req->UserId;
        rsp->GroupId = req->GroupId;
    }
    if (req && ActsForOther(conn, req->UserId)) {
        rsp->Code = kFailCode;
        rsp->EMsg = kFailed;
        std::shared_ptr<CZDataBuf> pkg;
        if (CSigPkg::GetInstance()->BuildGroupLeaveRsp(idx, rsp, pkg) == 0)
            AnswerConn(conn, idx, pkg);
        return -1;
    }
    const int r = DoGroupLeave(node, conn, req);
    if (r < 0) {
        rsp->Code = kFailCode;
        rsp->EMsg = kFailed;
    }
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildGroupLeaveRsp(idx, rsp, pkg) == 0 && conn) {
        std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
        m_users.SendToConn(conn->GetUserId(), conn->GetConnId(), idx, pkg, rule);
    }
    return r;
}

int CSUEMod::DoGroupLeave(CSWNodePtr& node, std::shared_ptr<CNetConn>& conn,
                          std::shared_ptr<CSigGroupLeaveReq>& req)
{
    if (!conn || !req || req->UserId.empty() || req->GroupId.empty() || ActsForOther(conn, req->UserId))
        return -1;
    const uint64_t connId = conn->GetConnId();
    CSUConnPtr acting;
    CSUInfoPtr info;
    if (m_users.GetUserConn(req->UserId, connId, acting) == 0)
        info = acting->UInfo;
    const bool connHeld = acting && acting->Groups.HasGroup(req->GroupId);
    CSUGroupMap first;
    m_users.GetUserGroups(req->UserId, first);
    m_users.DelConnGroup(req->UserId, connId, req->GroupId);
    CSUGroupMap second;
    m_users.GetUserGroups(req->UserId, second);
    if (!m_statusNode) {
        if (m_store) {
            CNetResult res;
            m_store->DelGroupJoinStatus(req, info, res);
        }
    } else if (m_cb) {
        node->Data.UInfo = info;
        m_cb->PushGroupLeaveStatus(this, node);
    }
    const uint64_t time = req->TimeGLeave != 0 ? req->TimeGLeave : NowMs();
    CBGAttrMgr* flow = CBGAttrMgr::Instance();
    for (auto& kv : first) {
        if (second.count(kv.first) != 0)
            continue;
        if (m_cb)
            m_cb->OnGroupUserOut(this, kv.first, req->UserId);
        flow->RemoveUser(kv.first, req->UserId, connId);
        if (info) {
            uint32_t count = 0;
            GetGroupUserCount(kv.first, count);
            if (!flow->IsOverThreshold(kv.first, count)) {
                flow->StopCountPush(kv.first);
                flow->StopMsgCheck(kv.first);
            }
            SendGroupLeaveNty(req->OperId, info, kv.second, 2, count, time);
        }
    }
    // Still in the group through another connection: this connection leaves
    // the group's flow-control membership all the same.
    if (connHeld && second.count(req->GroupId) != 0)
        flow->RemoveUser(req->GroupId, req->UserId, connId);
    return 0;
}

int CSUEMod::OnGroupJoinNty(CNetPkgIdx& idx, std::shared_ptr<CSigGroupJoinNty>& nty,
                            std::shared_ptr<CZDataBuf>& pkg)
{
    if (!nty || nty->UserId.empty() || nty->GroupId.empty())
        return -1;
    auto group = std::make_shared<CSUGroup>(nty->GroupId, nty->GUExtInfo, CSubState::kAll);
    if (m_users.AddUserGroup(nty->UserId, group, false) < 0)
        return -1;
    CSUserPtr user;
    if (m_users.GetUser(nty->UserId, user) == 0) {
        if (m_cb)
            m_cb->OnGroupUserIn(this, nty->GroupId, user);
        std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
        m_users.SendToUser(nty->UserId, idx, pkg, rule);
    }
    return 0;
}

int CSUEMod::OnGroupLeaveNty(CNetPkgIdx& idx, std::shared_ptr<CSigGroupLeaveNty>& nty,
                             std::shared_ptr<CZDataBuf>& pkg)
{
    if (!nty || nty->UserId.empty() || nty->GroupId.empty())
        return -1;
    CSUGroupMap first;
    m_users.GetUserGroups(nty->UserId, first);
    m_users.DelUserGroup(nty->UserId, nty->GroupId, false);
    CSUGroupMap second;
    m_users.GetUserGroups(nty->UserId, second);
    for (const auto& kv : first) {
        if (second.count(kv.first) == 0 && m_cb)
            m_cb->OnGroupUserOut(this, nty->GroupId, nty->UserId);
    }
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    m_users.SendToUser(nty->UserId, idx, pkg, rule);
    return 0;
}

int CSUEMod::SendGroupJoinNty(const std::string& operId, CSUInfoPtr& info, CSUGroupPtr& group, uint32_t count,
                              uint64_t time)
{
    if (!info || !group)
        return -1;
    auto nty = std::make_shared<CSigGroupJoinNty>();
    nty->OperId = operId;
    nty->UserId = info->UserId;
    nty->LoginId = info->LoginId;
    nty->UserName = info->UserName;
    nty->UExtInfo = info->UExtInfo;
    nty->DeviceId = info->DeviceId;
    nty->DeviceType = info->DeviceType;
    nty->GroupId = group->GroupId;
    nty->GUExtInfo = group->GUExtInfo;
    nty->GMemberCount = count;
    nty->TimeGJoin = time;
    CNetPkgIdx idx;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildGroupJoinNty(idx, nty, pkg) < 0)
        return -1;
    if (m_cb) {
        m_cb->PublishUser(this, info->UserId, pkg);
        if (m_cb->PublishGroup(this, group->GroupId, pkg) >= 0)
            return 0;
    }
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    m_users.SendToUser(info->UserId, idx, pkg, rule);
    if (!m_cb)
        return -1;
    return m_cb->PushGroupData(this, group->GroupId, info->UserId, idx, pkg) < 0 ? -1 : 0;
}

int CSUEMod::SendGroupLeaveNty(const std::string& operId, CSUInfoPtr& info, CSUGroupPtr& group, uint32_t reason,
                               uint32_t count, uint64_t time)
{
    if (!info || !group)
        return -1;
    auto nty = std::make_shared<CSigGroupLeaveNty>();
    nty->OperId = operId;
    nty->UserId = info->UserId;
    nty->LoginId = info->LoginId;
    nty->UserName = info->UserName;
    nty->UExtInfo = info->UExtInfo;
    nty->DeviceId = info->DeviceId;
    nty->DeviceType = info->DeviceType;
    nty->GroupId = group->GroupId;
    nty->GUExtInfo = group->GUExtInfo;
    nty->OffReason = reason;
    nty->GMemberCount = count;
    nty->TimeGLeave = time;
    CNetPkgIdx idx;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildGroupLeaveNty(idx, nty, pkg) < 0)
        return -1;
    if (m_cb) {
        m_cb->PublishUser(this, info->UserId, pkg);
        if (m_cb->PublishGroup(this, group->GroupId, pkg) >= 0)
            return 0;
    }
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    m_users.SendToUser(info->UserId, idx, pkg, rule);
    if (!m_cb)
        return -1;
    return m_cb->PushGroupData(this, group->GroupId, info->UserId, idx, pkg) < 0 ? -1 : 0;
}

int CSUEMod::GetGroupUserCount(const std::string& groupId, uint32_t& count)
{
    int result = -1;
    if (m_store) {
        CNetResult res;
        result = m_store->GetGroupUserCount(groupId, count, res);
    }
    CBGAttrMgr* flow = CBGAttrMgr::Instance();
    if (count == 0) {
        uint32_t members = 0;
        result = flow->GetMemberCount(groupId, members) == 0 ? 0 : -1;
        count = members;
    }
    flow->SetUserCount(groupId, count);
    return result;
}
