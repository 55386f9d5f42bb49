#pragma once

#include <memory>

#include "CLoginInfo.h"
#include "CTesselCb.h"
#include "CTesselConf.h"
#include "TesselExport.h"
#include "net/CAddr.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetSendRule.h"
#include "sig/CSigRecords.h"

// The signalling client. Order of use: SetCallback, Init, Start, Login,
// requests, Logout, Stop, Uninit, destroy. Every request returns 0 when the
// packet was handed to the transport or queued, -1 when it failed locally
// (after the failure was reported to the matching callback as an answer
// whose Code and EMsg carry the local code and text).
class TESSEL_EXPORT CTessel {
public:
  CTessel();
  CTessel(const CTessel& other);
  CTessel& operator=(const CTessel& other);
  virtual ~CTessel();

  virtual int Init(const CTesselConf& conf) = 0;
  virtual int Uninit() = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual void SetCallback(CTesselCb* cb) = 0;
  // 1 LoginDone, 2 LoginWait, 3 LogoutDone, 4 LogoutWait; untouched before Init.
  virtual void GetLoginState(int& state) = 0;

  virtual int Login(CNetPkgIdx& idx, const CLoginInfo& user, const CAddr& server,
                    std::shared_ptr<CSigLoginReq>& req, std::shared_ptr<CNetSendRule>& rule, bool direct) = 0;
  virtual int Login(CNetPkgIdx& idx, const CLoginInfo& user, const CAddr& server, const CSigLoginReq& req,
                    const CNetSendRule& rule, bool direct) = 0;
  virtual int Logout(CNetPkgIdx& idx, std::shared_ptr<CSigLogoutReq>& req, std::shared_ptr<CNetSendRule>& rule,
                     bool direct) = 0;
  virtual int Logout(CNetPkgIdx& idx, const CSigLogoutReq& req, const CNetSendRule& rule, bool direct) = 0;

#define TESSEL_REQUEST_PAIR(Name, Req)                                                                     \
  virtual int Name(CNetPkgIdx& idx, std::shared_ptr<Req>& req, std::shared_ptr<CNetSendRule>& rule,       \
                   bool direct) = 0;                                                                       \
  virtual int Name(CNetPkgIdx& idx, const Req& req, const CNetSendRule& rule, bool direct) = 0;

  TESSEL_REQUEST_PAIR(GroupJoin, CSigGroupJoinReq)
  TESSEL_REQUEST_PAIR(GroupLeave, CSigGroupLeaveReq)
  TESSEL_REQUEST_PAIR(Message, CSigMessage)
  TESSEL_REQUEST_PAIR(GURoleSet, CSigGURoleSetReq)
  TESSEL_REQUEST_PAIR(GUserInfo, CSigGUserInfoReq)
  TESSEL_REQUEST_PAIR(GUserList, CSigGUserListReq)
  TESSEL_REQUEST_PAIR(GUserSearch, CSigGUserSearchReq)
  TESSEL_REQUEST_PAIR(GStreamList, CSigGStreamListReq)
  TESSEL_REQUEST_PAIR(LUserInfo, CSigLUserInfoReq)
  TESSEL_REQUEST_PAIR(LUserList, CSigLUserListReq)
  TESSEL_REQUEST_PAIR(LUserSearch, CSigLUserSearchReq)
  TESSEL_REQUEST_PAIR(MsgDelete, CSigMsgDeleteReq)
  TESSEL_REQUEST_PAIR(MsgObtain, CSigMsgObtainReq)
#undef TESSEL_REQUEST_PAIR
};
