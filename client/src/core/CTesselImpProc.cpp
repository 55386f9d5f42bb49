// What CTesselImp does with every record the dispatcher decodes.
#include "core/CTesselImp.h"

#include "join/CSGJoinMgr.h"
#include "net/CNetCache.h"
#include "net/CNetClient.h"
#include "state/CTqLogState.h"
#include "state/ELogState.h"

int CTesselImp::ProcLoginRsp(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigLoginRsp>& rec) {
  if (!conn || !rec || !m_logState || !m_net) {
    return -1;
  }
  if (rec->UserId != CachedUserId()) {
    return -1;
  }
  bool loggedIn = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the answer to the login request in flight completes it: one
    // that echoes another identity (an earlier attempt's, a stray one)
    // changes nothing and reaches nobody.
    if (!m_logState->IsAwaited(idx)) {
      return 0;
    }
    SetCachedLoginId(rec->LoginId);
    m_logState->StopLoginWait();
    if (!m_logState->IsState(ELogState_LoginWait)) {
      return 0;
    }
    if (rec->Code == 0) {
      m_logState->SetState(ELogState_LoginDone);
      loggedIn = true;
    } else {
      m_logState->SetState(ELogState_LogoutDone);
      m_net->Disconnect();
      SetCachedLoginId("");
    }
  }
  if (loggedIn && m_joinMgr) {
    m_joinMgr->StartRejoin();
  }
  NotifyLoginRsp(rec, idx);
  return 0;
}

int CTesselImp::ProcLogoutRsp(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                              std::shared_ptr<CSigLogoutRsp>& rec) {
  if (!conn || !rec || !m_logState || !m_net) {
    return -1;
  }
  if (rec->UserId != CachedUserId()) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logState->StopLogoutWait();
    if (!m_logState->IsState(ELogState_LogoutWait)) {
      return 0;
    }
    EndLoginLocked(true);
  }
  if (CTesselCb* cb = Cb()) {
    cb->OnLogoutRsp(rec, idx);
  }
  return 0;
}

int CTesselImp::ProcGroupJoinRsp(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                 std::shared_ptr<CSigGroupJoinRsp>& rec) {
  if (!conn || !rec || rec->UserId != CachedUserId()) {
    return -1;
  }
  Remember(rec->GroupId, std::string(), true);
  if (CTesselCb* cb = Cb()) {
    cb->OnGroupJoinRsp(rec, idx);
  }
  return 0;
}

int CTesselImp::ProcGroupLeaveRsp(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                  std::shared_ptr<CSigGroupLeaveRsp>& rec) {
  if (!conn || !rec || rec->UserId != CachedUserId()) {
    return -1;
  }
  Forget(rec->GroupId);
  if (CTesselCb* cb = Cb()) {
    cb->OnGroupLeaveRsp(rec, idx);
  }
  return 0;
}

// Query answers: dropped unless they name the logged-in user as operator.
#define TESSEL_OPER_ANSWER(Slot, Rec, CbSlot)                                                          \
  int CTesselImp::Slot(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<Rec>& rec) { \
    if (!conn || !rec || rec->OperId != CachedUserId()) {                                              \
      return -1;                                                                                       \
    }                                                                                                  \
    if (CTesselCb* cb = Cb()) {                                                                        \
      cb->CbSlot(rec, idx);                                                                            \
    }                                                                                                  \
    return 0;                                                                                          \
  }

TESSEL_OPER_ANSWER(ProcGURoleSetRsp, CSigGURoleSetRsp, OnGURoleSetRsp)
TESSEL_OPER_ANSWER(ProcLUserInfoRsp, CSigLUserInfoRsp, OnLUserInfoRsp)
TESSEL_OPER_ANSWER(ProcLUserListRsp, CSigLUserListRsp, OnLUserListRsp)
TESSEL_OPER_ANSWER(ProcLUserSearchRsp, CSigLUserSearchRsp, OnLUserSearchRsp)
TESSEL_OPER_ANSWER(ProcGUserInfoRsp, CSigGUserInfoRsp, OnGUserInfoRsp)
TESSEL_OPER_ANSWER(ProcGUserListRsp, CSigGUserListRsp, OnGUserListRsp)
TESSEL_OPER_ANSWER(ProcGUserSearchRsp, CSigGUserSearchRsp, OnGUserSearchRsp)
TESSEL_OPER_ANSWER(ProcGStreamListRsp, CSigGStreamListRsp, OnGStreamListRsp)
TESSEL_OPER_ANSWER(ProcMsgDeleteRsp, CSigMsgDeleteRsp, OnMsgDeleteRsp)
TESSEL_OPER_ANSWER(ProcMsgObtainRsp, CSigMsgObtainRsp, OnMsgObtainRsp)
#undef TESSEL_OPER_ANSWER

int CTesselImp::ProcLoginNty(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigLoginNty>& rec) {
  if (!conn || !rec) {
    return -1;
  }
  const std::string ours = GetCachedLoginId();
  if (!m_conf.MultiLogin && !ours.empty() && ours != rec->LoginId) {
    // Another login of this user replaced ours.
    StopReconnect();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_logState && m_net) {
      EndLoginLocked(true);
    }
  }
  if (CTesselCb* cb = Cb()) {
    cb->OnLoginNty(rec, idx);
  }
  return 0;
}

int CTesselImp::ProcLogoutNty(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                              std::shared_ptr<CSigLogoutNty>& rec) {
  if (!conn || !rec) {
    return -1;
  }
  if (CTesselCb* cb = Cb()) {
    cb->OnLogoutNty(rec, idx);
  }
  return 0;
}

int CTesselImp::ProcGroupJoinNty(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                 std::shared_ptr<CSigGroupJoinNty>& rec) {
  if (!conn || !rec) {
    return -1;
  }
  if (rec->UserId == CachedUserId()) {
    Remember(rec->GroupId, rec->GUExtInfo, true);
  }
  if (CTesselCb* cb = Cb()) {
    cb->OnGroupJoinNty(rec, idx);
  }
  return 0;
}

int CTesselImp::ProcGroupLeaveNty(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                  std::shared_ptr<CSigGroupLeaveNty>& rec) {
  if (!conn || !rec) {
    return -1;
  }
  if (rec->UserId == CachedUserId()) {
    Forget(rec->GroupId);
  }
  if (CTesselCb* cb = Cb()) {
    cb->OnGroupLeaveNty(rec, idx);
  }
  return 0;
}

int CTesselImp::ProcMessage(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigMessage>& rec) {
  if (!conn || !rec) {
    return -1;
  }
  if (CTesselCb* cb = Cb()) {
    cb->OnMessage(rec, idx);
  }
  return 0;
}

int CTesselImp::ProcMessageAck(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CSigMessageAck>& rec) {
  if (!conn || !rec) {
    return -1;
  }
  if (CTesselCb* cb = Cb()) {
    cb->OnMessageAck(rec, idx);
  }
  return 0;
}
