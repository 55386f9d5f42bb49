#pragma once
// The payload of a work node: each kind of node fills only the fields it
// needs; the others stay empty.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/CZDataBuf.h"
#include "sig/CSigRecords.h"
#include "user/CSUConn.h"
#include "user/CSUInfo.h"
#include "user/CSUser.h"

class CSWNodeData
{
public:
    CSWNodeData() = default;
    virtual ~CSWNodeData() = default;

    std::string UserId;
    std::string GroupId;
    uint64_t ConnId = 0;
    CSUConnMap GroupConns;
    CSUserPtr User;
    CSUConnPtr UConn;
    CSUInfoPtr UInfo;
    std::shared_ptr<CZDataBuf> Packet;
    std::shared_ptr<CSigMessage> Message;
    std::shared_ptr<CSigLoginReq> LoginReq;
    std::shared_ptr<CSigLogoutReq> LogoutReq;
    std::shared_ptr<CSigGroupJoinReq> GroupJoinReq;
    std::shared_ptr<CSigGroupLeaveReq> GroupLeaveReq;
    std::shared_ptr<CSigLUserInfoReq> LUserInfoReq;
    std::shared_ptr<CSigLUserListReq> LUserListReq;
    std::shared_ptr<CSigLUserSearchReq> LUserSearchReq;
    std::shared_ptr<CSigGUserInfoReq> GUserInfoReq;
    std::shared_ptr<CSigGUserListReq> GUserListReq;
    std::shared_ptr<CSigGUserSearchReq> GUserSearchReq;
    std::shared_ptr<CSigGStreamListReq> GStreamListReq;
    std::shared_ptr<CSigMsgDeleteReq> MsgDeleteReq;
    std::shared_ptr<CSigMsgObtainReq> MsgObtainReq;
    std::shared_ptr<CSigLoginNty> LoginNty;
    std::shared_ptr<CSigLogoutNty> LogoutNty;
    std::shared_ptr<CSigGroupJoinNty> GroupJoinNty;
    std::shared_ptr<CSigGroupLeaveNty> GroupLeaveNty;
};
