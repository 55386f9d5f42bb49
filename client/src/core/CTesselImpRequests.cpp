// The request path of CTesselImp: Login, Logout and the thirteen requests
// that need a completed login.
#include "core/CTesselImp.h"

#include "join/CSGJoinMgr.h"
#include "net/CNetCache.h"
#include "net/CNetClient.h"
#include "sig/CSigPkg.h"
#include "state/CTqLogState.h"
#include "state/ELogState.h"

namespace {

constexpr int kCodeBuild = 5;
constexpr int kCodeSend = 6;
constexpr int kCodeNotLogin = 6001;
constexpr int kCodeLogoutState = 6002;
constexpr int kCodeConnect = 6006;
constexpr int kCodeNetDown = 6007;
constexpr const char* kTextSend = "Cache Packet Failed!";
constexpr const char* kTextNotLogin = "Not Login Done!";
constexpr const char* kTextLogoutState = "Has Logout Wait Or Done!";
constexpr const char* kTextConnect = "Signalling Connect Failed!";
constexpr const char* kTextNetDown = "Net Is Disconnect!";

std::shared_ptr<CNetSendRule> RuleOrDefault(const std::shared_ptr<CNetSendRule>& rule) {
  return rule ? rule : std::make_shared<CNetSendRule>();
}

}  // namespace

int CTesselImp::SendPacket(const CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                           const std::shared_ptr<CNetSendRule>& rule, bool direct) {
  if (direct) {
    return m_net->SendData(pkg);
  }
  auto node = std::make_shared<CNetCacheNode>();
  node->Idx = idx;
  node->Conn = m_net;
  node->Data = pkg;
  node->Rule = RuleOrDefault(rule);
  return m_cache->AddSendPacket(node);
}

int CTesselImp::RunRequest(const char* op, CNetPkgIdx& idx, const std::shared_ptr<CNetSendRule>& rule,
                           bool direct, const BuildFn& build, std::string& text) {
  if (!m_logState || !m_net || !m_cache || !m_logState->IsState(ELogState_LoginDone)) {
    text = kTextNotLogin;
    return kCodeNotLogin;
  }
  if (!m_net->IsConnected()) {
    text = kTextNetDown;
    return kCodeNetDown;
  }
  idx.Flag = rule ? rule->Flag : 0;
  std::shared_ptr<CZDataBuf> pkg;
  if (build(idx, pkg) != 0 || !pkg) {
    text = std::string("Build ") + op + " Packet Failed!";
    return kCodeBuild;
  }
  if (SendPacket(idx, pkg, rule, direct) < 0) {
    text = kTextSend;
    return kCodeSend;
  }
  return 0;
}

// ---- Login ----

int CTesselImp::LoginLocked(CNetPkgIdx& idx, const CLoginInfo& user, const CAddr& server,
                            std::shared_ptr<CSigLoginReq>& req, const std::shared_ptr<CNetSendRule>& rule,
                            bool direct, int& code, std::string& text) {
  m_logState->StopLogoutWait();
  {
    std::lock_guard<std::mutex> lock(m_userMutex);
    m_user = user;
    m_server = server;
  }
  const int state = m_logState->GetState();
  if ((state == ELogState_LoginDone && !m_reloginActive) || state == ELogState_LoginWait) {
    return 0;
  }
  m_logState->SetState(ELogState_LoginWait);

  auto fail = [&](int c, const std::string& t) {
    code = c;
    text = t;
    m_logState->SetState(ELogState_LogoutDone);
    m_net->Disconnect();
    SetCachedLoginId("");
    return -1;
  };

  if (!m_net->IsConnected()) {
    uint64_t failures = 0;
    while (m_net->ConnectHost(server.IP, server.Port) < 0) {
      if (++failures > m_conf.ConnectRetry) {
        return fail(kCodeConnect, kTextConnect);
      }
    }
  }
  idx.Flag = rule ? rule->Flag : 0;
  std::shared_ptr<CZDataBuf> pkg;
  if (!req || CSigPkg::GetInstance()->BuildLoginReq(idx, req, pkg) != 0 || !pkg) {
    return fail(kCodeBuild, "Build Login Packet Failed!");
  }
  int sent;
  if (direct) {
    sent = m_net->SendData(pkg);
  } else {
    m_cache->Resume();
    sent = SendPacket(idx, pkg, rule, false);
  }
  if (sent < 0) {
    return fail(kCodeSend, kTextSend);
  }
  m_logState->StartLoginWait(idx);
  return 0;
}

int CTesselImp::Login(CNetPkgIdx& idx, const CLoginInfo& user, const CAddr& server,
                      std::shared_ptr<CSigLoginReq>& req, std::shared_ptr<CNetSendRule>& rule, bool direct) {
  if (!m_logState || !m_net || !m_cache) {
    return -1;  // not initialised
  }
  int code = 0;
  std::string text;
  int ret;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ret = LoginLocked(idx, user, server, req, rule, direct, code, text);
  }
  if (ret < 0) {
    // Reported after the client lock is released, so that the host may log
    // in again from inside the report.
    auto rsp = std::make_shared<CSigLoginRsp>();
    rsp->Code = static_cast<uint32_t>(code);
    rsp->EMsg = text;
    rsp->UserId = req ? req->UserId : user.UserId;
    NotifyLoginRsp(rsp, idx);
  }
  return ret;
}

int CTesselImp::Login(CNetPkgIdx& idx, const CLoginInfo& user, const CAddr& server, const CSigLoginReq& req,
                      const CNetSendRule& rule, bool direct) {
  auto r = std::make_shared<CSigLoginReq>(req);
  auto s = std::make_shared<CNetSendRule>(rule);
  return Login(idx, user, server, r, s, direct);
}

// ---- Logout ----

int CTesselImp::LogoutLocked(CNetPkgIdx& idx, std::shared_ptr<CSigLogoutReq>& req,
                             const std::shared_ptr<CNetSendRule>& rule, bool direct, int& code, std::string& text) {
  StopReconnect();
  m_logState->StopLoginWait();

  auto fail = [&](int c, const std::string& t) {
    code = c;
    text = t;
    EndLoginLocked(true);
    return -1;
  };

  const int state = m_logState->GetState();
  if (state == ELogState_LogoutDone || state == ELogState_LogoutWait) {
    return fail(kCodeLogoutState, kTextLogoutState);
  }
  m_logState->SetState(ELogState_LogoutWait);
  if (!m_net->IsConnected()) {
    return fail(kCodeNetDown, kTextNetDown);
  }
  idx.Flag = rule ? rule->Flag : 0;
  std::shared_ptr<CZDataBuf> pkg;
  if (req) {
    req->LoginId = GetCachedLoginId();
  }
  if (!req || CSigPkg::GetInstance()->BuildLogoutReq(idx, req, pkg) != 0 || !pkg) {
    return fail(kCodeBuild, "Build Logout Packet Failed!");
  }
  if (SendPacket(idx, pkg, rule, direct) < 0) {
    return fail(kCodeSend, kTextSend);
  }
  m_logState->StartLogoutWait(idx);
  return 0;
}

int CTesselImp::Logout(CNetPkgIdx& idx, std::shared_ptr<CSigLogoutReq>& req, std::shared_ptr<CNetSendRule>& rule,
                       bool direct) {
  if (!m_logState || !m_net || !m_cache) {
    return -1;
  }
  int code = 0;
  std::string text;
  int ret;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ret = LogoutLocked(idx, req, rule, direct, code, text);
  }
  if (ret < 0) {
    if (CTesselCb* cb = Cb()) {
      auto rsp = std::make_shared<CSigLogoutRsp>();
      rsp->Code = static_cast<uint32_t>(code);
      rsp->EMsg = text;
      rsp->UserId = req ? req->UserId : std::string();
      cb->OnLogoutRsp(rsp, idx);
    }
  }
  return ret;
}

int CTesselImp::Logout(CNetPkgIdx& idx, const CSigLogoutReq& req, const CNetSendRule& rule, bool direct) {
  auto r = std::make_shared<CSigLogoutReq>(req);
  auto s = std::make_shared<CNetSendRule>(rule);
  return Logout(idx, r, s, direct);
}

// ---- the requests that need a completed login ----

// Defines both overloads of one request. ECHO copies the request's fields
// into the failure answer (names: req, rsp); BEFORE runs before the send and
// UNDO after a failed one, AFTER after a successful send. Bookkeeping that
// the answer changes again goes in BEFORE: the answer may be handled on the
// network thread before the sending thread gets back from the send. Only
// requests that move the logged-in user itself touch its remembered groups:
// one about another user must not make it forget or un-confirm a group of
// its own.
#define TESSEL_REQUEST(Name, Build, Req, Rsp, CbSlot, ECHO, BEFORE, AFTER, UNDO)                                      \
  int CTesselImp::Name(CNetPkgIdx& idx, std::shared_ptr<Req>& req, std::shared_ptr<CNetSendRule>& rule,         \
                       bool direct) {                                                                            \
    std::string text;                                                                                            \
    BEFORE;                                                                                                      \
    const int code = RunRequest(                                                                                 \
        #Name, idx, rule, direct,                                                                                \
        [&req](CNetPkgIdx& i, std::shared_ptr<CZDataBuf>& p) { return CSigPkg::GetInstance()->Build(i, req, p); }, \
        text);                                                                                                   \
    if (code == 0) {                                                                                             \
      AFTER;                                                                                                     \
      return 0;                                                                                                  \
    }                                                                                                            \
    UNDO;                                                                                                        \
    if (CTesselCb* cb = Cb()) {                                                                                  \
      auto rsp = std::make_shared<Rsp>();                                                                        \
      rsp->Code = static_cast<uint32_t>(code);                                                                   \
      rsp->EMsg = text;                                                                                          \
      if (req) {                                                                                                 \
        ECHO;                                                                                                    \
      }                                                                                                          \
      cb->CbSlot(rsp, idx);                                                                                      \
    }                                                                                                            \
    return -1;                                                                                                   \
  }                                                                                                              \
  int CTesselImp::Name(CNetPkgIdx& idx, const Req& req, const CNetSendRule& rule, bool direct) {               \
    auto r = std::make_shared<Req>(req);                                                                         \
    auto s = std::make_shared<CNetSendRule>(rule);                                                               \
    return Name(idx, r, s, direct);                                                                              \
  }

// A join is remembered unconfirmed before it is sent, so that its answer
// confirms it whichever thread gets there first; a join the transport does
// not take leaves the record as it was.
TESSEL_REQUEST(GroupJoin, BuildGroupJoinReq, CSigGroupJoinReq, CSigGroupJoinRsp, OnGroupJoinRsp,
               (rsp->OperId = req->OperId, rsp->UserId = req->UserId, rsp->GroupId = req->GroupId),
               const bool own = req && req->UserId == CachedUserId();
               const std::shared_ptr<CGroupInfo> before = own ? RememberJoining(req->GroupId, req->GUExtInfo) : nullptr,
               (void)0, if (own) { RestoreGroup(req->GroupId, before); })
TESSEL_REQUEST(GroupLeave, BuildGroupLeaveReq, CSigGroupLeaveReq, CSigGroupLeaveRsp, OnGroupLeaveRsp,
               (rsp->OperId = req->OperId, rsp->UserId = req->UserId, rsp->GroupId = req->GroupId), (void)0,
               if (req->UserId == CachedUserId()) { Forget(req->GroupId); }, (void)0)
TESSEL_REQUEST(Message, BuildMessage, CSigMessage, CSigMessageAck, OnMessageAck,
               (rsp->SenderId = req->SenderId, rsp->RecverId = req->RecverId, rsp->MsgId = req->MsgId,
                rsp->MsgType = req->MsgType, rsp->SrvType = req->SrvType, rsp->TimeCreat = req->TimeCreat),
               (void)0, (void)0, (void)0)
TESSEL_REQUEST(GURoleSet, BuildGURoleSetReq, CSigGURoleSetReq, CSigGURoleSetRsp, OnGURoleSetRsp,
               (rsp->OperId = req->OperId, rsp->UserId = req->UserId, rsp->GroupId = req->GroupId,
                rsp->RoleLevel = req->RoleLevel),
               (void)0, (void)0, (void)0)
TESSEL_REQUEST(GUserInfo, BuildGUserInfoReq, CSigGUserInfoReq, CSigGUserInfoRsp, OnGUserInfoRsp,
               (rsp->OperId = req->OperId, rsp->UserId = req->UserId, rsp->GroupId = req->GroupId), (void)0, (void)0, (void)0)
TESSEL_REQUEST(GUserList, BuildGUserListReq, CSigGUserListReq, CSigGUserListRsp, OnGUserListRsp,
               (rsp->OperId = req->OperId, rsp->GroupId = req->GroupId, rsp->PerCount = req->PerCount), (void)0, (void)0, (void)0)
TESSEL_REQUEST(GUserSearch, BuildGUserSearchReq, CSigGUserSearchReq, CSigGUserSearchRsp, OnGUserSearchRsp,
               (rsp->OperId = req->OperId, rsp->GroupId = req->GroupId, rsp->UNameKey = req->UNameKey,
                rsp->PerCount = req->PerCount),
               (void)0, (void)0, (void)0)
TESSEL_REQUEST(GStreamList, BuildGStreamListReq, CSigGStreamListReq, CSigGStreamListRsp, OnGStreamListRsp,
               (rsp->OperId = req->OperId, rsp->GroupId = req->GroupId, rsp->PerCount = req->PerCount), (void)0, (void)0, (void)0)
TESSEL_REQUEST(LUserInfo, BuildLUserInfoReq, CSigLUserInfoReq, CSigLUserInfoRsp, OnLUserInfoRsp,
               (rsp->OperId = req->OperId, rsp->UserId = req->UserId), (void)0, (void)0, (void)0)
TESSEL_REQUEST(LUserList, BuildLUserListReq, CSigLUserListReq, CSigLUserListRsp, OnLUserListRsp,
               (rsp->OperId = req->OperId, rsp->PerCount = req->PerCount), (void)0, (void)0, (void)0)
TESSEL_REQUEST(LUserSearch, BuildLUserSearchReq, CSigLUserSearchReq, CSigLUserSearchRsp, OnLUserSearchRsp,
               (rsp->OperId = req->OperId, rsp->UNameKey = req->UNameKey, rsp->PerCount = req->PerCount), (void)0, (void)0, (void)0)
TESSEL_REQUEST(MsgDelete, BuildMsgDeleteReq, CSigMsgDeleteReq, CSigMsgDeleteRsp, OnMsgDeleteRsp,
               (rsp->ReqId = req->ReqId, rsp->OperId = req->OperId), (void)0, (void)0, (void)0)
TESSEL_REQUEST(MsgObtain, BuildMsgObtainReq, CSigMsgObtainReq, CSigMsgObtainRsp, OnMsgObtainRsp,
               (rsp->ReqId = req->ReqId, rsp->OperId = req->OperId, rsp->PerCount = req->PerCount), (void)0, (void)0, (void)0)

#undef TESSEL_REQUEST
