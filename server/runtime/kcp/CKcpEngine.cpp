#include "kcp/CKcpEngine.h"

#include <sys/socket.h>
#include <netinet/in.h>

#include "log/CDLogOpt.h"

CKcpEngine::CKcpEngine(CKcpEngineCb* owner, const CKcpEngineConf& conf, event_base* base)
    : CEngineLoop("Kcp", conf.OwnThread, base), m_owner(owner), m_conf(conf) {}

CKcpEngine::~CKcpEngine() { StopOnDestroy(); }

std::shared_ptr<CSvrNetCache> CKcpEngine::GetCache() { return m_cache.Get(); }

std::shared_ptr<CKcpConnMgr> CKcpEngine::GetConnMgr() { return m_connMgr.Get(); }

uint16_t CKcpEngine::BoundPort(const std::shared_ptr<CUdpConn>& sock) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(sock->GetSocket(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

int CKcpEngine::CreateParts() {
  std::shared_ptr<CSvrNetCache> cache;
  if (m_conf.OwnCache) {
    cache = std::make_shared<CSvrNetCache>(this, m_conf.CacheConf, m_base);
    if (cache->Init() < 0 || cache->Start() < 0) {
      LogError(Text("Create Cache Failed!"));
      return -1;
    }
  }

  CKcpConnMgrConf mc;
  mc.OwnSocket = m_conf.OwnSocket;
  mc.LocalAddrV4 = m_conf.LocalAddrV4;
  mc.LocalAddrV6 = m_conf.LocalAddrV6;
  mc.ActiveTimeoutMs = m_conf.ActiveTimeoutMs;
  mc.MaxConns = m_conf.MaxConns;
  mc.MaxConnsPerIp = m_conf.MaxConnsPerIp;
  auto mgr = std::make_shared<CKcpConnMgr>(this, mc, m_base);
  CZSeqRule rule;
  rule.Ascending = true;
  rule.Minimum = 10000;
  rule.Maximum = 4294967294ULL;
  rule.Step = 1;
  rule.Wrap = true;
  auto timer = std::make_shared<CEvTimer>(static_cast<CEvTimerCb*>(mgr.get()), m_base, 1000, false, false);
  m_cache.Set(cache);
  m_connMgr.Set(mgr);
  if (mgr->GetConvGen().SetRule(rule) != 0 || timer->Start() < 0) {
    LogError(Text("Create Conn Mgr Failed!"));
    return -1;
  }
  mgr->SetCheckTimer(timer);

  struct Family {
    bool enabled;
    const CAddr& addr;
    std::shared_ptr<CUdpConn>& sock;
    std::atomic<uint16_t>& port;
    CPortClaim& claim;
    const char* failText;
  };
  Family families[] = {
      {m_conf.EnableV4, m_conf.LocalAddrV4, m_udpV4, m_portV4, m_claimV4, "Create Listener V4 Failed!"},
      {m_conf.EnableV6, m_conf.LocalAddrV6, m_udpV6, m_portV6, m_claimV6, "Create Listener V6 Failed!"},
  };
  for (Family& f : families) {
    if (!f.enabled) continue;
    auto sock = std::make_shared<CUdpConn>(m_base);
    sock->SetCallback(this);
    sock->SetLocalAddr(f.addr);
    // The helper loops' sockets share the port with this one
    // (SO_REUSEPORT), which would let a second server's sockets share it
    // too: the claim refuses a second server, and this socket, the first
    // of the port, binds only where no other socket is.
    sock->SetReusePort(UsesHelperLoops());
    sock->SetOpensPort(true);
    sock->SetRecvBatch(CUdpConn::kPortRecvBatch);
    {
      std::lock_guard<std::mutex> lock(m_stateMtx);
      if (f.sock) m_oldSockets.push_back(f.sock);
      f.sock = sock;
    }
    (&f.sock == &m_udpV4 ? m_sendV4 : m_sendV6) = sock.get();
    if (!f.claim.Take(CPortClaim::Proto::Udp, f.addr.BIPv6, f.addr.Port) || sock->Init() != 0) {
      LogError(Text(f.failText));
      LogError(Text("Create Listener Failed!"));
      return -1;
    }
    f.port = BoundPort(sock);
  }
  return UsesHelperLoops() ? StartHelperLoops() : 0;
}

int CKcpEngine::StartHelperLoops() {
  CAddr v4 = m_conf.LocalAddrV4;
  CAddr v6 = m_conf.LocalAddrV6;
  v4.Port = m_portV4;
  v6.Port = m_portV6;
  for (uint32_t i = 1; i < m_conf.LoopCount; ++i) {
    auto loop = std::make_shared<CKcpLoop>(this, m_conf.EnableV4, v4, m_conf.EnableV6, v6);
    {
      // Published first: a failed start is stopped with the others.
      std::lock_guard<std::mutex> lock(m_stateMtx);
      m_loops.push_back(loop);
    }
    if (loop->Start() < 0 || !loop->WaitBound(5000)) {
      LogError(Text("Start Event Engine Failed!"));
      return -1;
    }
  }
  return 0;
}

size_t CKcpEngine::LoopCount() {
  std::lock_guard<std::mutex> lock(m_stateMtx);
  return m_loops.size() + 1;
}

void CKcpEngine::ReleaseParts() {
  // Sockets closed, connections and timers released, cache stopped. The
  // socket objects stay until the engine goes (see the header).
  std::shared_ptr<CUdpConn> v4, v6;
  std::shared_ptr<CKcpConnMgr> mgr;
  std::shared_ptr<CSvrNetCache> cache;
  std::vector<CKcpLoopPtr> loops;
  {
    std::lock_guard<std::mutex> lock(m_stateMtx);
    loops.swap(m_loops);
  }
  // The helper loops first: once they have ended nothing reads the port
  // and no session of theirs is served any more.
  for (auto& loop : loops) loop->Stop();
  loops.clear();
  {
    std::lock_guard<std::mutex> lock(m_stateMtx);
    v4 = m_udpV4;
    v6 = m_udpV6;
    mgr = m_connMgr.Take();
    cache = m_cache.Take();
  }
  if (v4) v4->Uninit();
  if (v6) v6->Uninit();
  m_claimV4.Release();
  m_claimV6.Release();
  if (mgr) mgr->Uninit();
  if (cache) {
    cache->Stop();
    cache->Clear();
  }
}

// ------------------------------------------------------------ callbacks

int CKcpEngine::OnRecvData(CUdpConn*, std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) {
  std::shared_ptr<CKcpConnMgr> mgr = GetConnMgr();
  if (!mgr) return -1;
  return mgr->ProcessKcpData(datagram, sender) >= 0 ? 0 : -1;
}

void CKcpEngine::OnError(CUdpConn*) {
  if (m_owner != nullptr) m_owner->ProcessKcpEngineError(this);
}

int CKcpEngine::OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) {
  if (m_owner == nullptr) return -1;
  return m_owner->ProcessKcpEnginePacket(idx, conn, pkg);
}

void CKcpEngine::OnSendResult(CNetCacheNode* node, CNetResult& result) {
  if (m_owner != nullptr) m_owner->ProcessKcpEngineSendResult(node, result);
}

int CKcpEngine::OnSendData(CKcpConn*, std::shared_ptr<CZDataBuf>& datagram, CAddr& dest) {
  // Runs on whichever thread sends. Any socket on the port sends from the
  // same address: this loop's serves every connection.
  CUdpConn* sock = nullptr;
  if (m_conf.EnableV4 && !dest.BIPv6) sock = m_sendV4.load();
  else if (m_conf.EnableV6 && dest.BIPv6) sock = m_sendV6.load();
  return sock != nullptr ? sock->SendTo(datagram, dest) : -1;
}

int CKcpEngine::OnLoopDatagram(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, const CKcpSchedulerPtr& sched) {
  std::shared_ptr<CKcpConnMgr> mgr = GetConnMgr();
  if (!mgr) return -1;
  return mgr->ProcessKcpData(datagram, sender, sched) >= 0 ? 0 : -1;
}

void CKcpEngine::OnLoopError() {
  if (m_owner != nullptr) m_owner->ProcessKcpEngineError(this);
}

int CKcpEngine::OnRecvData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& rbuf) {
  if (conn == nullptr) return -1;
  // A connection hands on only while it has its session, which it loses
  // when the table releases it; no table lookup per message.
  std::shared_ptr<CKcpConn> shared = conn->weak_from_this().lock();
  if (!shared || shared->Conv == 0) return -1;
  if (m_conf.OwnCache) {
    std::shared_ptr<CSvrNetCache> cache = GetCache();
    if (!cache) return -1;
    std::shared_ptr<CNetConn> base = shared;
    return cache->RecvData(base, rbuf) < 0 ? -1 : 0;
  }
  if (m_owner == nullptr) return -1;
  return m_owner->ProcessKcpEngineRecvData(this, shared, rbuf) < 0 ? -1 : 0;
}

void CKcpEngine::OnClose(std::shared_ptr<CKcpConn>& conn) {
  if (m_owner != nullptr) m_owner->ProcessKcpEngineDisconn(this, conn);
}
