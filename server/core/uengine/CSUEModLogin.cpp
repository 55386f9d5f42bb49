#include "uengine/CSUEMod.h"

#include "base/ZTime.h"
#include "uengine/SUEModAnswer.h"
#include "flow/CBGAttrMgr.h"
#include "node/SWSendRule.h"
#include "sig/CSigPkg.h"

using sueanswer::MarkFailed;
using sueanswer::NowMs;

int CSUEMod::OnLoginReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                        std::shared_ptr<CSigLoginReq>& req)
{
    auto rsp = std::make_shared<CSigLoginRsp>();
    if (req) {
        rsp->UserId = req->UserId;
        rsp->LoginId = req->LoginId;
    }
    // A connection bound to one user does not log in as another: the
    // answer goes straight to it, and it keeps its user.
    if (conn && req) {
        const std::string current = conn->GetUserId();
        if (!current.empty() && current != req->UserId) {
            MarkFailed(*rsp);
            std::shared_ptr<CZDataBuf> pkg;
            if (CSigPkg::GetInstance()->BuildLoginRsp(idx, rsp, pkg) == 0)
                AnswerConn(conn, idx, pkg);
            return -1;
        }
    }

    CSUInfoPtr info;
    const int r = DoLogin(node, conn, info, req);
    if (r < 0)
        MarkFailed(*rsp);
    if (req)
        rsp->LoginId = req->LoginId;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildLoginRsp(idx, rsp, pkg) == 0)
        AnswerReq(conn, idx, pkg);
    if (r == 0)
        SendLoginNty(info, req->TimeLogin != 0 ? req->TimeLogin : NowMs());
    return r;
}

int CSUEMod::DoLogin(CSWNodePtr& node, std::shared_ptr<CNetConn>& conn, CSUInfoPtr& info,
                     std::shared_ptr<CSigLoginReq>& req)
{
    if (!conn || !req || req->UserId.empty())
        return -1;
    const std::string oldUser = conn->GetUserId();
    const std::string oldLogin = conn->GetLoginId();
    const uint64_t connId = conn->GetConnId();
    if (!oldUser.empty() && oldUser != req->UserId)
        return -1;
    // A new login on a bound connection ends the old binding as a lost
    // connection would (its status row, groups and login notice go), so
    // that the table holds the new login record only.
    if (!oldUser.empty()) {
        auto ended = std::make_shared<CSWNode>(SWNType_Net_Disconn, oldUser);
        ended->Conn = conn;
        RemoveUserConn(ended, oldUser, oldLogin, connId, true);
    }

    req->LoginId = "U:" + req->UserId + "|T:" + std::to_string(GetTimeNs());
    info = std::make_shared<CSUInfo>();
    info->UserId = req->UserId;
    info->LoginId = req->LoginId;
    info->UserName = req->UserName;
    info->UserKey = req->UserKey;
    info->UserUUID = req->UserUUID;
    info->UserToken = req->UserToken;
    info->UExtInfo = req->UExtInfo;
    info->DeviceId = req->DeviceId;
    info->DeviceType = req->DeviceType;

    conn->SetUserId(info->UserId);
    conn->SetLoginId(info->LoginId);
    auto uconn = std::make_shared<CSUConn>(info, conn, this);
    if (m_users.AddUserConn(info->UserId, uconn) < 0)
        return -1;
    CSUserPtr user;
    if (m_users.GetUser(info->UserId, user) < 0)
        return -1;
    if (m_users.HasUser(info->UserId) && m_cb)
        m_cb->SubscribeUser(this, info->UserId);
    if (user->Conf.SharesGroups() && m_cb && uconn)
        m_cb->OnGroupUConnIn(this, info->UserId, uconn);
    if (m_statusNode && m_cb) {
        node->Data.UInfo = info;
        m_cb->PushLoginStatus(this, node);
    } else if (m_store) {
        CNetResult res;
        m_store->AddLoginStatus(req, res);
    }
    return 0;
}

int CSUEMod::SendLoginNty(CSUInfoPtr& info, uint64_t time)
{
    if (!info)
        return -1;
    auto nty = std::make_shared<CSigLoginNty>();
    nty->UserId = info->UserId;
    nty->LoginId = info->LoginId;
    nty->UserName = info->UserName;
    nty->UExtInfo = info->UExtInfo;
    nty->DeviceId = info->DeviceId;
    nty->DeviceType = info->DeviceType;
    nty->TimeLogin = time;
    CNetPkgIdx idx;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildLoginNty(idx, nty, pkg) < 0)
        return -1;
    PublishOrDeliverUser(info->UserId, idx, pkg);
    return 0;
}

int CSUEMod::OnLoginNty(CNetPkgIdx& idx, std::shared_ptr<CSigLoginNty>& nty, std::shared_ptr<CZDataBuf>& pkg)
{
    if (!nty)
        return -1;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    m_users.SendToUser(nty->UserId, idx, pkg, rule);
    CSUserPtr user;
    if (m_users.GetUser(nty->UserId, user) == 0 && !user->Conf.BMultiLogin)
        user->Conns.DisconnectOtherLogins(nty->LoginId);
    return 0;
}

int CSUEMod::OnLogoutReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                         std::shared_ptr<CSigLogoutReq>& req)
{
    CSUConnPtr uconn;
    if (conn)
        m_users.GetUserConn(conn->GetUserId(), conn->GetConnId(), uconn);
    const int r = DoLogout(node, conn, req);
    auto rsp = std::make_shared<CSigLogoutRsp>();
    if (r < 0)
        MarkFailed(*rsp);
    if (req) {
        rsp->UserId = req->UserId;
        rsp->LoginId = req->LoginId;
    }
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildLogoutRsp(idx, rsp, pkg) == 0 && uconn) {
        std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
        uconn->SendPacket(idx, pkg, rule);
    }
    if (m_cb)
        m_cb->DisconnectConn(this, conn);
    return r;
}

int CSUEMod::DoLogout(CSWNodePtr& node, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigLogoutReq>& req)
{
    if (!conn || !req || req->UserId.empty())
        return -1;
    RemoveUserConn(node, req->UserId, req->LoginId, conn->GetConnId(), false);
    return 0;
}

int CSUEMod::RemoveUserConn(CSWNodePtr& node, const std::string& userId, const std::string& loginId, uint64_t connId,
                            bool lost)
{
    CSUConnPtr uconn;
    if (m_users.GetUserConn(userId, connId, uconn) < 0 || !uconn->UInfo)
        return 0;
    CSUInfoPtr info = uconn->UInfo;
    CSUGroupMap connGroups;
    uconn->Groups.GetGroups(connGroups);
    CSUGroupMap first;
    m_users.GetUserGroups(userId, first);
    m_users.DelUserConn(userId, connId);
    if (m_cb)
        m_cb->OnGroupUConnOut(this, userId, connId);
    CSUGroupMap second;
    m_users.GetUserGroups(userId, second);
    if (!m_users.HasUser(userId) && m_cb)
        m_cb->UnsubscribeUser(this, userId);

    const uint32_t reason = lost ? 3 : 1;
    if (lost && node) {
        if (!node->Data.LogoutReq)
            node->Data.LogoutReq = std::make_shared<CSigLogoutReq>();
        node->Data.LogoutReq->UserId = userId;
        node->Data.LogoutReq->LoginId = loginId;
        node->Data.LogoutReq->TimeLogout = NowMs();
    }
    const std::shared_ptr<CSigLogoutReq> logout = node ? node->Data.LogoutReq : nullptr;
    if (m_statusNode && m_cb && node) {
        node->Data.UInfo = info;
        if (lost)
            m_cb->PushDisconnStatus(this, node);
        else
            m_cb->PushLogoutStatus(this, node);
    } else if (m_store) {
        // The row of the login that ended, whatever login id a logout named.
        auto row = std::make_shared<CSigLogoutReq>();
        row->UserId = userId;
        row->LoginId = info->LoginId;
        row->TimeLogout = logout ? logout->TimeLogout : NowMs();
        CNetResult res;
        m_store->DelLoginStatus(row, res);
    }
    const uint64_t time = (logout && logout->TimeLogout != 0) ? logout->TimeLogout : NowMs();

    LeaveGroups(first, second, userId, connId, info, userId, reason, time);
    CBGAttrMgr* flow = CBGAttrMgr::Instance();
    // The user stays in these groups through other connections; the ended
    // connection still leaves their flow-control membership.
    for (const auto& kv : connGroups) {
        if (second.count(kv.first) != 0)
            flow->RemoveUser(kv.first, userId, connId);
    }
    SendLogoutNty(info, reason, time);
    return 0;
}

int CSUEMod::SendLogoutNty(CSUInfoPtr& info, uint32_t reason, uint64_t time)
{
    if (!info)
        return -1;
    auto nty = std::make_shared<CSigLogoutNty>();
    nty->UserId = info->UserId;
    nty->LoginId = info->LoginId;
    nty->DeviceId = info->DeviceId;
    nty->DeviceType = info->DeviceType;
    nty->OffReason = reason;
    nty->TimeLogout = time;
    CNetPkgIdx idx;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildLogoutNty(idx, nty, pkg) < 0)
        return -1;
    PublishOrDeliverUser(info->UserId, idx, pkg);
    return 0;
}
