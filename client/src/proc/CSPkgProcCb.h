#pragma once

#include <memory>

#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "sig/CSigRecords.h"

// Receives every record the client dispatcher decodes. 0 handled, -1 refused.
class CSPkgProcCb {
public:
  virtual ~CSPkgProcCb() = default;

#define TESSEL_PROC_SLOT(Name, Rec) \
  virtual int Name(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<Rec>& rec) = 0;

  TESSEL_PROC_SLOT(ProcLoginRsp, CSigLoginRsp)
  TESSEL_PROC_SLOT(ProcLogoutRsp, CSigLogoutRsp)
  TESSEL_PROC_SLOT(ProcGroupJoinRsp, CSigGroupJoinRsp)
  TESSEL_PROC_SLOT(ProcGroupLeaveRsp, CSigGroupLeaveRsp)
  TESSEL_PROC_SLOT(ProcGURoleSetRsp, CSigGURoleSetRsp)
  TESSEL_PROC_SLOT(ProcLUserInfoRsp, CSigLUserInfoRsp)
  TESSEL_PROC_SLOT(ProcLUserListRsp, CSigLUserListRsp)
  TESSEL_PROC_SLOT(ProcLUserSearchRsp, CSigLUserSearchRsp)
  TESSEL_PROC_SLOT(ProcGUserInfoRsp, CSigGUserInfoRsp)
  TESSEL_PROC_SLOT(ProcGUserListRsp, CSigGUserListRsp)
  TESSEL_PROC_SLOT(ProcGUserSearchRsp, CSigGUserSearchRsp)
  TESSEL_PROC_SLOT(ProcGStreamListRsp, CSigGStreamListRsp)
  TESSEL_PROC_SLOT(ProcLoginNty, CSigLoginNty)
  TESSEL_PROC_SLOT(ProcLogoutNty, CSigLogoutNty)
  TESSEL_PROC_SLOT(ProcGroupJoinNty, CSigGroupJoinNty)
  TESSEL_PROC_SLOT(ProcGroupLeaveNty, CSigGroupLeaveNty)
  TESSEL_PROC_SLOT(ProcMessage, CSigMessage)
  TESSEL_PROC_SLOT(ProcMessageAck, CSigMessageAck)
  TESSEL_PROC_SLOT(ProcMsgDeleteRsp, CSigMsgDeleteRsp)
  TESSEL_PROC_SLOT(ProcMsgObtainRsp, CSigMsgObtainRsp)
#undef TESSEL_PROC_SLOT
};
