#pragma once
// What the user engine reports through its owner: group-side events, Redis
// channels, publishing, sends, closes and status nodes. The first argument
// is the caller, except for SendPacket.
#include <cstdint>
#include <memory>
#include <string>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetSendRule.h"
#include "node/CSWNode.h"
#include "user/CSUConn.h"
#include "user/CSUser.h"

class CSUEngine;

class CSUEngineCb
{
public:
    virtual ~CSUEngineCb() = default;

    // The user left the group. leaving, when set, is the connection whose
    // own leave it was, holding the group's data until the group side has
    // served the departure (CSUConn::HoldLeft); the departure releases it.
    virtual void OnGroupUserOut(CSUEngine* src, const std::string& groupId, const std::string& userId,
                                const CSUConnPtr& leaving) = 0;
    virtual void OnGroupUserIn(CSUEngine* src, const std::string& groupId, CSUserPtr& user) = 0;
    virtual void OnGroupUConnOut(CSUEngine* src, const std::string& userId, uint64_t connId) = 0;
    virtual void OnGroupUConnIn(CSUEngine* src, const std::string& userId, CSUConnPtr& conn) = 0;
    virtual void UnsubscribeUser(CSUEngine* src, const std::string& userId) = 0;
    virtual void SubscribeUser(CSUEngine* src, const std::string& userId) = 0;
    // Negative: not published (no publisher).
    virtual int PublishUser(CSUEngine* src, const std::string& userId, std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int PublishGroup(CSUEngine* src, const std::string& groupId, std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int PushUserData(CSUEngine* src, const std::string& userId, CNetPkgIdx& idx,
                             std::shared_ptr<CZDataBuf>& pkg) = 0;
    // The packet for the group's members other than userId.
    virtual int PushGroupData(CSUEngine* src, const std::string& groupId, const std::string& userId, CNetPkgIdx& idx,
                              std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                           std::shared_ptr<CNetSendRule>& rule) = 0;
    // See CSUEModCb::SendJoinAnswer.
    virtual int SendJoinAnswer(CSUEngine* src, const std::string& groupId, CNetPkgIdx& idx,
                               std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                               std::shared_ptr<CNetSendRule>& rule)
    {
        (void)src;
        (void)groupId;
        return SendPacket(idx, conn, pkg, rule);
    }
    virtual void PushLoginStatus(CSUEngine* src, CSWNodePtr& node) = 0;
    virtual void PushLogoutStatus(CSUEngine* src, CSWNodePtr& node) = 0;
    virtual void DisconnectConn(CSUEngine* src, std::shared_ptr<CNetConn>& conn) = 0;
    virtual void PushDisconnStatus(CSUEngine* src, CSWNodePtr& node) = 0;
    virtual void PushGroupJoinStatus(CSUEngine* src, CSWNodePtr& node) = 0;
    virtual void PushGroupLeaveStatus(CSUEngine* src, CSWNodePtr& node) = 0;
};
