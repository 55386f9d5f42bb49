#pragma once

#include <memory>

#include "TesselExport.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetResult.h"
#include "sig/CSigRecords.h"

struct CNetCacheNode;

// Implemented by the host: answers, notices, messages and connection events.
// Callbacks arrive on the client's threads (receive, timers, re-join) or, for
// a request that fails locally, on the calling thread before it returns -1.
class TESSEL_EXPORT CTesselCb {
public:
  CTesselCb();
  CTesselCb(const CTesselCb& other);
  CTesselCb& operator=(const CTesselCb& other);
  virtual ~CTesselCb();

  // attempt: number of the automatic re-login attempt, 0 for none.
  virtual void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& rsp, CNetPkgIdx& idx, int attempt) = 0;
  virtual void OnLoginNty(std::shared_ptr<CSigLoginNty>& nty, CNetPkgIdx& idx) = 0;
  virtual void OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnLogoutNty(std::shared_ptr<CSigLogoutNty>& nty, CNetPkgIdx& idx) = 0;
  virtual void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnGroupJoinNty(std::shared_ptr<CSigGroupJoinNty>& nty, CNetPkgIdx& idx) = 0;
  virtual void OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnGroupLeaveNty(std::shared_ptr<CSigGroupLeaveNty>& nty, CNetPkgIdx& idx) = 0;
  virtual void OnGURoleSetRsp(std::shared_ptr<CSigGURoleSetRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnGUserInfoRsp(std::shared_ptr<CSigGUserInfoRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnGUserListRsp(std::shared_ptr<CSigGUserListRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnGUserSearchRsp(std::shared_ptr<CSigGUserSearchRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnGStreamListRsp(std::shared_ptr<CSigGStreamListRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnLUserInfoRsp(std::shared_ptr<CSigLUserInfoRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnLUserListRsp(std::shared_ptr<CSigLUserListRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnLUserSearchRsp(std::shared_ptr<CSigLUserSearchRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnMsgDeleteRsp(std::shared_ptr<CSigMsgDeleteRsp>& rsp, CNetPkgIdx& idx) = 0;
  virtual void OnMsgObtainRsp(std::shared_ptr<CSigMsgObtainRsp>& rsp, CNetPkgIdx& idx) = 0;
  // An automatic re-login attempt starts; attempt counts from 1.
  virtual void OnReconnect(int attempt) = 0;
  // The connection failed, was lost or timed out.
  virtual void OnDisconnect(CNetResult& result) = 0;
  // A queued packet was sent (code 0) or could not be sent (code 10).
  virtual void OnSendResult(CNetResult& result, CNetCacheNode& node) = 0;
  virtual void OnMessage(std::shared_ptr<CSigMessage>& msg, CNetPkgIdx& idx) = 0;
  virtual void OnMessageAck(std::shared_ptr<CSigMessageAck>& ack, CNetPkgIdx& idx) = 0;
};
