#include "tcp/CTcpEngine.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <unistd.h>

#include "log/CDLogOpt.h"
#include "util/PathUtil.h"

CTcpEngine::CTcpEngine(CTcpEngineCb* owner, const CTcpEngineConf& conf, event_base* base)
    : m_owner(owner), m_conf(conf), m_base(base)
{
}

CTcpEngine::~CTcpEngine()
{
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            Stop();
    }
}

int CTcpEngine::Start()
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
        m_thread = std::thread(&CTcpEngine::ThreadMain, this);
    } catch (const std::system_error&) {
        LogError("Net Tcp Engine Thread Start Failed!");
        return -1;
    }
    LogInfo("Net Tcp Engine Thread Start!");
    return 0;
}

void CTcpEngine::ThreadMain()
{
    if (Run() < 0) {
        LogError("Net Tcp Engine Run Failed! Exit!");
        // Let the lines reach the file, then end at once: other threads
        // still run, so static destructors must not.
        CDLogOpt::Instance()->Flush(2000);
        fflush(nullptr);
        _exit(1);
    }
}

int CTcpEngine::Run()
{
    int result = 0;
    m_loopThread = std::this_thread::get_id();
    auto evEngine = std::make_shared<CEvEngine>(this);
    event_base* base = CEvEngine::NewBase();
    if (!base) {
        LogError("Net Tcp Engine Init Event Engine Failed!");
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
            LogError("Net Tcp Engine Start Event Engine Failed!");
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

int CTcpEngine::CreateParts()
{
    std::shared_ptr<CSvrNetCache> cache;
    if (m_conf.OwnCache) {
        cache = std::make_shared<CSvrNetCache>(this, m_conf.CacheConf, m_base);
        if (cache->Init() < 0 || cache->Start() < 0) {
            LogError("Net Tcp Engine Create Cache Failed!");
            return -1;
        }
    }
    auto mgr = std::make_shared<CTcpConnMgr>(this, m_conf.ActiveTimeoutMs, m_base);
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_cache = cache;
        m_connMgr = mgr;
    }
    if (mgr->Init() < 0) {
        LogError("Net Tcp Engine Create Conn Mgr Failed!");
        return -1;
    }
    if (m_conf.EnableV4) {
        auto l = std::make_shared<CListener>(this, m_conf.LocalAddrV4, m_base);
        if (l->Listen() < 0) {
            LogError("Net Tcp Engine Create Listener V4 Failed!");
            LogError("Net Tcp Engine Create Listener Failed!");
            return -1;
        }
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_listenerV4 = l;
    }
    if (m_conf.EnableV6) {
        auto l = std::make_shared<CListener>(this, m_conf.LocalAddrV6, m_base);
        if (l->Listen() < 0) {
            LogError("Net Tcp Engine Create Listener Failed!");
            return -1;
        }
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_listenerV6 = l;
    }
    return 0;
}

void CTcpEngine::ReleaseParts()
{
    std::shared_ptr<CListener> v4, v6;
    std::shared_ptr<CTcpConnMgr> mgr;
    std::shared_ptr<CSvrNetCache> cache;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        v4.swap(m_listenerV4);
        v6.swap(m_listenerV6);
        mgr.swap(m_connMgr);
        cache.swap(m_cache);
    }
    if (v4)
        v4->Close();
    if (v6)
        v6->Close();
    if (mgr)
        mgr->Uninit();
    if (cache) {
        cache->Stop();
        cache->Clear();
    }
}

void CTcpEngine::Stop()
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

std::shared_ptr<CSvrNetCache> CTcpEngine::GetCache()
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    return m_cache;
}

std::shared_ptr<CTcpConnMgr> CTcpEngine::GetConnMgr()
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    return m_connMgr;
}

uint16_t CTcpEngine::GetListenPort(bool v6)
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    const auto& l = v6 ? m_listenerV6 : m_listenerV4;
    return l ? l->GetBoundPort() : 0;
}

bool CTcpEngine::WaitRunning(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_running == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_running == 1;
}

int CTcpEngine::OnAccept(CListener*, NetSocket sock, CAddr& peer)
{
    std::shared_ptr<CTcpConnMgr> mgr = GetConnMgr();
    if (!mgr) {
        evutil_closesocket(sock);
        return -1;
    }
    return mgr->AddConn(sock, peer) >= 0 ? 0 : -1;
}

int CTcpEngine::OnError(CListener*)
{
    if (m_owner)
        m_owner->ProcessTcpEngineError(this);
    return 0;
}

int CTcpEngine::OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf)
{
    std::shared_ptr<CTcpConnMgr> mgr = GetConnMgr();
    if (!mgr || !conn)
        return -1;
    std::shared_ptr<CTcpConn> shared = mgr->Find(conn->GetConnId());
    if (!shared)
        return 0;
    if (m_conf.OwnCache) {
        std::shared_ptr<CSvrNetCache> cache = GetCache();
        if (!cache)
            return -1;
        if (cache->RecvData(shared, buf) < 0) {
            // A header the stream cannot be cut after: the rest of the
            // stream cannot be trusted, so the connection goes.
            mgr->Disconnect(shared->GetConnId(), true);
            return -1;
        }
        return 0;
    }
    return m_owner ? m_owner->ProcessTcpEngineRecvData(this, shared, buf) : -1;
}

void CTcpEngine::OnClose(std::shared_ptr<CTcpConn>& conn)
{
    if (m_owner)
        m_owner->ProcessTcpEngineDisconn(this, conn);
}

int CTcpEngine::OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    return m_owner ? m_owner->ProcessTcpEnginePacket(idx, conn, pkg) : -1;
}

void CTcpEngine::OnSendResult(CNetCacheNode* node, CNetResult& result)
{
    if (m_owner)
        m_owner->ProcessTcpEngineSendResult(node, result);
}
