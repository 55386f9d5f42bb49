#include "core/CTesselImp.h"

#include "base/CPoTimer.h"
#include "base/CTaskThread.h"
#include "base/ZTime.h"
#include "join/CSGJoinMgr.h"
#include "net/CNetCache.h"
#include "net/CNetClient.h"
#include "proc/CSPkgProc.h"
#include "sig/CSigPkg.h"
#include "state/CTqConfig.h"
#include "state/CTqLogState.h"
#include "state/ELogState.h"

CTesselImp::CTesselImp() = default;

CTesselImp::~CTesselImp() { Uninit(); }

int CTesselImp::Init(const CTesselConf& conf) {
  if (m_net || m_cache || m_logState) {
    Uninit();  // running components are never replaced under their threads
  }
  m_conf = conf;
  const uint32_t minPeriod = static_cast<uint32_t>(CTqConfig::GetInstance()->LoginWaitMsec);
  if (m_conf.ReconnectMsec < minPeriod) {
    m_conf.ReconnectMsec = minPeriod;
  }
  m_reloginActive = false;
  m_reconnectCount = 0;

  m_logState = std::make_shared<CTqLogState>(this);
  m_proc = std::make_shared<CSPkgProc>(this);
  m_joinMgr = std::make_shared<CSGJoinMgr>(this);
  m_lossWorker = std::make_shared<CTaskThread>();
  if (m_lossWorker->Start() < 0) {
    return -1;
  }

  CNetCacheConf cacheConf;
  cacheConf.BIdleKeepalive = false;
  cacheConf.BRecvThread = false;
  cacheConf.BSendQueue = true;
  cacheConf.BRuleMap = false;
  cacheConf.BSendAck = false;
  cacheConf.BDropRepeat = false;
  cacheConf.BSendThread = false;
  m_cache = std::make_shared<CNetCache>(this, cacheConf);
  int ret = m_cache->Init();
  if (ret < 0) {
    return ret;
  }

  m_net = std::make_shared<CNetClient>(this, CNetClientConf::From(m_conf));
  ret = m_net->Init();
  if (ret < 0) {
    return ret;
  }

  m_reconnectTimer = std::make_shared<CPoTimer>(0, m_conf.ReconnectMsec, false);
  if (m_reconnectTimer->Start([this] { ReconnectTick(); }) < 0) {
    return -1;
  }
  return ret;
}

int CTesselImp::Uninit() {
  // Every thread that could call into a component ends before any component
  // is released.
  if (m_reconnectTimer) {
    m_reconnectTimer->Disable();
    m_reconnectTimer->Stop();
  }
  m_reloginActive = false;
  if (m_net) {
    m_net->Stop();
  }
  if (m_cache) {
    m_cache->Stop();
  }
  if (m_joinMgr) {
    m_joinMgr->StopRejoin();
  }
  if (m_logState) {
    m_logState->Shutdown();
  }
  if (m_lossWorker) {
    m_lossWorker->Stop();
  }
  if (m_net) {
    m_net->Uninit();
  }
  if (m_cache) {
    m_cache->Reset();
  }
  m_reconnectTimer.reset();
  m_net.reset();
  m_cache.reset();
  m_joinMgr.reset();
  m_lossWorker.reset();
  m_proc.reset();
  m_logState.reset();
  m_reconnectCount = 0;
  return 0;
}

int CTesselImp::Start() {
  if (m_net) {
    const int ret = m_net->Start();
    if (ret < 0) {
      return ret;
    }
  }
  return m_cache ? m_cache->Start() : 0;
}

int CTesselImp::Stop() {
  if (m_cache) {
    m_cache->Stop();
  }
  if (m_net) {
    m_net->Stop();
  }
  return 0;
}

void CTesselImp::SetCallback(CTesselCb* cb) { m_cb = cb; }

void CTesselImp::GetLoginState(int& state) {
  if (m_logState) {
    state = m_logState->GetState();
  }
}

std::string CTesselImp::CachedUserId() {
  std::lock_guard<std::mutex> lock(m_userMutex);
  return m_user.UserId;
}

std::string CTesselImp::GetCachedLoginId() {
  std::lock_guard<std::mutex> lock(m_userMutex);
  return m_user.LoginId;
}

void CTesselImp::SetCachedLoginId(const std::string& loginId) {
  std::lock_guard<std::mutex> lock(m_userMutex);
  m_user.LoginId = loginId;
}

void CTesselImp::Remember(const std::string& groupId, const std::string& extInfo, bool confirmed) {
  if (!m_joinMgr) {
    return;
  }
  auto group = std::make_shared<CGroupInfo>();
  group->GroupId = groupId;
  group->GUExtInfo = extInfo;
  group->Confirmed = confirmed;
  m_joinMgr->Add(group);
}

std::shared_ptr<CGroupInfo> CTesselImp::RememberJoining(const std::string& groupId, const std::string& extInfo) {
  if (!m_joinMgr) {
    return nullptr;
  }
  std::shared_ptr<CGroupInfo> before = m_joinMgr->Find(groupId);
  Remember(groupId, extInfo, false);
  return before;
}

void CTesselImp::RestoreGroup(const std::string& groupId, const std::shared_ptr<CGroupInfo>& before) {
  if (!m_joinMgr) {
    return;
  }
  m_joinMgr->Remove(groupId);
  if (before) {
    m_joinMgr->Add(before);
  }
}

void CTesselImp::Forget(const std::string& groupId) {
  if (m_joinMgr) {
    m_joinMgr->Remove(groupId);
  }
}

void CTesselImp::EndLoginLocked(bool forget) {
  m_logState->SetState(ELogState_LogoutDone);
  m_net->Disconnect();
  SetCachedLoginId("");
  if (forget) {
    if (m_joinMgr) {
      m_joinMgr->Clear();
    }
    m_cache->Clear();
  }
}

// ---- packet cache and connection callbacks ----

int CTesselImp::OnRecvPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) {
  return m_proc ? m_proc->Process(conn, pkg) : -1;
}

void CTesselImp::OnSendResult(CNetCacheNode* node, CNetResult& result) {
  CTesselCb* cb = Cb();
  if (cb != nullptr && node != nullptr) {
    cb->OnSendResult(result, *node);
  }
}

int CTesselImp::OnNetRecv(CNetConn*, std::shared_ptr<CZDataBuf>& buf) {
  if (!m_cache || !m_net) {
    return -1;
  }
  // A framing error leaves a stream that cannot be cut again: failing the
  // receive closes the connection (and reports the loss).
  return m_cache->RecvData(m_net, buf);
}

int CTesselImp::OnNetDisconnect(CNetConn*, CNetResult& result) {
  if (m_cache) {
    m_cache->Pause();
  }
  if (!m_lossWorker || !m_net) {
    return 0;
  }
  const uint64_t epoch = m_net->LinkEpoch();
  CNetResult copy = result;
  m_lossWorker->Post([this, copy, epoch] { HandleLoss(copy, epoch); });
  return 0;
}

void CTesselImp::HandleLoss(CNetResult result, uint64_t epoch) {
  if (CTesselCb* cb = Cb()) {
    cb->OnDisconnect(result);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_logState || !m_net || !m_logState->IsState(ELogState_LoginDone)) {
    return;
  }
  if (m_net->IsConnected() && m_net->LinkEpoch() != epoch) {
    return;  // the loss of a link that has been replaced since
  }
  if (!m_reloginActive && m_conf.ReconnectMax > 0) {
    m_reconnectCount = 0;
    StartReconnect();
  } else {
    EndLoginLocked(true);
  }
}

// ---- automatic re-login ----

bool CTesselImp::IsExhausted() const {
  return m_conf.ReconnectMax != 0 && m_reconnectCount.load() >= m_conf.ReconnectMax;
}

void CTesselImp::StartReconnect() {
  m_reloginActive = true;
  if (m_reconnectTimer) {
    m_reconnectTimer->Enable();
  }
}

void CTesselImp::StopReconnect() {
  m_reloginActive = false;
  if (m_reconnectTimer) {
    m_reconnectTimer->Disable();
  }
}

void CTesselImp::ReconnectTick() {
  if (m_reloginActive && !IsExhausted()) {
    const uint32_t attempt = ++m_reconnectCount;
    if (CTesselCb* cb = Cb()) {
      cb->OnReconnect(static_cast<int>(attempt));
    }
    ReLogin();
    return;
  }
  StopReconnect();
  if (IsExhausted()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_logState && m_net) {
      EndLoginLocked(true);
    }
  }
  m_reconnectCount = 0;
}

void CTesselImp::ReLogin() {
  CLoginInfo user;
  CAddr server;
  {
    std::lock_guard<std::mutex> lock(m_userMutex);
    user = m_user;
    server = m_server;
  }
  CSigLoginReq req;
  req.UserId = user.UserId;
  req.LoginId = user.LoginId;
  req.UserName = user.UserName;
  req.UserKey = user.UserKey;
  req.UserUUID = user.UserUUID;
  req.UserToken = user.UserToken;
  req.UExtInfo = user.UExtInfo;
  req.DeviceId = user.DeviceId;
  req.DeviceType = user.DeviceType;
  req.TimeLogin = static_cast<uint64_t>(GetTimeMs());
  CNetPkgIdx idx;  // all fields 0
  CNetSendRule rule;
  Login(idx, user, server, req, rule, true);
}

void CTesselImp::NotifyLoginRsp(std::shared_ptr<CSigLoginRsp>& rsp, CNetPkgIdx& idx) {
  const uint32_t attempt = m_reconnectCount.load();
  if (rsp->Code != 0 && (!m_reloginActive || !IsExhausted())) {
    if (CTesselCb* cb = Cb()) {
      cb->OnLoginRsp(rsp, idx, static_cast<int>(attempt));
    }
    return;
  }
  StopReconnect();
  if (rsp->Code != 0 && IsExhausted()) {
    if (m_joinMgr) {
      m_joinMgr->Clear();
    }
    if (m_cache) {
      m_cache->Clear();
    }
  }
  m_reconnectCount = 0;
  if (CTesselCb* cb = Cb()) {
    cb->OnLoginRsp(rsp, idx, static_cast<int>(attempt));
  }
}

// ---- answer waits ----

void CTesselImp::OnLoginWaitTimeout(CNetPkgIdx& idx) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_logState || !m_net || !m_logState->IsLoginExpiryCurrent()) {
      return;  // a new login began meanwhile: it decides from here on
    }
    m_logState->SetState(ELogState_LogoutDone);
    m_net->Disconnect();
    SetCachedLoginId("");
  }
  auto rsp = std::make_shared<CSigLoginRsp>();
  rsp->Code = 6003;
  rsp->EMsg = "Login Res Wait Timeout!";
  NotifyLoginRsp(rsp, idx);
}

void CTesselImp::OnLogoutWaitTimeout(CNetPkgIdx& idx) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_logState || !m_net || !m_logState->IsLogoutExpiryCurrent()) {
      return;
    }
    EndLoginLocked(true);
  }
  if (CTesselCb* cb = Cb()) {
    auto rsp = std::make_shared<CSigLogoutRsp>();
    rsp->Code = 6004;
    rsp->EMsg = "Logout Res Wait Timeout!";
    cb->OnLogoutRsp(rsp, idx);
  }
}

// ---- re-join pass ----

void CTesselImp::OnRejoinBegin(CSGJoinMgr*) {
  if (m_cache) {
    m_cache->Pause();
  }
}

void CTesselImp::OnRejoinEnd(CSGJoinMgr*) {
  if (m_cache) {
    m_cache->Resume();
  }
}

void CTesselImp::RejoinGroup(CSGJoinMgr*, std::shared_ptr<CGroupInfo>& group) {
  if (!group || !group->Confirmed) {
    return;
  }
  CSigGroupJoinReq req;
  req.UserId = CachedUserId();
  req.GroupId = group->GroupId;
  req.GUExtInfo = group->GUExtInfo;
  CNetPkgIdx idx;  // all fields 0
  CNetSendRule rule;
  GroupJoin(idx, req, rule, true);
}
