#pragma once
// The signalling server: creates, wires, starts, stops and releases every
// component, takes in every packet of the network engines and of Redis, and
// routes messages and answers back out. It is the callback object of each
// component it owns.
#include <atomic>
#include <memory>
#include <string>

#include "engine/CIdleTrim.h"
#include "event/CEvEngine.h"
#include "event/CEvEngineCb.h"
#include "event/CEvTaskQueue.h"
#include "kcp/CKcpEngine.h"
#include "kcp/CKcpEngineCb.h"
#include "net/CNetCacheCb.h"
#include "redis/CRedisPub.h"
#include "redis/CRedisPubCb.h"
#include "redis/CRedisSub.h"
#include "redis/CRedisSubCb.h"
#include "server/CLoginCheck.h"
#include "server/CMsgAck.h"
#include "server/CParkedSends.h"
#include "server/CSPkgProc.h"
#include "server/CSPkgProcCb.h"
#include "tcp/CTcpEngine.h"
#include "tcp/CTcpEngineCb.h"
#include "wengine/CSWEngine.h"
#include "wengine/CSWEngineCb.h"
#include "ws/CNpEngine.h"
#include "ws/CNpEngineCb.h"
#include "cache/CSvrNetCache.h"
#include "engine/CSDBEngine.h"
#include "engine/CSDBEngineCb.h"

struct event;

class CServer : public CEvEngineCb,
                public CNetCacheCb,
                public CNpEngineCb,
                public CKcpEngineCb,
                public CTcpEngineCb,
                public CSPkgProcCb,
                public CSWEngineCb,
                public CRedisSubCb,
                public CRedisPubCb,
                public CSDBEngineCb {
public:
    CServer();
    ~CServer() override;

    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    int Init();
    // Runs the main event loop on the calling thread until it is broken.
    int Start();
    // Stops every component that exists; safe after a failed Init and more
    // than once.
    void Stop();
    int Uninit();

    // Ends the main loop from any thread (engine errors, SIGTERM, SIGINT);
    // main then stops and joins everything.
    void RequestEnd();

    // ---- message path ----
    // Routes one message: judged by flow control, saved, published (a
    // client's message, when a publisher exists) or delivered here. ack,
    // when given, learns of the save's and the publication's outcomes;
    // ackCode gets the routing's own code (a message flow control dropped).
    // 0, or -1 when the message was refused.
    // A client's message to one user: counted as waiting for the recipient
    // until relayed; a sender that finds the recipient backed up is held.
    void HoldSenderFor(CSWNodePtr& node, const std::shared_ptr<CNetConn>& from, const std::string& recverId,
                       const std::shared_ptr<CZDataBuf>& pkg);
    int RouteMessage(CNetPkgIdx& idx, std::shared_ptr<CSigMessage>& msg, bool fromClient, uint32_t* ackCode,
                     const std::shared_ptr<CMsgAck>& ack, const std::shared_ptr<CNetConn>& from = nullptr);
    // The Redis channel of a message by its kind; empty for another kind.
    static std::string MessageChannel(const CSigMessage& msg);
    int MakeMessageNode(CNetPkgIdx& idx, std::shared_ptr<CSigMessage>& msg, std::shared_ptr<CZDataBuf>& pkg,
                        CSWNodePtr& node);
    int PublishPacket(std::shared_ptr<CSigMessage>& msg, std::shared_ptr<CZDataBuf>& pkg);
    int DirectSendPacket(CNetPkgIdx& idx, std::shared_ptr<CSigMessage>& msg, std::shared_ptr<CNetConn>& conn,
                         uint32_t code = 0, const std::string& text = std::string());

    // ---- CNetCacheCb (the server's own cache) ----
    int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override;
    void OnSendResult(CNetCacheNode* node, CNetResult& result) override;
    int ProcessNetCachePacket(CNetCache* cache, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg);

    // ---- network engines ----
    int ProcessNpEngineRecvData(CNpEngine* engine, std::shared_ptr<CNpConn>& conn,
                                std::shared_ptr<CZDataBuf>& buf) override;
    void ProcessNpEngineDisconn(CNpEngine* engine, std::shared_ptr<CNpConn>& conn) override;
    void ProcessNpEngineError(CNpEngine* engine) override;
    int ProcessNpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                              std::shared_ptr<CZDataBuf>& pkg) override;
    void ProcessNpEngineSendResult(CNetCacheNode* node, CNetResult& result) override;

    int ProcessKcpEngineRecvData(CKcpEngine* engine, std::shared_ptr<CKcpConn>& conn,
                                 std::shared_ptr<CZDataBuf>& rbuf) override;
    void ProcessKcpEngineDisconn(CKcpEngine* engine, std::shared_ptr<CKcpConn>& conn) override;
    void ProcessKcpEngineError(CKcpEngine* engine) override;
    int ProcessKcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CZDataBuf>& pkg) override;
    void ProcessKcpEngineSendResult(CNetCacheNode* node, CNetResult& result) override;

    int ProcessTcpEngineRecvData(CTcpEngine* engine, std::shared_ptr<CTcpConn>& conn,
                                 std::shared_ptr<CZDataBuf>& rbuf) override;
    void ProcessTcpEngineDisconn(CTcpEngine* engine, std::shared_ptr<CTcpConn>& conn) override;
    void ProcessTcpEngineError(CTcpEngine* engine) override;
    int ProcessTcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CZDataBuf>& pkg) override;
    void ProcessTcpEngineSendResult(CNetCacheNode* node, CNetResult& result) override;

    // ---- CSPkgProcCb ----
    int OnLoginReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLoginReq>& req) override;
    int OnLogoutReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLogoutReq>& req) override;
    int OnGroupJoinReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupJoinReq>& req) override;
    int OnGroupLeaveReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupLeaveReq>& req) override;
    int OnGURoleSetReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGURoleSetReq>& req) override;
    int OnLUserInfoReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLUserInfoReq>& req) override;
    int OnLUserListReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLUserListReq>& req) override;
    int OnLUserSearchReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLUserSearchReq>& req) override;
    int OnGUserInfoReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGUserInfoReq>& req) override;
    int OnGUserListReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGUserListReq>& req) override;
    int OnGUserSearchReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGUserSearchReq>& req) override;
    int OnGStreamListReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGStreamListReq>& req) override;
    int OnLoginNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLoginNty>& nty,
                   std::shared_ptr<CZDataBuf>& pkg) override;
    int OnLogoutNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLogoutNty>& nty,
                    std::shared_ptr<CZDataBuf>& pkg) override;
    int OnGroupJoinNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupJoinNty>& nty,
                       std::shared_ptr<CZDataBuf>& pkg) override;
    int OnGroupLeaveNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupLeaveNty>& nty,
                        std::shared_ptr<CZDataBuf>& pkg) override;
    int OnMessage(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigMessage>& msg,
                  std::shared_ptr<CZDataBuf>& pkg) override;
    int OnMsgDeleteReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigMsgDeleteReq>& req) override;
    int OnMsgObtainReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigMsgObtainReq>& req) override;

    // ---- CSWEngineCb ----
    void PushGroupUserCount(CSWEngine* src, const std::string& groupId, uint32_t count) override;
    void SendGURoleSetRsp(CSWEngine* src, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                          std::shared_ptr<CSigGURoleSetRsp>& rsp) override;
    void UnsubscribeUser(CSWEngine* src, const std::string& userId) override;
    void SubscribeUser(CSWEngine* src, const std::string& userId) override;
    void UnsubscribeGroup(CSWEngine* src, const std::string& groupId) override;
    void SubscribeGroup(CSWEngine* src, const std::string& groupId) override;
    int PublishUser(CSWEngine* src, const std::string& userId, std::shared_ptr<CZDataBuf>& pkg) override;
    int PublishGroup(CSWEngine* src, const std::string& groupId, std::shared_ptr<CZDataBuf>& pkg) override;
    int SendByNetCache(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                       std::shared_ptr<CNetSendRule>& rule) override;
    // With a subscriber: the answer waits (up to RedisHoldMsec) until Redis
    // holds this server's subscription of the group's channel.
    int SendAfterGroupChannel(CSWEngine* src, const std::string& groupId, CNetPkgIdx& idx,
                              std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                              std::shared_ptr<CNetSendRule>& rule) override;
    void PushLoginStatus(CSWEngine* src, CSWNodePtr& node) override;
    void PushLogoutStatus(CSWEngine* src, CSWNodePtr& node) override;
    void DisconnectConn(CSWEngine* src, std::shared_ptr<CNetConn>& conn) override;
    void PushDisconnStatus(CSWEngine* src, CSWNodePtr& node) override;
    void PushGroupJoinStatus(CSWEngine* src, CSWNodePtr& node) override;
    void PushGroupLeaveStatus(CSWEngine* src, CSWNodePtr& node) override;
    void PushDBNode(CSWNodePtr& node);

    // ---- Redis ----
    int OnConnected(CRedisSub* sub, const int& status) override;
    int OnDisconnected(CRedisSub* sub, const int& status) override;
    int OnReady(CRedisSub* sub, const int& result) override;
    int OnReply(CRedisSub* sub, const int& result) override;
    int OnMessage(CRedisSub* sub, std::shared_ptr<CMQMsg>& msg) override;
    int OnConnected(CRedisPub* pub, const int& status) override;
    int OnDisconnected(CRedisPub* pub, const int& status) override;
    int OnReady(CRedisPub* pub, const int& result) override;
    int OnReply(CRedisPub* pub, const int& result) override;
    int OnRedisSubReady(CRedisSub* sub, const int& result);
    int ProcessRedisSubMessage(CRedisSub* sub, std::shared_ptr<CMQMsg>& msg);

    // ---- CSDBEngineCb ----
    int SendMsgDeleteRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigMsgDeleteRsp>& rsp) override;
    int SendMsgObtainRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigMsgObtainRsp>& rsp) override;
    int SendLUserInfoRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigLUserInfoRsp>& rsp) override;
    int SendLUserListRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigLUserListRsp>& rsp) override;
    int SendLUserSearchRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigLUserSearchRsp>& rsp) override;
    int SendGUserInfoRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigGUserInfoRsp>& rsp) override;
    int SendGUserListRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigGUserListRsp>& rsp) override;
    int SendGUserSearchRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigGUserSearchRsp>& rsp) override;
    int SendGStreamListRsp(CSDBEngine* src, CSWNodePtr& node, std::shared_ptr<CSigGStreamListRsp>& rsp) override;

    // For tests: the bound ports of the engines.
    std::shared_ptr<CTcpEngine> GetTcpEngine() const { return m_tcpEngine; }
    std::shared_ptr<CKcpEngine> GetKcpEngine() const { return m_kcpEngine; }
    std::shared_ptr<CNpEngine> GetNpEngine() const { return m_npEngine; }

private:
    // How long the network engines may take to make their listeners.
    static constexpr int kListenersMadeMs = 60000;
    // Starts the network engines in their order, each only once the one
    // before has claimed its ports and bound its listening sockets; then
    // lets them all listen, and once all do, serve. -1 (logged) when one
    // did not.
    int StartEngines();
    // True when a publication will come back to this server: a ready
    // publisher and, when a subscriber exists, a ready subscriber.
    bool CanPublish() const;
    // Hands a message node to the work engine for the recipients here.
    int DeliverHere(CSWNodePtr& node);
    // A request naming operId is taken from a connection only when operId is
    // the user that connection logged in as.
    static bool OperatorAllowed(const CSPExtPtr& src, const std::string& operId);
    int PushUserNode(CNetPkgIdx& idx, CSPExtPtr& src, const std::string& key,
                     const std::function<void(CSWNodeData&)>& fill, bool toDb);
    void AddChannel(bool subscribe, const std::string& channel);
    int SendOnConn(CSWNodePtr& node, std::shared_ptr<CZDataBuf>& pkg, int built);
    int RefuseLogin(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLoginReq>& req);
    void InstallSignals();
    void RemoveSignals();
    static void OnSignal(int fd, short what, void* arg);

    std::shared_ptr<CEvEngine> m_evEngine;
    std::shared_ptr<CSvrNetCache> m_netCache;
    std::shared_ptr<CNpEngine> m_npEngine;
    std::shared_ptr<CKcpEngine> m_kcpEngine;
    std::shared_ptr<CTcpEngine> m_tcpEngine;
    std::shared_ptr<CSPkgProc> m_pkgProc;
    std::shared_ptr<CSWEngine> m_swEngine;
    std::shared_ptr<CRedisSub> m_redisSub;
    std::shared_ptr<CRedisPub> m_redisPub;
    std::shared_ptr<CSDBEngine> m_dbEngine;

    // Ends the main loop from other threads, also before it runs.
    std::unique_ptr<CEvTaskQueue> m_endQueue;
    // Join answers waiting for their group's subscription (main loop).
    std::unique_ptr<CParkedSends> m_parked;
    // Gives the allocator's free memory back once a burst is over.
    std::unique_ptr<CIdleTrim> m_idleTrim;
    event* m_sigTerm = nullptr;
    event* m_sigInt = nullptr;
    CLoginCheck m_loginCheck;
};
