#pragma once
// What the work engine needs of the server: count pushes, role answers,
// Redis channels and publishing, sends and closes, and status nodes for the
// database engine. The first argument is the calling engine, except for
// SendByNetCache.
#include <cstdint>
#include <memory>
#include <string>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetSendRule.h"
#include "node/CSWNode.h"
#include "sig/CSigRecords.h"

class CSWEngine;

class CSWEngineCb
{
public:
    virtual ~CSWEngineCb() = default;

    // Runs on the main loop thread (flow-control timers).
    virtual void PushGroupUserCount(CSWEngine* src, const std::string& groupId, uint32_t count) = 0;
    virtual void SendGURoleSetRsp(CSWEngine* src, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                  std::shared_ptr<CSigGURoleSetRsp>& rsp) = 0;
    virtual void UnsubscribeUser(CSWEngine* src, const std::string& userId) = 0;
    virtual void SubscribeUser(CSWEngine* src, const std::string& userId) = 0;
    virtual void UnsubscribeGroup(CSWEngine* src, const std::string& groupId) = 0;
    virtual void SubscribeGroup(CSWEngine* src, const std::string& groupId) = 0;
    // Negative: nothing was published (no publisher); the caller delivers locally.
    virtual int PublishUser(CSWEngine* src, const std::string& userId, std::shared_ptr<CZDataBuf>& pkg) = 0;
    virtual int PublishGroup(CSWEngine* src, const std::string& groupId, std::shared_ptr<CZDataBuf>& pkg) = 0;
    // Sends one packet on one connection, at once, on the calling thread.
    // Called from every user and group module thread at the same time.
    virtual int SendByNetCache(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                               std::shared_ptr<CNetSendRule>& rule) = 0;
    // A group join's answer, sent once this server receives the group's
    // channel (see CSUEModCb::SendJoinAnswer). Plain SendByNetCache by
    // default.
    virtual int SendAfterGroupChannel(CSWEngine* src, const std::string& groupId, CNetPkgIdx& idx,
                                      std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                                      std::shared_ptr<CNetSendRule>& rule)
    {
        (void)src;
        (void)groupId;
        return SendByNetCache(idx, conn, pkg, rule);
    }
    virtual void PushLoginStatus(CSWEngine* src, CSWNodePtr& node) = 0;
    virtual void PushLogoutStatus(CSWEngine* src, CSWNodePtr& node) = 0;
    // Closes the connection; its loss comes back as a lost-connection node.
    virtual void DisconnectConn(CSWEngine* src, std::shared_ptr<CNetConn>& conn) = 0;
    virtual void PushDisconnStatus(CSWEngine* src, CSWNodePtr& node) = 0;
    virtual void PushGroupJoinStatus(CSWEngine* src, CSWNodePtr& node) = 0;
    virtual void PushGroupLeaveStatus(CSWEngine* src, CSWNodePtr& node) = 0;
};
