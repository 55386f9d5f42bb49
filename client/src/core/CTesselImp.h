#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "CLoginInfo.h"
#include "CTessel.h"
#include "CTesselCb.h"
#include "CTesselConf.h"
#include "join/CSGJoinMgrCb.h"
#include "net/CNetCacheCb.h"
#include "net/CNetClientCb.h"
#include "proc/CSPkgProcCb.h"
#include "state/CTqLogStateCb.h"

class CNetCache;
class CNetClient;
class CPoTimer;
class CSGJoinMgr;
class CSPkgProc;
class CTaskThread;
class CTqLogState;

// The one implementation of CTessel: owns every component, runs the request
// path, the login flows and the automatic re-login.
//
// Locks: the client lock (m_mutex) is held by Login and Logout for their
// locked part and by every login-state change; no host callback runs under
// it. A connection loss is handed to a worker thread, so a transport that
// reports it from inside Login or Logout (on the very thread holding the
// client lock) never waits for that lock.
class CTesselImp : public CTessel,
                   public CNetCacheCb,
                   public CNetClientCb,
                   public CTqLogStateCb,
                   public CSPkgProcCb,
                   public CSGJoinMgrCb {
public:
  CTesselImp();
  ~CTesselImp() override;

  int Init(const CTesselConf& conf) override;
  int Uninit() override;
  int Start() override;
  int Stop() override;
  void SetCallback(CTesselCb* cb) override;
  void GetLoginState(int& state) override;

  int Login(CNetPkgIdx& idx, const CLoginInfo& user, const CAddr& server, std::shared_ptr<CSigLoginReq>& req,
            std::shared_ptr<CNetSendRule>& rule, bool direct) override;
  int Login(CNetPkgIdx& idx, const CLoginInfo& user, const CAddr& server, const CSigLoginReq& req,
            const CNetSendRule& rule, bool direct) override;
  int Logout(CNetPkgIdx& idx, std::shared_ptr<CSigLogoutReq>& req, std::shared_ptr<CNetSendRule>& rule,
             bool direct) override;
  int Logout(CNetPkgIdx& idx, const CSigLogoutReq& req, const CNetSendRule& rule, bool direct) override;

#define TESSEL_IMP_PAIR(Name, Req)                                                                     \
  int Name(CNetPkgIdx& idx, std::shared_ptr<Req>& req, std::shared_ptr<CNetSendRule>& rule, bool direct) \
      override;                                                                                        \
  int Name(CNetPkgIdx& idx, const Req& req, const CNetSendRule& rule, bool direct) override;

  TESSEL_IMP_PAIR(GroupJoin, CSigGroupJoinReq)
  TESSEL_IMP_PAIR(GroupLeave, CSigGroupLeaveReq)
  TESSEL_IMP_PAIR(Message, CSigMessage)
  TESSEL_IMP_PAIR(GURoleSet, CSigGURoleSetReq)
  TESSEL_IMP_PAIR(GUserInfo, CSigGUserInfoReq)
  TESSEL_IMP_PAIR(GUserList, CSigGUserListReq)
  TESSEL_IMP_PAIR(GUserSearch, CSigGUserSearchReq)
  TESSEL_IMP_PAIR(GStreamList, CSigGStreamListReq)
  TESSEL_IMP_PAIR(LUserInfo, CSigLUserInfoReq)
  TESSEL_IMP_PAIR(LUserList, CSigLUserListReq)
  TESSEL_IMP_PAIR(LUserSearch, CSigLUserSearchReq)
  TESSEL_IMP_PAIR(MsgDelete, CSigMsgDeleteReq)
  TESSEL_IMP_PAIR(MsgObtain, CSigMsgObtainReq)
#undef TESSEL_IMP_PAIR

  // CNetCacheCb
  int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override;
  void OnSendResult(CNetCacheNode* node, CNetResult& result) override;
  // CNetClientCb
  int OnNetRecv(CNetConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
  int OnNetDisconnect(CNetConn* conn, CNetResult& result) override;
  // CTqLogStateCb
  void OnLoginWaitTimeout(CNetPkgIdx& idx) override;
  void OnLogoutWaitTimeout(CNetPkgIdx& idx) override;
  // CSGJoinMgrCb
  void OnRejoinBegin(CSGJoinMgr* mgr) override;
  void OnRejoinEnd(CSGJoinMgr* mgr) override;
  void RejoinGroup(CSGJoinMgr* mgr, std::shared_ptr<CGroupInfo>& group) override;
  // CSPkgProcCb
#define TESSEL_IMP_SLOT(Name, Rec) \
  int Name(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<Rec>& rec) override;
  TESSEL_IMP_SLOT(ProcLoginRsp, CSigLoginRsp)
  TESSEL_IMP_SLOT(ProcLogoutRsp, CSigLogoutRsp)
  TESSEL_IMP_SLOT(ProcGroupJoinRsp, CSigGroupJoinRsp)
  TESSEL_IMP_SLOT(ProcGroupLeaveRsp, CSigGroupLeaveRsp)
  TESSEL_IMP_SLOT(ProcGURoleSetRsp, CSigGURoleSetRsp)
  TESSEL_IMP_SLOT(ProcLUserInfoRsp, CSigLUserInfoRsp)
  TESSEL_IMP_SLOT(ProcLUserListRsp, CSigLUserListRsp)
  TESSEL_IMP_SLOT(ProcLUserSearchRsp, CSigLUserSearchRsp)
  TESSEL_IMP_SLOT(ProcGUserInfoRsp, CSigGUserInfoRsp)
  TESSEL_IMP_SLOT(ProcGUserListRsp, CSigGUserListRsp)
  TESSEL_IMP_SLOT(ProcGUserSearchRsp, CSigGUserSearchRsp)
  TESSEL_IMP_SLOT(ProcGStreamListRsp, CSigGStreamListRsp)
  TESSEL_IMP_SLOT(ProcLoginNty, CSigLoginNty)
  TESSEL_IMP_SLOT(ProcLogoutNty, CSigLogoutNty)
  TESSEL_IMP_SLOT(ProcGroupJoinNty, CSigGroupJoinNty)
  TESSEL_IMP_SLOT(ProcGroupLeaveNty, CSigGroupLeaveNty)
  TESSEL_IMP_SLOT(ProcMessage, CSigMessage)
  TESSEL_IMP_SLOT(ProcMessageAck, CSigMessageAck)
  TESSEL_IMP_SLOT(ProcMsgDeleteRsp, CSigMsgDeleteRsp)
  TESSEL_IMP_SLOT(ProcMsgObtainRsp, CSigMsgObtainRsp)
#undef TESSEL_IMP_SLOT

  // Test support: the configuration in force and the remembered groups.
  const CTesselConf& GetConf() const { return m_conf; }
  std::shared_ptr<CSGJoinMgr> GetJoinMgr() { return m_joinMgr; }
  std::string GetCachedLoginId();

private:
  using BuildFn = std::function<int(CNetPkgIdx&, std::shared_ptr<CZDataBuf>&)>;

  // Request path steps 1 to 4: 0, or the failure code with its text.
  int RunRequest(const char* op, CNetPkgIdx& idx, const std::shared_ptr<CNetSendRule>& rule, bool direct,
                 const BuildFn& build, std::string& text);
  // Sends directly or queues; negative on failure.
  int SendPacket(const CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, const std::shared_ptr<CNetSendRule>& rule,
                 bool direct);
  // Login's and Logout's locked parts. A failure fills code and text.
  int LoginLocked(CNetPkgIdx& idx, const CLoginInfo& user, const CAddr& server,
                  std::shared_ptr<CSigLoginReq>& req, const std::shared_ptr<CNetSendRule>& rule, bool direct,
                  int& code, std::string& text);
  int LogoutLocked(CNetPkgIdx& idx, std::shared_ptr<CSigLogoutReq>& req, const std::shared_ptr<CNetSendRule>& rule,
                   bool direct, int& code, std::string& text);
  void NotifyLoginRsp(std::shared_ptr<CSigLoginRsp>& rsp, CNetPkgIdx& idx);
  void HandleLoss(CNetResult result, uint64_t epoch);
  void ReconnectTick();
  void ReLogin();
  void StartReconnect();
  void StopReconnect();
  bool IsExhausted() const;
  // With the client lock held: LogoutDone, link closed, login id cleared,
  // and (when forget) groups and queued packets dropped.
  void EndLoginLocked(bool forget);
  std::string CachedUserId();
  void SetCachedLoginId(const std::string& loginId);
  void Remember(const std::string& groupId, const std::string& extInfo, bool confirmed);
  // Remembers a join about to be sent as unconfirmed; returns a copy of the
  // record held before (none when there was none).
  std::shared_ptr<CGroupInfo> RememberJoining(const std::string& groupId, const std::string& extInfo);
  // Puts back the record held before a join the transport did not take.
  void RestoreGroup(const std::string& groupId, const std::shared_ptr<CGroupInfo>& before);
  void Forget(const std::string& groupId);
  CTesselCb* Cb() const { return m_cb.load(); }

  std::atomic<CTesselCb*> m_cb{nullptr};
  CTesselConf m_conf;
  std::mutex m_userMutex;  // guards m_user and m_server
  CLoginInfo m_user;
  CAddr m_server;
  std::atomic<bool> m_reloginActive{false};
  std::atomic<uint32_t> m_reconnectCount{0};
  std::shared_ptr<CPoTimer> m_reconnectTimer;
  std::shared_ptr<CNetCache> m_cache;
  std::shared_ptr<CNetClient> m_net;
  std::shared_ptr<CSPkgProc> m_proc;
  std::shared_ptr<CSGJoinMgr> m_joinMgr;
  std::shared_ptr<CTqLogState> m_logState;
  std::shared_ptr<CTaskThread> m_lossWorker;
  std::mutex m_mutex;
};
