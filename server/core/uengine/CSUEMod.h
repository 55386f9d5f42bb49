#pragma once
// One user module: its own user table, optionally its own store, and its
// queue and worker (CSWMod) that run the user commands one node at a time. Every connection object it makes sends
// through it (its CSUConnCb slot), and everything that leaves its tables
// goes through its callback.
//
// How the worker serves its queue: a lost connection (a departure) is put
// aside when the worker reaches it and served as soon as nothing else
// waits (the queue is empty), or one after every other node it serves, so
// that a departure storm (a large group's members gone at once, each
// departure a store write) does not hold up the logins and requests of
// other users queued behind it. A user's own nodes keep their order: a node
// about a user (its key, or the user its connection is logged in as) that
// has a departure put aside is served only after that departure and every
// one put aside before it; a node for every user (a broadcast) or for none
// comes after all of them. Departures keep their order among themselves.
// This order is decided here, where the queue is served; the pushers know
// nothing of it.
//
// The commands are spread over files by concern:
//   CSUEMod.cpp       lifecycle, queue, dispatch, message delivery
//   CSUEModLogin.cpp  logins, logouts, lost connections and their notices
//   CSUEModGroup.cpp  group joins and leaves, their notices, group counts
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "node/CSWNode.h"
#include "sig/CSigPkg.h"
#include "uengine/CSUEModCb.h"
#include "uengine/CSUStore.h"
#include "user/CSUConnCb.h"
#include "user/CSUserMgr.h"
#include "work/CSWMod.h"

class CSUEMod : public CSWMod, public CSUConnCb
{
public:
    CSUEMod(CSUEModCb* cb, bool threaded, bool statusNode, uint32_t index, CSUStorePtr store);
    ~CSUEMod() override;

    CSUEMod(const CSUEMod&) = delete;
    CSUEMod& operator=(const CSUEMod&) = delete;

    int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>& rule) override;

    // Start, Stop (nodes still queued stay until Uninit) and PushNode
    // (0; a node is run at once when not threaded) come from CSWMod.
    // Releases the store and drops queued nodes.
    void Uninit();

    // Always 0.
    int ProcessNode(CSWNodePtr& node) override;
    int ProcessCmd(CSWNodePtr& node);

    // ---- logins and messages ----
    int OnLoginReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                   std::shared_ptr<CSigLoginReq>& req);
    int DoLogin(CSWNodePtr& node, std::shared_ptr<CNetConn>& conn, CSUInfoPtr& info,
                std::shared_ptr<CSigLoginReq>& req);
    int OnLogoutReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                    std::shared_ptr<CSigLogoutReq>& req);
    int DoLogout(CSWNodePtr& node, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigLogoutReq>& req);
    int OnLoginNty(CNetPkgIdx& idx, std::shared_ptr<CSigLoginNty>& nty, std::shared_ptr<CZDataBuf>& pkg);
    int OnLogoutNty(CNetPkgIdx& idx, std::shared_ptr<CSigLogoutNty>& nty, std::shared_ptr<CZDataBuf>& pkg);
    int OnMessage(CSWNodePtr& node);
    int RemoveUserConn(CSWNodePtr& node, const std::string& userId, const std::string& loginId, uint64_t connId,
                       bool lost);
    int SendLoginNty(CSUInfoPtr& info, uint64_t time);
    int SendLogoutNty(CSUInfoPtr& info, uint32_t reason, uint64_t time);

    // ---- group membership ----
    int OnGroupJoinReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                       std::shared_ptr<CSigGroupJoinReq>& req);
    int DoGroupJoin(CSWNodePtr& node, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigGroupJoinReq>& req);
    int OnGroupLeaveReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                        std::shared_ptr<CSigGroupLeaveReq>& req);
    int DoGroupLeave(CSWNodePtr& node, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigGroupLeaveReq>& req);
    int OnGroupJoinNty(CNetPkgIdx& idx, std::shared_ptr<CSigGroupJoinNty>& nty, std::shared_ptr<CZDataBuf>& pkg);
    int OnGroupLeaveNty(CNetPkgIdx& idx, std::shared_ptr<CSigGroupLeaveNty>& nty,
                        std::shared_ptr<CZDataBuf>& pkg);
    int SendGroupJoinNty(const std::string& operId, CSUInfoPtr& info, CSUGroupPtr& group, uint32_t count,
                         uint64_t time);
    int SendGroupLeaveNty(const std::string& operId, CSUInfoPtr& info, CSUGroupPtr& group, uint32_t reason,
                          uint32_t count, uint64_t time);
    int GetGroupUserCount(const std::string& groupId, uint32_t& count);

    CSUserMgr& GetUsers() { return m_users; }
    const CSUStorePtr& GetStore() const { return m_store; }
    // Before Start: whether other servers share the groups (see
    // CSUEngineConf::SharedGroups).
    void SetSharedGroups(bool shared) { m_sharedGroups = shared; }

    // Departures put aside so far (any thread).
    size_t PutAsideCount() const override { return m_putAsideCount.load(std::memory_order_relaxed); }
    // Departures put aside at most; one more serves the oldest first.
    static constexpr size_t kMaxPutAside = 4096;

protected:
    bool ServeWhenDry() override;
    void OnQueueCleared() override;

private:
    // What ProcessNode did before departures could be put aside: the node
    // served at once.
    int Serve(CSWNodePtr& node);
    // Serves the oldest departure put aside.
    void ServeFirstPutAside();
    // Serves the departures put aside up to the last one of a user the
    // node is about (all of them for a node about every user or none).
    void ServePutAsideBefore(const CSWNodePtr& node);

    // Answers a group join or leave request: refused straight to a
    // connection acting for another user, else run by doIt and answered
    // on the requesting connection; doIt's result.
    template <class Req, class Rsp>
    int AnswerGroupReq(CSWNodePtr& node, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<Req>& req,
                       bool joining, int (CSUEMod::*doIt)(CSWNodePtr&, std::shared_ptr<CNetConn>&, std::shared_ptr<Req>&),
                       int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Rsp>&, CZDataBufPtr&));
    // Sends an answer to the requesting connection through this module's
    // table.
    void AnswerReq(std::shared_ptr<CNetConn>& conn, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg);
    // The answer to a successful join, through CSUEModCb::SendJoinAnswer.
    void AnswerJoin(std::shared_ptr<CNetConn>& conn, const std::string& groupId, CNetPkgIdx& idx,
                    std::shared_ptr<CZDataBuf>& pkg);
    // A group notice of the user: published on the user's and the group's
    // channels, else delivered here and handed to the group side.
    int SpreadGroupNty(CSUInfoPtr& info, CSUGroupPtr& group, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg);
    // For each group in before and not in after: the group side and flow
    // control lose the user, and with info the group hears of the leave.
    // leaving (may be null) holds the departures of its own leave (see
    // CSUConn::HoldLeft) until the group side serves them.
    void LeaveGroups(const CSUGroupMap& before, const CSUGroupMap& after, const std::string& userId,
                     uint64_t connId, CSUInfoPtr& info, const std::string& operId, uint32_t reason, uint64_t time,
                     const CSUConnPtr& leaving = nullptr);

    // Publish on the user's channel, else deliver to the user's connections here.
    // One user's message to another: sent to each of the recipient's
    // connections, unless that would take the connection's backlog past
    // what one-to-one messages may take of it (CRelayFeeders::RelayCap);
    // then it is refused, and the recipient's largest sender (never a
    // light one) is ended; one without a sender here (from Redis) is
    // dropped with a record. The owner's messages are never refused. The
    // outcome goes to the message's acknowledgement. (The routing holds a
    // sender's reading, on its own loop, while its recipient is above
    // CRelayFeeders::kHoldBytes, until it is down to kResumeBytes.)
    void RelayToUser(CSWNodePtr& node, const std::string& userId, CNetPkgIdx& idx,
                     std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule);
    void PublishOrDeliverUser(const std::string& userId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg);
    // Sends an answer straight to the requesting connection (it need not be
    // registered in this module): used for requests refused because the
    // connection acts for another user than its own.
    int AnswerConn(std::shared_ptr<CNetConn>& conn, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg);

    CSUEModCb* m_cb;
    CSUserMgr m_users;
    const bool m_statusNode;
    bool m_sharedGroups = false;
    CSUStorePtr m_store;
    // Departures put aside, oldest first, and how many of them each user
    // has (worker only); their count for other threads.
    std::deque<CSWNodePtr> m_putAside;
    std::unordered_map<std::string, uint32_t> m_departing;
    std::atomic<size_t> m_putAsideCount{0};
};

using CSUEModPtr = std::shared_ptr<CSUEMod>;
