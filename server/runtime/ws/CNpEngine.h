#pragma once
// The WebSocket network engine: its own event loop on its own thread, with
// its packet cache, one connection manager for plain and TLS connections,
// and ws and wss listeners for IPv4 and IPv6, all made on that thread.
// Received packets are framed there and handed to the owner; the owner sends
// through the packet cache (one binary frame per packet) and closes through
// the connection manager from any thread.
#include <atomic>
#include <event2/event.h>
#include <memory>
#include <mutex>
#include <thread>

#include "cache/CSvrNetCache.h"
#include "event/CEvEngine.h"
#include "event/CEvEngineCb.h"
#include "event/CEvTaskQueue.h"
#include "net/CNetCacheCb.h"
#include "ws/CNpConnMgr.h"
#include "ws/CNpConnMgrCb.h"
#include "ws/CNpEngineCb.h"
#include "ws/CNpEngineConf.h"
#include "ws/CNpListener.h"
#include "ws/CNpListenerCb.h"
#include "ws/CNpSListener.h"
#include "ws/CNpSListenerCb.h"

class CNpEngine : public CEvEngineCb,
                  public CNetCacheCb,
                  public CNpConnMgrCb,
                  public CNpListenerCb,
                  public CNpSListenerCb {
public:
    CNpEngine(CNpEngineCb* owner, const CNpEngineConf& conf, event_base* base);
    ~CNpEngine() override;

    CNpEngine(const CNpEngine&) = delete;
    CNpEngine& operator=(const CNpEngine&) = delete;

    // With OwnThread: starts the loop thread and returns 0 (a failure of the
    // loop ends the process with exit code 1); -1 when no thread can be
    // made. Without: creates the parts on the calling thread and base.
    int Start();
    // Breaks the loop and joins the thread; the thread releases the parts
    // before it ends. Called on the loop thread itself it only breaks the
    // loop: a later call from another thread joins.
    void Stop();

    // The loop thread's body: 0 after a normal stop, -1 on failure.
    int Run();
    int CreateParts();

    const CNpEngineConf& GetConf() const { return m_conf; }
    std::shared_ptr<CSvrNetCache> GetCache();
    std::shared_ptr<CNpConnMgr> GetConnMgr();
    // The port a listener is bound to; 0 while it does not listen.
    uint16_t GetListenPort(bool tls, bool v6);
    // Waits until the loop runs with its parts made (true) or failed.
    bool WaitRunning(int timeoutMs);

    int OnAccept(CNpListener* listener, WsConn* conn) override;
    int OnAccept(CNpSListener* listener, WsConn* conn) override;
    int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override;
    void OnSendResult(CNetCacheNode* node, CNetResult& result) override;
    int OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
    void OnClose(std::shared_ptr<CNpConn>& conn) override;

private:
    void ThreadMain();
    void ReleaseParts();
    int AddAccepted(WsConn* conn);

    CNpEngineCb* m_owner;
    CNpEngineConf m_conf;
    event_base* m_base;
    std::shared_ptr<CEvEngine> m_evEngine;
    std::shared_ptr<CSvrNetCache> m_cache;
    std::shared_ptr<CNpConnMgr> m_connMgr;
    std::shared_ptr<CNpListener> m_wsV4;
    std::shared_ptr<CNpListener> m_wsV6;
    std::shared_ptr<CNpSListener> m_wssV4;
    std::shared_ptr<CNpSListener> m_wssV6;
    std::thread m_thread;

    std::mutex m_stateMtx;   // guards the parts' pointers, the stop request and m_stopQueue
    std::unique_ptr<CEvTaskQueue> m_stopQueue;
    bool m_stopRequested = false;
    std::atomic<int> m_running{0};   // 0 not yet, 1 running, -1 failed or ended
};
