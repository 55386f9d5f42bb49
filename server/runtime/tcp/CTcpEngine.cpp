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
    if (StartHelperLoops("Tcp", m_conf.OwnThread, m_conf.LoopCount, this, m_conf.ActiveTimeoutMs) < 0)
        return -1;
    // Bound only: the sockets listen once every engine of the server has
    // bound its own (OpenParts).
    if (m_conf.EnableV4) {
        auto l = std::make_shared<CListener>(this, m_conf.LocalAddrV4, m_base);
        if (l->Bind() < 0) {
            ListenerFailed(false);
            return -1;
        }
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_listenerV4 = l;
    }
    if (m_conf.EnableV6) {
        auto l = std::make_shared<CListener>(this, m_conf.LocalAddrV6, m_base);
        if (l->Bind() < 0) {
            ListenerFailed(true);
            return -1;
        }
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_listenerV6 = l;
    }
    return 0;
}

int CTcpEngine::OpenParts()
{
    std::shared_ptr<CListener> v4, v6;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        v4 = m_listenerV4;
        v6 = m_listenerV6;
    }
    if (v4 && v4->Listen() < 0) {
        ListenerFailed(false);
        return -1;
    }
    if (v6 && v6->Listen() < 0) {
        ListenerFailed(true);
        return -1;
    }
    return 0;
}

void CTcpEngine::ListenerFailed(bool v6)
{
    if (!v6)
        LogError("Net Tcp Engine Create Listener V4 Failed!");
    LogError("Net Tcp Engine Create Listener Failed!");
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
    std::vector<std::shared_ptr<HelperLoop>> loops = TakeHelperLoops();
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
    return HandOut([](NetSocket s, const CAddr&) { evutil_closesocket(s); }, sock, peer);
}

int CTcpEngine::OnLoopRecvData(CTcpConnMgr& mgr, std::shared_ptr<CTcpConn>& conn, std::shared_ptr<CZDataBuf>& buf)
{
    return PassOn(m_conf.OwnCache, mgr, conn, buf,
                  [this, &buf](std::shared_ptr<CTcpConn>& shared) { return RecvToOwner(shared, buf); });
}

void CTcpEngine::OnLoopClose(std::shared_ptr<CTcpConn>& conn)
{
    OnClose(conn);
}

int CTcpEngine::OnError(CListener*)
{
    if (m_owner)
        m_owner->ProcessTcpEngineError(this);
    return 0;
}

int CTcpEngine::OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf)
{
    return DeliverRecvData(m_conf.OwnCache, conn, buf,
                           [this, &buf](std::shared_ptr<CTcpConn>& shared) { return RecvToOwner(shared, buf); });
}

int CTcpEngine::RecvToOwner(std::shared_ptr<CTcpConn>& conn, std::shared_ptr<CZDataBuf>& buf)
{
    return m_owner ? m_owner->ProcessTcpEngineRecvData(this, conn, buf) : -1;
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
