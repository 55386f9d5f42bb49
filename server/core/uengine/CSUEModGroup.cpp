#include "uengine/CSUEMod.h"

#include "flow/CBGAttrMgr.h"
#include "node/SWSendRule.h"
#include "sig/CSigPkg.h"
#include "uengine/SUEModAnswer.h"

using sueanswer::MarkFailed;
using sueanswer::NowMs;

namespace {

// A connection moves only its own user in and out of groups.
bool ActsForOther(const std::shared_ptr<CNetConn>& conn, const std::string& userId)
{
    return conn && conn->GetUserId() != userId;
}

// The user and group fields a join and a leave notice share.
template <class Nty>
void FillGroupNty(Nty& nty, const std::string& operId, const CSUInfo& info, const CSUGroup& group)
{
    nty.OperId = operId;
    nty.UserId = info.UserId;
    nty.LoginId = info.LoginId;
    nty.UserName = info.UserName;
    nty.UExtInfo = info.UExtInfo;
    nty.DeviceId = info.DeviceId;
    nty.DeviceType = info.DeviceType;
    nty.GroupId = group.GroupId;
    nty.GUExtInfo = group.GUExtInfo;
}

}  // namespace

void CSUEMod::AnswerJoin(std::shared_ptr<CNetConn>& conn, const std::string& groupId, CNetPkgIdx& idx,
                         std::shared_ptr<CZDataBuf>& pkg)
{
    // As AnswerReq: only to a connection registered in this module.
    CSUConnPtr uconn;
    if (!conn || m_users.GetUserConn(conn->GetUserId(), conn->GetConnId(), uconn) < 0 || !uconn->Conn)
        return;
    idx.ConnId = uconn->Conn->GetConnId();
    if (idx.ConnId == 0)
        return;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    if (m_cb)
        m_cb->SendJoinAnswer(this, groupId, idx, uconn->Conn, pkg, rule);
}

template <class Req, class Rsp>
int CSUEMod::AnswerGroupReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                            std::shared_ptr<Req>& req, bool joining,
                            int (CSUEMod::*doIt)(CSWNodePtr&, std::shared_ptr<CNetConn>&, std::shared_ptr<Req>&),
                            int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Rsp>&, CZDataBufPtr&))
{
    auto rsp = std::make_shared<Rsp>();
    if (req) {
        rsp->OperId = req->OperId;
        rsp->UserId = req->UserId;
        rsp->GroupId = req->GroupId;
    }
    if (req && ActsForOther(conn, req->UserId)) {
        MarkFailed(*rsp);
        std::shared_ptr<CZDataBuf> pkg;
        if ((CSigPkg::GetInstance()->*build)(idx, rsp, pkg) == 0)
            AnswerConn(conn, idx, pkg);
        return -1;
    }
    const int r = (this->*doIt)(node, conn, req);
    if (r < 0)
        MarkFailed(*rsp);
    std::shared_ptr<CZDataBuf> pkg;
    if ((CSigPkg::GetInstance()->*build)(idx, rsp, pkg) != 0)
        return r;
    if (r == 0 && joining && req)
        AnswerJoin(conn, req->GroupId, idx, pkg);
    else
        AnswerReq(conn, idx, pkg);
    return r;
}


int CSUEMod::OnGroupJoinReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                            std::shared_ptr<CSigGroupJoinReq>& req)
{
    return AnswerGroupReq(node, idx, conn, req, true, &CSUEMod::DoGroupJoin, &CSigPkg::BuildGroupJoinRsp);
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
    return AnswerGroupReq(node, idx, conn, req, false, &CSUEMod::DoGroupLeave, &CSigPkg::BuildGroupLeaveRsp);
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
    // The group's data already handed to the group side reaches this
    // connection until its module serves the departure: the connection's
    // own set changes at once, for every later request of the user.
    CSUGroupPtr held;
    const bool connHeld = acting && acting->Groups.GetGroup(req->GroupId, held) == 0;
    if (connHeld)
        acting->HoldLeft(req->GroupId, held->SubState.State);
    CSUGroupMap first;
    m_users.GetUserGroups(req->UserId, first);
    m_users.DelConnGroup(req->UserId, connId, req->GroupId);
    CSUGroupMap second;
    m_users.GetUserGroups(req->UserId, second);
    // Still a member through another connection, the user goes on getting
    // the group's data there, and no departure comes to release this one.
    const bool userLeaves = second.count(req->GroupId) == 0;
    const bool departs = connHeld && userLeaves && first.count(req->GroupId) != 0;
    if (connHeld && !departs)
        acting->ReleaseLeft(req->GroupId);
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
    LeaveGroups(first, second, req->UserId, connId, info, req->OperId, 2, time, departs ? acting : nullptr);
    CBGAttrMgr* flow = CBGAttrMgr::Instance();
    // Still in the group through another connection: this connection leaves
    // the group's flow-control membership all the same.
    if (connHeld && !userLeaves)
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
            m_cb->OnGroupUserOut(this, nty->GroupId, nty->UserId, nullptr);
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
    FillGroupNty(*nty, operId, *info, *group);
    nty->GMemberCount = count;
    nty->TimeGJoin = time;
    CNetPkgIdx idx;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildGroupJoinNty(idx, nty, pkg) < 0)
        return -1;
    return SpreadGroupNty(info, group, idx, pkg);
}

int CSUEMod::SendGroupLeaveNty(const std::string& operId, CSUInfoPtr& info, CSUGroupPtr& group, uint32_t reason,
                               uint32_t count, uint64_t time)
{
    if (!info || !group)
        return -1;
    auto nty = std::make_shared<CSigGroupLeaveNty>();
    FillGroupNty(*nty, operId, *info, *group);
    nty->OffReason = reason;
    nty->GMemberCount = count;
    nty->TimeGLeave = time;
    CNetPkgIdx idx;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildGroupLeaveNty(idx, nty, pkg) < 0)
        return -1;
    return SpreadGroupNty(info, group, idx, pkg);
}

int CSUEMod::SpreadGroupNty(CSUInfoPtr& info, CSUGroupPtr& group, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg)
{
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

void CSUEMod::LeaveGroups(const CSUGroupMap& before, const CSUGroupMap& after, const std::string& userId,
                          uint64_t connId, CSUInfoPtr& info, const std::string& operId, uint32_t reason,
                          uint64_t time, const CSUConnPtr& leaving)
{
    CBGAttrMgr* flow = CBGAttrMgr::Instance();
    for (const auto& kv : before) {
        if (after.count(kv.first) != 0)
            continue;
        if (m_cb)
            m_cb->OnGroupUserOut(this, kv.first, userId, leaving);
        else if (leaving)
            leaving->ReleaseLeft(kv.first);
        flow->RemoveUser(kv.first, userId, connId);
        if (!info)
            continue;
        uint32_t count = 0;
        GetGroupUserCount(kv.first, count);
        if (!flow->IsOverThreshold(kv.first, count)) {
            flow->StopCountPush(kv.first);
            flow->StopMsgCheck(kv.first);
        }
        CSUGroupPtr group = kv.second;
        SendGroupLeaveNty(operId, info, group, reason, count, time);
    }
}

int CSUEMod::GetGroupUserCount(const std::string& groupId, uint32_t& count)
{
    int result = -1;
    // The store counts every server's members; only needed when other
    // servers share the group. A count there reads all of the group's rows.
    if (m_store && m_sharedGroups) {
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
