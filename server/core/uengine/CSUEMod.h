#pragma once
// One user module: its own user table, optionally its own store, and its
// queue and worker (CSWMod) that run the user commands one node at a time. Every connection object it makes sends
// through it (its CSUConnCb slot), and everything that leaves its tables
// goes through its callback.
//
// The commands are spread over files by concern:
//   CSUEMod.cpp       lifecycle, queue, dispatch, message delivery
//   CSUEModLogin.cpp  logins, logouts, lost connections and their notices
//   CSUEModGroup.cpp  group joins and leaves, their notices, group counts
#include <cstdint>
#include <memory>
#include <string>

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

private:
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
};

using CSUEModPtr = std::shared_ptr<CSUEMod>;
