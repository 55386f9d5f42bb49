#pragma once
// The dispatcher's owner: one slot per command the server acts on. Every
// slot returns a negative value for failure.
#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetPkgIdx.h"
#include "server/CSPExt.h"
#include "sig/CSigRecords.h"

class CSPkgProcCb {
public:
    virtual ~CSPkgProcCb() = default;

    virtual int OnLoginReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLoginReq>& req) = 0;
    virtual int OnLogoutReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLogoutReq>& req) = 0;
    virtual int OnGroupJoinReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupJoinReq>& req) = 0;
    virtual int OnGroupLeaveReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupLeaveReq>& req) = 0;
    virtual int OnGURoleSetReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGURoleSetReq>& req) = 0;
    virtual int OnLUserInfoReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLUserInfoReq>& req) = 0;
    virtual int OnLUserListReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLUserListReq>& req) = 0;
    virtual int OnLUserSearchReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLUserSearchReq>& req) = 0;
    virtual int OnGUserInfoReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGUserInfoReq>& req) = 0;
    virtual int OnGUserListReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGUserListReq>& req) = 0;
    virtual int OnGUserSearchReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGUserSearchReq>& req) = 0;
    virtual int OnGStreamListReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGStreamListReq>& req) = 0;
    virtual int OnLoginNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLoginNty>& nty,
                           std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int OnLogoutNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLogoutNty>& nty,
                            std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int OnGroupJoinNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupJoinNty>& nty,
                               std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int OnGroupLeaveNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupLeaveNty>& nty,
                                std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int OnMessage(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigMessage>& msg,
                          std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int OnMsgDeleteReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigMsgDeleteReq>& req) = 0;
    virtual int OnMsgObtainReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigMsgObtainReq>& req) = 0;
};
