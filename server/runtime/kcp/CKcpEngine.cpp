#include "kcp/CKcpEngine.h"

#include <sys/socket.h>
#include <netinet/in.h>

#include <cstdlib>

#include "log/CDLogOpt.h"

CKcpEngine::CKcpEngine(CKcpEngineCb* owner, const CKcpEngineConf& conf, event_base* base)
    : m_owner(owner), m_conf(conf), m_base(base) {}

CKcpEngine::~CKcpEngine() = default;

int CKcpEngine::Start() {
  if (m_conf.OwnThread) {
    m_thread = std::thread([this] {
      if (Run() < 0) {
        LogError("Net Kcp Engine Run Failed! Exit!");
        std::exit(1);
      }
    });
    LogInfo("Net Kcp Engine Thread Start!");
    return 0;
  }
  return CreateParts();
}

int CKcpEngine::Run() {
  int result = 0;
  m_evEngine = std::make_shared<CEvEngine>(this);
  event_base* base = CEvEngine::NewBase();
  if (base == nullptr) {
    LogError("Net Kcp Engine Init Event Engine Failed!");
    m_evEngine.reset();
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_evEngine->SetBase(base);
    m_base = base;
  }
  if (CreateParts() < 0) {
    result = -1;
  } else {
    bool stopping;
    {
      std::lock_guard<std::mutex> lock(m_stopMutex);
      stopping = m_stopping;
    }
    m_running = true;
    if (!stopping && event_base_dispatch(base) < 0) {
      LogError("Net Kcp Engine Start Event Engine Failed!");
      result = -1;
    }
    m_running = false;
  }
  // The parts' events live on this base: release them before it goes.
  ReleaseParts();
  {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_evEngine->FreeBase();
    m_base = nullptr;
  }
  m_evEngine.reset();
  return result;
}

uint16_t CKcpEngine::BoundPort(const std::shared_ptr<CUdpConn>& sock) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(sock->GetSocket(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

int CKcpEngine::CreateParts() {
  if (m_conf.OwnCache) {
    m_cache = std::make_shared<CSvrNetCache>(this, m_conf.CacheConf, m_base);
    if (m_cache->Init() < 0 || m_cache->Start() < 0) {
      LogError("Net Kcp Engine Create Cache Failed!");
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
  m_connMgr = std::make_shared<CKcpConnMgr>(this, mc, m_base);
  CZSeqRule rule;
  rule.Ascending = true;
  rule.Minimum = 10000;
  rule.Maximum = 4294967294ULL;
  rule.Step = 1;
  rule.Wrap = true;
  auto timer = std::make_shared<CEvTimer>(static_cast<CEvTimerCb*>(m_connMgr.get()), m_base, 1000, false, true);
  if (m_connMgr->GetConvGen().SetRule(rule) != 0 || timer->Start() < 0) {
    LogError("Net Kcp Engine Create Conn Mgr Failed!");
    return -1;
  }
  m_connMgr->SetCheckTimer(timer);

  struct Family {
    bool enabled;
    const CAddr& addr;
    std::shared_ptr<CUdpConn>& sock;
    std::atomic<uint16_t>& port;
    const char* failText;
  };
  Family families[] = {
      {m_conf.EnableV4, m_conf.LocalAddrV4, m_udpV4, m_portV4, "Net Kcp Engine Create Listener V4 Failed!"},
      {m_conf.EnableV6, m_conf.LocalAddrV6, m_udpV6, m_portV6, "Net Kcp Engine Create Listener V6 Failed!"},
  };
  for (Family& f : families) {
    if (!f.enabled) continue;
    f.sock = std::make_shared<CUdpConn>(m_base);
    f.sock->SetCallback(this);
    f.sock->SetLocalAddr(f.addr);
    if (f.sock->Init() != 0) {
      LogError(f.failText);
      LogError("Net Kcp Engine Create Listener Failed!");
      return -1;
    }
    f.port = BoundPort(f.sock);
  }
  return 0;
}

void CKcpEngine::ReleaseParts() {
  // Sockets closed, connections and timers released, cache stopped. The
  // objects themselves stay until the engine is destroyed: worker threads
  // may still be sending through them, and find them closed.
  if (m_udpV4) m_udpV4->Uninit();
  if (m_udpV6) m_udpV6->Uninit();
  if (m_connMgr) m_connMgr->Uninit();
  if (m_cache) {
    m_cache->Stop();
    m_cache->Clear();
    m_cache->ClearRecv();
    m_cache->ClearSend();
    m_cache->Reset();
  }
}

void CKcpEngine::Stop() {
  if (!m_conf.OwnThread) {
    ReleaseParts();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_stopping = true;
    if (m_base != nullptr) event_base_loopbreak(m_base);
  }
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

// ------------------------------------------------------------ callbacks

int CKcpEngine::OnRecvData(CUdpConn*, std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) {
  if (!m_connMgr) return -1;
  return m_connMgr->ProcessKcpData(datagram, sender) >= 0 ? 0 : -1;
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
  // Runs on whichever thread sends; the sockets stay until the loop ends.
  if (m_conf.EnableV4 && m_udpV4 && !dest.BIPv6) return m_udpV4->SendTo(datagram, dest);
  if (m_conf.EnableV6 && m_udpV6 && dest.BIPv6) return m_udpV6->SendTo(datagram, dest);
  return -1;
}

int CKcpEngine::OnRecvData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& rbuf) {
  if (conn == nullptr || !m_connMgr) return -1;
  std::shared_ptr<CKcpConn> shared;
  if (m_connMgr->GetConn(conn->Conv, shared) < 0 || !shared) return -1;
  if (m_conf.OwnCache) {
    if (!m_cache) return -1;
    std::shared_ptr<CNetConn> base = shared;
    return m_cache->RecvData(base, rbuf) < 0 ? -1 : 0;
  }
  if (m_owner == nullptr) return -1;
  return m_owner->ProcessKcpEngineRecvData(this, shared, rbuf) < 0 ? -1 : 0;
}

void CKcpEngine::OnClose(std::shared_ptr<CKcpConn>& conn) {
  if (m_owner != nullptr) m_owner->ProcessKcpEngineDisconn(this, conn);
}
