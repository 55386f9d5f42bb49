#pragma once
// The TCP network engine: its own event loop on its own thread, with its
// packet cache, connection manager and IPv4 and IPv6 listeners made on that
// thread. Received packets are framed there and handed to the owner; the
// owner sends through the packet cache and closes through the connection
// manager from any thread.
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
#include "tcp/CListener.h"
#include "tcp/CListenerCb.h"
#include "tcp/CTcpConnMgr.h"
#include "tcp/CTcpConnMgrCb.h"
#include "tcp/CTcpEngineCb.h"
#include "tcp/CTcpEngineConf.h"

class CTcpEngine : public CEvEngineCb, public CListenerCb, public CNetCacheCb, public CTcpConnMgrCb {
public:
    CTcpEngine(CTcpEngineCb* owner, const CTcpEngineConf& conf, event_base* base);
    ~CTcpEngine() override;

    CTcpEngine(const CTcpEngine&) = delete;
    CTcpEngine& operator=(const CTcpEngine&) = delete;

    // With OwnThread: starts the loop thread and returns 0 (a failure of the
    // loop ends the process with exit code 1); -1 when no thread can be
    // made. Without: creates the parts on the calling thread and base.
    int Start();
    // Breaks the loop and joins the thread; the thread releases the parts
    // before it ends. Called on the loop thread itself (from a callback) it
    // only breaks the loop: a later call from another thread joins.
    void Stop();

    // The loop thread's body: 0 after a normal stop, -1 on failure.
    int Run();
    int CreateParts();

    const CTcpEngineConf& GetConf() const { return m_conf; }
    std::shared_ptr<CSvrNetCache> GetCache();
    std::shared_ptr<CTcpConnMgr> GetConnMgr();
    // The port the IPv4 or IPv6 listener is bound to; 0 while not listening.
    uint16_t GetListenPort(bool v6);
    // Waits until the loop runs with its parts made (true) or failed.
    bool WaitRunning(int timeoutMs);

    int OnAccept(CListener* listener, NetSocket sock, CAddr& peer) override;
    int OnError(CListener* listener) override;
    int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override;
    void OnSendResult(CNetCacheNode* node, CNetResult& result) override;
    int OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
    void OnClose(std::shared_ptr<CTcpConn>& conn) override;

private:
    void ThreadMain();
    void ReleaseParts();

    CTcpEngineCb* m_owner;
    CTcpEngineConf m_conf;
    event_base* m_base;
    std::shared_ptr<CListener> m_listenerV4;
    std::shared_ptr<CListener> m_listenerV6;
    std::shared_ptr<CEvEngine> m_evEngine;
    std::shared_ptr<CSvrNetCache> m_cache;
    std::shared_ptr<CTcpConnMgr> m_connMgr;
    std::thread m_thread;

    std::mutex m_stateMtx;   // guards the parts' pointers, the stop request and m_stopQueue
    std::unique_ptr<CEvTaskQueue> m_stopQueue;
    bool m_stopRequested = false;
    std::atomic<int> m_running{0};   // 0 not yet, 1 running, -1 failed or ended
    std::thread::id m_loopThread;
};
