#include "ws/CNpEngine.h"

#include "log/CDLogOpt.h"
#include "wslib/WsLib.h"

CNpEngine::CNpEngine(CNpEngineCb* owner, const CNpEngineConf& conf, event_base* base)
    : CStreamEngine("Np", conf.OwnThread, base), m_owner(owner), m_conf(conf)
{
}

CNpEngine::~CNpEngine()
{
    StopOnDestroy();
}

int CNpEngine::CreateParts()
{
    if (CreateCacheAndMgr(m_conf.OwnCache, this, m_conf.CacheConf, this, m_conf.ActiveTimeoutMs) < 0)
        return -1;
    if (StartHelperLoops("Np", m_conf.OwnThread, m_conf.LoopCount, this, m_conf.ActiveTimeoutMs) < 0)
        return -1;

    // Bound only: the sockets listen once every engine of the server has
    // bound its own (OpenParts).
    for (bool v6 : {false, true}) {
        if (!(v6 ? m_conf.EnableV6 : m_conf.EnableV4))
            continue;
        auto l = std::make_shared<CNpListener>(this, m_base, v6 ? m_conf.WsAddrV6 : m_conf.WsAddrV4);
        {
            std::lock_guard<std::mutex> lock(m_stateMtx);
            (v6 ? m_wsV6 : m_wsV4) = l;
        }
        if (l->Bind() < 0) {
            ListenerFailed(false, v6);
            return -1;
        }
    }

    if ((m_conf.EnableV4 || m_conf.EnableV6) && m_conf.TlsConf.IsUnset()) {
        // No key is shipped with the server: without a configured
        // certificate there is simply no wss.
        LogInfo("Net SNp Engine No Certificate Configured! Wss Listeners Not Started!");
        return 0;
    }
    for (bool v6 : {false, true}) {
        if (!(v6 ? m_conf.EnableV6 : m_conf.EnableV4))
            continue;
        auto l = std::make_shared<CNpSListener>(this, m_base, v6 ? m_conf.WssAddrV6 : m_conf.WssAddrV4,
                                                m_conf.TlsConf);
        {
            std::lock_guard<std::mutex> lock(m_stateMtx);
            (v6 ? m_wssV6 : m_wssV4) = l;
        }
        if (l->Bind() < 0) {
            ListenerFailed(true, v6);
            return -1;
        }
    }
    return 0;
}

int CNpEngine::OpenParts()
{
    std::shared_ptr<CNpListener> ws[2];
    std::shared_ptr<CNpSListener> wss[2];
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        ws[0] = m_wsV4;
        ws[1] = m_wsV6;
        wss[0] = m_wssV4;
        wss[1] = m_wssV6;
    }
    for (int v6 = 0; v6 < 2; ++v6) {
        if (ws[v6] && ws[v6]->Listen() < 0) {
            ListenerFailed(false, v6 != 0);
            return -1;
        }
    }
    for (int v6 = 0; v6 < 2; ++v6) {
        if (wss[v6] && wss[v6]->Listen() < 0) {
            ListenerFailed(true, v6 != 0);
            return -1;
        }
    }
    return 0;
}

void CNpEngine::ListenerFailed(bool tls, bool v6)
{
    if (tls) {
        LogError(v6 ? "Net SNp Engine Create Listener V6 Failed!" : "Net SNp Engine Create Listener V4 Failed!");
        LogError("Net SNp Engine Create Listener Failed!");
    } else {
        LogError(v6 ? "Net Np Engine Create Listener V6 Failed!" : "Net Np Engine Create Listener V4 Failed!");
        LogError("Net Np Engine Create Listener Failed!");
    }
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
        TakeCacheAndMgrLocked(mgr, cache);
    }
    std::vector<std::shared_ptr<HelperLoop>> loops = TakeHelperLoops();
    // Each helper loop closes its connections on its own thread as it ends,
    // before the listeners they were accepted from go (accepts run on this
    // thread, so none is handed out meanwhile).
    for (auto& loop : loops)
        loop->Stop();
    loops.clear();
    if (wsV4)
        wsV4->Uninit();
    if (wsV6)
        wsV6->Uninit();
    wsV4.reset();
    wsV6.reset();
    wssV4.reset();   // the destructors stop the TLS listeners
    wssV6.reset();
    ReleaseCacheAndMgr(mgr, cache);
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

int CNpEngine::AddAccepted(WsConn* conn)
{
    return HandOut([](WsConn* ws) { WsConnClose(ws); }, conn);
}

int CNpEngine::OnLoopRecvData(CNpConnMgr& mgr, std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf)
{
    return PassOn(m_conf.OwnCache, mgr, conn, buf,
                  [this, &buf](std::shared_ptr<CNpConn>& shared) { return RecvToOwner(shared, buf); });
}

void CNpEngine::OnLoopClose(std::shared_ptr<CNpConn>& conn)
{
    OnClose(conn);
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
    return DeliverRecvData(m_conf.OwnCache, conn, buf,
                           [this, &buf](std::shared_ptr<CNpConn>& shared) { return RecvToOwner(shared, buf); });
}

int CNpEngine::RecvToOwner(std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf)
{
    return m_owner ? m_owner->ProcessNpEngineRecvData(this, conn, buf) : -1;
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
