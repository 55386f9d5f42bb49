#include "tcp/CTcpEngine.h"

#include "log/CDLogOpt.h"

CTcpEngine::CTcpEngine(CTcpEngineCb* owner, const CTcpEngineConf& conf, event_base* base)
    : CStreamEngine("Tcp", conf.OwnThread, base), m_owner(owner), m_conf(conf)
{
}

CTcpEngine::~CTcpEngine()
{
    StopOnDestroy();
}

int CTcpEngine::CreateParts()
{
    if (CreateCacheAndMgr(m_conf.OwnCache, this, m_conf.CacheConf, this, m_conf.ActiveTimeoutMs) < 0)
        return -1;
    if (m_conf.OwnThread) {
        for (uint32_t i = 1; i < m_conf.LoopCount; ++i) {
            auto loop = std::make_shared<CTcpLoop>(this, m_conf.ActiveTimeoutMs);
            if (loop->Start() < 0 || !loop->WaitRunning(5000)) {
                LogError(Text("Start Event Engine Failed!"));
                return -1;
            }
            std::lock_guard<std::mutex> lock(m_stateMtx);
            m_loops.push_back(loop);
        }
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
        TakeCacheAndMgrLocked(mgr, cache);
    }
    std::vector<std::shared_ptr<CTcpLoop>> loops;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        loops.swap(m_loops);
    }
    if (v4)
        v4->Close();
    if (v6)
        v6->Close();
    // Each helper loop closes its connections on its own thread as it ends.
    for (auto& loop : loops)
        loop->Stop();
    ReleaseCacheAndMgr(mgr, cache);
}

uint16_t CTcpEngine::GetListenPort(bool v6)
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    const auto& l = v6 ? m_listenerV6 : m_listenerV4;
    return l ? l->GetBoundPort() : 0;
}

int CTcpEngine::OnAccept(CListener*, NetSocket sock, CAddr& peer)
{
    std::shared_ptr<CTcpConnMgr> mgr = GetConnMgr();
    if (!mgr) {
        evutil_closesocket(sock);
        return -1;
    }
    std::shared_ptr<CTcpLoop> loop;
    {
        // In turn: the accepting loop, then each helper loop.
        std::lock_guard<std::mutex> lock(m_stateMtx);
        const size_t turn = m_nextLoop++ % (m_loops.size() + 1);
        if (turn > 0)
            loop = m_loops[turn - 1];
    }
    if (loop)
        return loop->Adopt(sock, peer) >= 0 ? 0 : -1;
    return mgr->AddConn(sock, peer) >= 0 ? 0 : -1;
}

int CTcpEngine::OnLoopRecvData(CTcpConnMgr& mgr, std::shared_ptr<CTcpConn>& conn, std::shared_ptr<CZDataBuf>& buf)
{
    if (m_conf.OwnCache) {
        std::shared_ptr<CSvrNetCache> cache = GetCache();
        if (!cache)
            return -1;
        if (cache->RecvData(conn, buf) < 0) {
            // As on the accepting loop: the rest of the stream cannot be trusted.
            mgr.Disconnect(conn->GetConnId(), true);
            return -1;
        }
        return 0;
    }
    return m_owner ? m_owner->ProcessTcpEngineRecvData(this, conn, buf) : -1;
}

void CTcpEngine::OnLoopClose(std::shared_ptr<CTcpConn>& conn)
{
    OnClose(conn);
}

size_t CTcpEngine::ConnCount()
{
    std::shared_ptr<CTcpConnMgr> mgr = GetConnMgr();
    size_t n = mgr ? mgr->Count() : 0;
    std::vector<std::shared_ptr<CTcpLoop>> loops;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        loops = m_loops;
    }
    for (auto& loop : loops) {
        std::shared_ptr<CTcpConnMgr> m = loop->GetConnMgr();
        if (m)
            n += m->Count();
    }
    return n;
}

int CTcpEngine::OnError(CListener*)
{
    if (m_owner)
        m_owner->ProcessTcpEngineError(this);
    return 0;
}

int CTcpEngine::OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf)
{
    return DeliverRecvData(m_conf.OwnCache, conn, buf, [this, &buf](std::shared_ptr<CTcpConn>& shared) {
        return m_owner ? m_owner->ProcessTcpEngineRecvData(this, shared, buf) : -1;
    });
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
