#pragma once
// One user module: its own user table, optionally its own store, a
// double-buffered queue of work nodes and one worker thread that runs the
// user commands one node at a time. Every connection object it makes sends
// through it (its CSUConnCb slot), and everything that leaves its tables
// goes through its callback.
//
// The commands are spread over files by concern:
//   CSUEMod.cpp       lifecycle, queue, dispatch, message delivery
//   CSUEModLogin.cpp  logins, logouts, lost connections and their notices
//   CSUEModGroup.cpp  group joins and leaves, their notices, group counts
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/CZCond.h"
#include "node/CSWNode.h"
#include "uengine/CSUEModCb.h"
#include "uengine/CSUStore.h"
#include "user/CSUConnCb.h"
#include "user/CSUserMgr.h"

class CSUEMod : public CSUConnCb
{
public:
    CSUEMod(CSUEModCb* cb, bool threaded, bool statusNode, uint32_t index, CSUStorePtr store);
    virtual ~CSUEMod();

    CSUEMod(const CSUEMod&) = delete;
    CSUEMod& operator=(const CSUEMod&) = delete;

    int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>& rule) override;

    // Starts the worker (threaded modules only); 0.
    int Start();
    // Stops and joins the worker; nodes still queued stay until Uninit.
    void Stop();
    // Releases the store and drops queued nodes.
    void Uninit();

    // Queues the node (or runs it at once when not threaded); 0.
    int PushNode(CSWNodePtr& node);
    int ProcessNode(CSWNodePtr& node);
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

    uint32_t GetIndex() const { return m_index; }
    CSUserMgr& GetUsers() { return m_users; }
    const CSUStorePtr& GetStore() const { return m_store; }
    bool IsRunning() const { return m_running; }
    // Nodes waiting in both lists (any thread).
    size_t QueuedCount();

private:
    static void ThreadProc(CSUEMod* mod);
    void Run();
    int PopNode(CSWNodePtr& out);

    // Publish on the user's channel, else deliver to the user's connections here.
    void PublishOrDeliverUser(const std::string& userId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg);
    // Sends an answer straight to the requesting connection (it need not be
    // registered in this module): used for requests refused because the
    // connection acts for another user than its own.
    int AnswerConn(std::shared_ptr<CNetConn>& conn, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg);

    CSUEModCb* m_cb;
    CSUserMgr m_users;
    const bool m_threaded;
    const bool m_statusNode;
    const uint32_t m_index;
    std::atomic<bool> m_running{false};
    std::list<CSWNodePtr> m_readList;
    // Size of the read list, for QueuedCount on other threads.
    std::atomic<size_t> m_readCount{0};
    std::list<CSWNodePtr> m_writeList;
    std::mutex m_listMtx;
    CZCond m_cond;
    std::thread m_thread;
    CSUStorePtr m_store;
};

using CSUEModPtr = std::shared_ptr<CSUEMod>;
