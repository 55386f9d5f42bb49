// CServer: creation, start, stop and release of every component.
#include "server/CServer.h"

#include <algorithm>
#include <csignal>
#include <malloc.h>
#include <thread>

#include <event2/event.h>

#include "config/CConfig.h"
#include "engine/CLoopGate.h"
#include "engine/CSDBUStore.h"
#include "log/CDLogOpt.h"
#include "server/ProtobufLogRoute.h"
#include "work/CSWMod.h"

namespace {

CAddr ListenAddr(bool v6, const std::string& ip, uint16_t port, const CConfig& c)
{
    CAddr a;
    a.BIPv6 = v6;
    a.IP = ip;
    a.Port = port;
    a.IfName = c.IFName;
    a.BSetScopeId = c.BSetIFScopeId;
    return a;
}

CNetCacheConf EngineCacheConf()
{
    CNetCacheConf c;
    c.BIdleKeepalive = true;
    return c;
}

}  // namespace

CServer::CServer() = default;

CServer::~CServer()
{
    Uninit();
}

int CServer::Init()
{
    protolog::Install();
    const CConfig& c = *CConfig::GetInstance();
    if (!c.EnableIPv4 && !c.EnableIPv6) {
        LogError("not ipv4 and not ipv6");
        return -1;
    }

    m_evEngine = std::make_shared<CEvEngine>(this);
    m_evEngine->SetBase(CEvEngine::NewBase());
    event_base* base = m_evEngine->GetBase();
    if (!base) {
        LogError("Event Engine Init Failed!");
        return -1;
    }
    m_endQueue.reset(new CEvTaskQueue(base));
    if (m_endQueue->Init() != 0) {
        m_endQueue.reset();
        LogError("Event Engine Init Failed!");
        return -1;
    }

    m_parked.reset(new CParkedSends(base));
    if (m_parked->Init() != 0) {
        m_parked.reset();
        LogError("Event Engine Init Failed!");
        return -1;
    }

    // Once quiet after a burst, the nodes the network threads keep to free
    // themselves go first, so that what they held can go back too.
    m_idleTrim.reset(new CIdleTrim(base, [] {
        CSWMod::SweepRetired();
        malloc_trim(0);
    }));
    if (m_idleTrim->Init() != 0) {
        m_idleTrim.reset();
        LogError("Event Engine Init Failed!");
        return -1;
    }
    CIdleTrim::Install(m_idleTrim.get());

    m_loginCheck.Configure(c.LoginSecret, c.OwnerLoginFile);

    if (c.EnableDBEngine) {
        m_dbEngine = std::make_shared<CSDBEngine>(this, 4u, true);
        if (m_dbEngine->Init() < 0) {
            LogError("SDBEngine Init Failed!");
            return -1;
        }
    }

    CNetCacheConf own;
    own.BIdleKeepalive = true;
    own.BSendQueue = true;
    m_netCache = std::make_shared<CSvrNetCache>(this, own, base);

    CKcpEngineConf kc;
    kc.OwnThread = true;
    kc.OwnCache = true;
    kc.OwnSocket = false;
    kc.EnableV4 = c.EnableIPv4;
    kc.EnableV6 = c.EnableIPv6;
    kc.LocalAddrV4 = ListenAddr(false, c.InnerIPv4, c.SignalUdpPort, c);
    kc.LocalAddrV6 = ListenAddr(true, c.InnerIPv6, c.SignalUdpPort, c);
    kc.CacheConf = EngineCacheConf();
    kc.ActiveTimeoutMs = c.NetActiveSvrTimeoutMsec;
    kc.MaxConns = c.KcpMaxConns;
    kc.MaxConnsPerIp = c.KcpMaxConnsPerIp;
    m_kcpEngine = std::make_shared<CKcpEngine>(this, kc, base);

    CTcpEngineConf tc;
    tc.OwnThread = true;
    tc.OwnCache = true;
    tc.EnableV4 = c.EnableIPv4;
    tc.EnableV6 = c.EnableIPv6;
    tc.LocalAddrV4 = ListenAddr(false, c.InnerIPv4, c.SignalTcpPort, c);
    tc.LocalAddrV6 = ListenAddr(true, c.InnerIPv6, c.SignalTcpPort, c);
    tc.CacheConf = EngineCacheConf();
    tc.ActiveTimeoutMs = c.NetActiveSvrTimeoutMsec;
    // One loop thread reading, routing and acknowledging for every TCP
    // client caps the server near one core's worth of messages, and under
    // overload a message waits for its loop's turn over every connection
    // it serves: one for every two cores (or part of two), as many as the
    // group modules they feed at most.
    tc.LoopCount = std::max(1u, std::min(8u, (std::thread::hardware_concurrency() + 1) / 2));
    m_tcpEngine = std::make_shared<CTcpEngine>(this, tc, base);

    CNpEngineConf nc;
    nc.OwnThread = true;
    nc.OwnCache = true;
    // Without EnableWS the engine runs with no listener: neither WebSocket
    // port is asked for, so another program holding one cannot stop us.
    nc.EnableV4 = c.EnableIPv4 && c.EnableWS;
    nc.EnableV6 = c.EnableIPv6 && c.EnableWS;
    if (!c.EnableWS)
        LogInfo("Net Np Engine Listeners Off! EnableWS Is 0!");
    nc.WsAddrV4 = ListenAddr(false, c.InnerIPv4, c.SignalWSPort, c);
    nc.WsAddrV6 = ListenAddr(true, c.InnerIPv6, c.SignalWSPort, c);
    nc.WssAddrV4 = ListenAddr(false, c.InnerIPv4, c.SignalWSSPort, c);
    nc.WssAddrV6 = ListenAddr(true, c.InnerIPv6, c.SignalWSSPort, c);
    nc.TlsConf.ServerName = c.WssServerName;
    nc.TlsConf.CertificateFile = c.WssCertificateFile;
    nc.TlsConf.PrivateKeyFile = c.WssPrivateKeyFile;
    nc.TlsConf.ChainFile = c.WssChainFile;
    nc.TlsConf.CACertificateFile = c.WssCACertificateFile;
    nc.TlsConf.CAPrivateKeyFile = c.WssCAPrivateKeyFile;
    nc.CacheConf = EngineCacheConf();
    nc.ActiveTimeoutMs = c.NetActiveSvrTimeoutMsec;
    m_npEngine = std::make_shared<CNpEngine>(this, nc, base);

    CRedisConf rc;
    rc.Host = c.RedisHost;
    rc.Port = c.RedisPort;
    rc.Password = c.RedisPswd;
    rc.BOwnThread = rc.BQueueMsg = rc.BQueueSub = 1;
    if (c.EnableRedisSub)
        m_redisSub = std::make_shared<CRedisSub>(this, rc, base);
    if (c.EnableRedisPub)
        m_redisPub = std::make_shared<CRedisPub>(this, rc, base);
    if (m_redisPub)
        m_redisPub->SetHeldLimits(c.RedisHoldMsec, c.RedisHoldMax);
    if (m_redisPub && m_redisSub) {
        // A publication on a channel this server has just asked for waits
        // until the subscription stands, so that it comes back here too.
        CRedisSub* sub = m_redisSub.get();
        m_redisPub->SetHold([sub](const std::string& ch) { return sub->IsPending(ch); }, c.RedisHoldMsec);
    }

    CSWEngineConf wc;
    wc.UserConf.ModCount = 8;
    wc.UserConf.BThread = true;
    wc.UserConf.BStatusNode = false;
    wc.UserConf.SharedGroups = m_redisPub || m_redisSub;
    if (c.EnableDBEngine)
        wc.UserConf.StoreMaker = [] { return std::static_pointer_cast<CSUStore>(std::make_shared<CSDBUStore>()); };
    wc.GroupConf.ModCount = 8;
    wc.GroupConf.BThread = true;
    m_swEngine = std::make_shared<CSWEngine>(base, this, wc);
    if (m_swEngine->Init() < 0) {
        LogError("SWork Engine Init Failed!");
        return -1;
    }

    m_pkgProc = std::make_shared<CSPkgProc>(this);
    return 0;
}

int CServer::Start()
{
    if (m_swEngine && m_swEngine->Start() < 0) {
        LogError("SWork Engine Start Failed!");
        return -1;
    }
    if (m_dbEngine && m_dbEngine->Start() < 0) {
        LogError("SDBEngine Start Failed!");
        return -1;
    }
    if (m_redisPub && m_redisPub->Start() < 0) {
        LogError("Redis Pub Start Failed!");
        return -1;
    }
    if (m_redisSub && m_redisSub->Start() < 0) {
        LogError("Redis Sub Start Failed!");
        return -1;
    }
    if (m_netCache && m_netCache->Start() < 0) {
        LogError("Net Cache Start Failed!");
        return -1;
    }
    event_base* base = m_evEngine ? m_evEngine->GetBase() : nullptr;
    if (!base)
        return -1;
    // A client may connect as soon as a listener is made: a SIGTERM or
    // SIGINT from then on must end the server in order, not by default.
    InstallSignals();
    // The network engines make their listeners on their own threads; none
    // of them listens until all are bound, and none serves a client until
    // all listen.
    CLoopGate::Close();
    if (StartEngines() < 0)
        return -1;

    const int r = event_base_dispatch(base);
    RemoveSignals();
    if (r < 0)
        LogError("Event Engine Run Failed!");
    else if (r > 0)
        LogError("Event Engine Run Exit!");
    return r;
}

int CServer::StartEngines()
{
    struct Engine {
        CEngineLoop* loop;
        const char* startFailure;
    };
    const Engine engines[] = {
        {m_kcpEngine.get(), "Net Kcp Engine Start Failed!"},
        {m_tcpEngine.get(), "Net Tcp Engine Start Failed!"},
        {m_npEngine.get(), "Net Np Engine Start Failed!"},
    };
    auto failed = [](const Engine& e) {
        // A loop that could not make its parts has logged why and ends the
        // process (exit code 1); joining it waits for that. Had it ended
        // some other way, the start fails here.
        if (!e.loop->IsBound())
            e.loop->Stop();
        LogError(e.startFailure);
        return -1;
    };
    // One engine after the other claims its ports and binds: of two servers
    // started together on the same ports, the one that claims the first
    // port runs, and the other ends at that port before it bound any other.
    for (const Engine& e : engines) {
        if (!e.loop)
            continue;
        if (e.loop->Start() < 0) {
            LogError(e.startFailure);
            return -1;
        }
        if (!e.loop->WaitBound(kListenersMadeMs))
            return failed(e);
    }
    // Every listening socket is bound: now all of them listen, then they
    // serve. A port that could not be had has ended the start before any
    // socket took a connection.
    CLoopGate::AllowListening();
    for (const Engine& e : engines) {
        if (e.loop && !e.loop->WaitListening(kListenersMadeMs))
            return failed(e);
    }
    CLoopGate::Open();
    return 0;
}

void CServer::Stop()
{
    if (m_evEngine && m_evEngine->GetBase()) {
        event_base_loopbreak(m_evEngine->GetBase());
        LogInfo("Event Engine Stop!");
    }
    if (m_npEngine) {
        m_npEngine->Stop();
        LogInfo("Net Np Engine Stop!");
    }
    if (m_tcpEngine) {
        m_tcpEngine->Stop();
        LogInfo("Net Tcp Engine Stop!");
    }
    if (m_kcpEngine) {
        m_kcpEngine->Stop();
        LogInfo("Net Kcp Engine Stop!");
    }
    // A start that failed left the gate closed; with the engines gone it
    // holds nobody, and loops made later in this process must not wait.
    CLoopGate::Open();
    if (m_netCache) {
        m_netCache->Stop();
        LogInfo("Net Cache Stop!");
    }
    if (m_redisPub)
        m_redisPub->Stop();
    if (m_redisSub)
        m_redisSub->Stop();
    if (m_dbEngine) {
        m_dbEngine->Stop();
        LogInfo("SDBEngine Stop!");
    }
    if (m_swEngine) {
        m_swEngine->Stop();
        LogInfo("SWork Engine Stop!");
    }
}

int CServer::Uninit()
{
    m_npEngine.reset();
    m_tcpEngine.reset();
    m_kcpEngine.reset();
    if (m_redisPub) {
        m_redisPub->ClearQueues();
        m_redisPub.reset();
    }
    if (m_redisSub) {
        m_redisSub->ClearQueues();
        m_redisSub.reset();
    }
    if (m_netCache) {
        m_netCache->Clear();
        m_netCache.reset();
    }
    m_pkgProc.reset();
    if (m_swEngine) {
        m_swEngine->Uninit();
        m_swEngine.reset();
    }
    if (m_dbEngine) {
        m_dbEngine->Uninit();
        m_dbEngine.reset();
    }
    // No loop or worker that reports its turns is left.
    CIdleTrim::Install(nullptr);
    m_idleTrim.reset();
    if (m_evEngine) {
        RemoveSignals();
        if (m_endQueue) {
            m_endQueue->Uninit();
            m_endQueue.reset();
        }
        m_parked.reset();
        m_evEngine->FreeBase();
        m_evEngine.reset();
    }
    return 0;
}

void CServer::RequestEnd()
{
    event_base* base = m_evEngine ? m_evEngine->GetBase() : nullptr;
    if (!base)
        return;
    // Posted, so that a request made before the loop runs is not lost.
    if (!m_endQueue || m_endQueue->Post([base] { event_base_loopbreak(base); }) != 0)
        event_base_loopbreak(base);
}

void CServer::InstallSignals()
{
    event_base* base = m_evEngine->GetBase();
    if (!m_sigTerm) {
        m_sigTerm = evsignal_new(base, SIGTERM, &CServer::OnSignal, this);
        if (m_sigTerm)
            evsignal_add(m_sigTerm, nullptr);
    }
    if (!m_sigInt) {
        m_sigInt = evsignal_new(base, SIGINT, &CServer::OnSignal, this);
        if (m_sigInt)
            evsignal_add(m_sigInt, nullptr);
    }
}

void CServer::RemoveSignals()
{
    if (m_sigTerm) {
        event_free(m_sigTerm);
        m_sigTerm = nullptr;
    }
    if (m_sigInt) {
        event_free(m_sigInt);
        m_sigInt = nullptr;
    }
}

void CServer::OnSignal(int, short, void* arg)
{
    auto* self = static_cast<CServer*>(arg);
    LogInfo("Server Signal Stop!");
    event_base_loopbreak(self->m_evEngine->GetBase());
}

void CServer::ProcessKcpEngineError(CKcpEngine*)
{
    RequestEnd();
    CDLogOpt::Instance()->Log(DLTAG_SERVER, DLLV_ERROR, 0, "CServer::ProcessKcpEngineError: Stop!");
}

void CServer::ProcessTcpEngineError(CTcpEngine*)
{
    RequestEnd();
    CDLogOpt::Instance()->Log(DLTAG_SERVER, DLLV_ERROR, 0, "CServer::ProcessTcpEngineError: Stop!");
}

void CServer::ProcessNpEngineError(CNpEngine*)
{
    RequestEnd();
    CDLogOpt::Instance()->Log(DLTAG_SERVER, DLLV_ERROR, 0, "CServer::ProcessNpEngineError: Stop!");
}
