#include "ws/CNpEngine.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <unistd.h>

#include "log/CDLogOpt.h"
#include "util/PathUtil.h"
#include "wslib/WsLib.h"

CNpEngine::CNpEngine(CNpEngineCb* owner, const CNpEngineConf& conf, event_base* base)
    : m_owner(owner), m_conf(conf), m_base(base)
{
}

CNpEngine::~CNpEngine()
{
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            Stop();
    }
}

int CNpEngine::Start()
{
    RaiseFileLimit();
    if (!m_conf.OwnThread)
        return CreateParts();
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_stopRequested = false;
    }
    m_running = 0;
    try {
        m_thread = std::thread(&CNpEngine::ThreadMain, this);
    } catch (const std::system_error&) {
        LogError("Net Np Engine Thread Start Failed!");
        return -1;
    }
    LogInfo("Net Np Engine Thread Start!");
    return 0;
}

void CNpEngine::ThreadMain()
{
    if (Run() < 0) {
        LogError("Net Np Engine Run Failed! Exit!");
        // Let the lines reach the file, then end at once: other threads
        // still run, so static destructors must not.
        CDLogOpt::Instance()->Flush(2000);
        fflush(nullptr);
        _exit(1);
    }
}

int CNpEngine::Run()
{
    int result = 0;
    auto evEngine = std::make_shared<CEvEngine>(this);
    event_base* base = CEvEngine::NewBase();
    if (!base) {
        LogError("Net Np Engine Init Event Engine Failed!");
        m_running = -1;
        return -1;
    }
    evEngine->SetBase(base);
    bool stopNow = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_evEngine = evEngine;
        m_base = base;
        m_stopQueue.reset(new CEvTaskQueue(base));
        if (m_stopQueue->Init() < 0)
            m_stopQueue.reset();
        stopNow = m_stopRequested;
    }

    if (CreateParts() < 0) {
        result = -1;
    } else if (!stopNow) {
        m_running = 1;
        if (event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY) < 0) {
            LogError("Net Np Engine Start Event Engine Failed!");
            result = -1;
        }
    }

    // Everything that lives on the loop is released on the loop thread,
    // before the base goes.
    ReleaseParts();
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_stopQueue.reset();
        m_evEngine.reset();
    }
    evEngine->FreeBase();
    m_running = -1;
    return result;
}

int CNpEngine::CreateParts()
{
    std::shared_ptr<CSvrNetCache> cache;
    if (m_conf.OwnCache) {
        cache = std::make_shared<CSvrNetCache>(this, m_conf.CacheConf, m_base);
        if (cache->Init() < 0 || cache->Start() < 0) {
            LogError("Net Np Engine Create Cache Failed!");
            return -1;
        }
    }
    auto mgr = std::make_shared<CNpConnMgr>(this, m_conf.ActiveTimeoutMs, m_base);
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_cache = cache;
        m_connMgr = mgr;
    }
    if (mgr->Init() < 0) {
        LogError("Net Np Engine Create Conn Mgr Failed!");
        return -1;
    }

    struct Family {
        bool enabled;
        bool v6;
    } families[] = {{m_conf.EnableV4, false}, {m_conf.EnableV6, true}};

    for (const Family& f : families) {
        if (!f.enabled)
            continue;
        auto l = std::make_shared<CNpListener>(this, m_base, f.v6 ? m_conf.WsAddrV6 : m_conf.WsAddrV4);
        {
            std::lock_guard<std::mutex> lock(m_stateMtx);
            (f.v6 ? m_wsV6 : m_wsV4) = l;
        }
        if (l->Listen() < 0) {
            LogError(f.v6 ? "Net Np Engine Create Listener V6 Failed!" : "Net Np Engine Create Listener V4 Failed!");
            LogError("Net Np Engine Create Listener Failed!");
            return -1;
        }
    }

    if ((m_conf.EnableV4 || m_conf.EnableV6) && m_conf.TlsConf.IsUnset()) {
        // No key is shipped with the server: without a configured
        // certificate there is simply no wss.
        LogInfo("Net SNp Engine No Certificate Configured! Wss Listeners Not Started!");
        return 0;
    }
    for (const Family& f : families) {
        if (!f.enabled)
            continue;
        auto l = std::make_shared<CNpSListener>(this, m_base, f.v6 ? m_conf.WssAddrV6 : m_conf.WssAddrV4,
                                                m_conf.TlsConf);
        {
            std::lock_guard<std::mutex> lock(m_stateMtx);
            (f.v6 ? m_wssV6 : m_wssV4) = l;
        }
        if (l->Listen() < 0) {
            LogError(f.v6 ? "Net SNp Engine Create Listener V6 Failed!" : "Net SNp Engine Create Listener V4 Failed!");
            LogError("Net SNp Engine Create Listener Failed!");
            return -1;
        }
    }
    return 0;
}

void CNpEngine::ReleaseParts()
{
    std::shared_ptr<CNpListener> wsV4, wsV6;
    std::shared_ptr<CNpSListener> wssV4, wssV6;
    std::shared_ptr<CNpConnMgr> mgr;
    std::shared_ptr<CSvrNetCache> cache;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        wsV4.swap(m_wsV4);
        wsV6.swap(m_wsV6);
        wssV4.swap(m_wssV4);
        wssV6.swap(m_wssV6);
        mgr.swap(m_connMgr);
        cache.swap(m_cache);
    }
    if (wsV4)
        wsV4->Uninit();
    if (wsV6)
        wsV6->Uninit();
    wsV4.reset();
    wsV6.reset();
    wssV4.reset();   // the destructors stop the TLS listeners
    wssV6.reset();
    if (mgr)
        mgr->Uninit();
    if (cache) {
        cache->Stop();
        cache->Clear();
    }
}

void CNpEngine::Stop()
{
    if (!m_conf.OwnThread) {
        ReleaseParts();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_stopRequested = true;
        if (m_stopQueue && m_base) {
            event_base* base = m_base;
            m_stopQueue->Post([base] { event_base_loopbreak(base); });
        }
    }
    if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id())
        return;   // the loop thread itself cannot wait for its end
    m_thread.join();
}

std::shared_ptr<CSvrNetCache> CNpEngine::GetCache()
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    return m_cache;
}

std::shared_ptr<CNpConnMgr> CNpEngine::GetConnMgr()
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    return m_connMgr;
}

uint16_t CNpEngine::GetListenPort(bool tls, bool v6)
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    if (tls) {
        const auto& l = v6 ? m_wssV6 : m_wssV4;
        return l ? l->GetBoundPort() : 0;
    }
    const auto& l = v6 ? m_wsV6 : m_wsV4;
    return l ? l->GetBoundPort() : 0;
}

bool CNpEngine::WaitRunning(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_running == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_running == 1;
}

int CNpEngine::AddAccepted(WsConn* conn)
{
    std::shared_ptr<CNpConnMgr> mgr = GetConnMgr();
    if (!mgr) {
        WsConnClose(conn);
        return -1;
    }
    return mgr->AddConn(conn) >= 0 ? 0 : -1;
}

int CNpEngine::OnAccept(CNpListener*, WsConn* conn)
{
    return AddAccepted(conn);
}

int CNpEngine::OnAccept(CNpSListener*, WsConn* conn)
{
    return AddAccepted(conn);
}

int CNpEngine::OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf)
{
    std::shared_ptr<CNpConnMgr> mgr = GetConnMgr();
    if (!mgr || !conn)
        return -1;
    std::shared_ptr<CNpConn> shared = mgr->Find(conn->GetConnId());
    if (!shared)
        return 0;
    if (m_conf.OwnCache) {
        std::shared_ptr<CSvrNetCache> cache = GetCache();
        if (!cache)
            return -1;
        std::shared_ptr<CNetConn> base = shared;
        if (cache->RecvData(base, buf) < 0) {
            // A header the stream cannot be cut after: the rest of the
            // stream cannot be trusted, so the connection goes.
            mgr->Disconnect(shared->GetConnId(), true);
            return -1;
        }
        return 0;
    }
    return m_owner ? m_owner->ProcessNpEngineRecvData(this, shared, buf) : -1;
}

void CNpEngine::OnClose(std::shared_ptr<CNpConn>& conn)
{
    if (m_owner)
        m_owner->ProcessNpEngineDisconn(this, conn);
}

int CNpEngine::OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    return m_owner ? m_owner->ProcessNpEnginePacket(idx, conn, pkg) : -1;
}

void CNpEngine::OnSendResult(CNetCacheNode* node, CNetResult& result)
{
    if (m_owner)
        m_owner->ProcessNpEngineSendResult(node, result);
}
