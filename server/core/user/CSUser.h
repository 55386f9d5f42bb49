#pragma once
// One user: its connections on this server (owned by its user module), its
// connections as the group module that holds it knows them, and the union
// of its connections' memberships.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "user/CRelayFeeders.h"
#include "user/CSUConnMgr.h"
#include "user/CSUGroupMgr.h"
#include "user/CSUserConf.h"

class CSUser
{
public:
    CSUser(std::string userId, const CSUserConf& conf) : UserId(std::move(userId)), Conf(conf) {}
    virtual ~CSUser() = default;

    CSUser(const CSUser&) = delete;
    CSUser& operator=(const CSUser&) = delete;

    // Gives the new connection its memberships (the user's, when groups are
    // shared; else those of a connection of the same login), then adds it.
    int AddConn(CSUConnPtr& conn);
    // The user's group set becomes the union of its connections' sets (fresh
    // copies; a group held twice takes the values of the larger id).
    void RebuildGroups();
    // Every live connection, in id order; single results ignored; 0.
    int SendToConns(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule);
    // Every live group connection that holds the group; results ignored; 0.
    // With skipClosed, a connection that its network layer has closed
    // already (and would refuse the packet) is passed over before the send
    // path is entered, and allClosed (when given) tells whether the user
    // has group connections and all of them are such (see
    // CSGroupMgr::SendToGroup).
    int SendToGroupConns(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                         std::shared_ptr<CNetSendRule>& rule, bool skipClosed = false, bool* allClosed = nullptr);
    // True for a network connection that refuses every packet from now on:
    // a TCP or WebSocket connection that is closing or closed. (A KCP
    // connection keeps no such state outside its send path: false.)
    static bool RefusesSends(CNetConn& conn);

    // What waits for this user from one-to-one messages: the largest
    // backlog among its connections, plus the bytes of the messages routed
    // to it that its module has not relayed yet. Any thread.
    int64_t RelayPending();
    // Counts bytes as routed to the user until the ticket goes (relayed or
    // dropped).
    static std::shared_ptr<void> RelayTicket(const std::shared_ptr<CSUser>& user, int64_t bytes);

    const std::string UserId;
    const CSUserConf Conf;
    CSUConnMgr Conns;
    CSUConnMgr GroupConns;
    CSUGroupMgr Groups;
    // Who sends this user one-to-one messages, and how much (see
    // CRelayFeeders).
    CRelayFeeders Feeders;

private:
    std::atomic<int64_t> m_relayInbound{0};
};

using CSUserPtr = std::shared_ptr<CSUser>;
