#pragma once
// The server's side of the work engine for tests: sends go straight to the
// connection (as an engine's packet cache does), closes can come back as
// lost-connection nodes, and every other report is recorded.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "wengine/CSWEngine.h"
#include "wengine/CSWEngineCb.h"

class RecordingWorkCb : public CSWEngineCb {
public:
    struct CountPush {
        std::string GroupId;
        uint32_t Count;
    };

    // The engine that lost connections are reported back to (may be null).
    void SetEngine(CSWEngine* engine) { m_engine = engine; }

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
    void PushLoginStatus(CSWEngine* src, CSWNodePtr& node) override;
    void PushLogoutStatus(CSWEngine* src, CSWNodePtr& node) override;
    void DisconnectConn(CSWEngine* src, std::shared_ptr<CNetConn>& conn) override;
    void PushDisconnStatus(CSWEngine* src, CSWNodePtr& node) override;
    void PushGroupJoinStatus(CSWEngine* src, CSWNodePtr& node) override;
    void PushGroupLeaveStatus(CSWEngine* src, CSWNodePtr& node) override;

    // "sub U:x", "unsub U:x", "sub G:x", "unsub G:x", "pub U:x", "pub G:x",
    // "status login", ..., "close <connId>" in call order.
    std::vector<std::string> Events();
    size_t CountEvent(const std::string& ev);
    bool WaitEvent(const std::string& ev, size_t n, int timeoutMs = 3000);
    std::vector<CountPush> CountPushes();
    bool WaitCountPushes(size_t n, int timeoutMs = 3000);
    std::vector<std::shared_ptr<CSigGURoleSetRsp>> RoleRsps();
    // Send rules handed to SendByNetCache.
    std::vector<CNetSendRule> Rules();

    // Result of PublishUser / PublishGroup (negative: no publisher).
    std::atomic<int> PublishResult{-1};
    // A close comes back to the engine as a lost-connection node.
    std::atomic<bool> ReportCloses{true};

private:
    void Add(const std::string& ev);

    CSWEngine* m_engine = nullptr;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<std::string> m_events;
    std::vector<CountPush> m_pushes;
    std::vector<std::shared_ptr<CSigGURoleSetRsp>> m_roleRsps;
    std::vector<CNetSendRule> m_rules;
};
