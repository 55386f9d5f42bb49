#include "kcp/CKcpLoop.h"

#include "log/CDLogOpt.h"

CKcpLoop::CKcpLoop(CKcpLoopCb* owner, bool enableV4, const CAddr& addrV4, bool enableV6, const CAddr& addrV6)
    : CEngineLoop("Kcp", true, nullptr),
      m_owner(owner),
      m_enableV4(enableV4),
      m_enableV6(enableV6),
      m_addrV4(addrV4),
      m_addrV6(addrV6) {
  SetQuiet();
}

CKcpLoop::~CKcpLoop() { StopOnDestroy(); }

CKcpSchedulerPtr CKcpLoop::GetScheduler() {
  std::lock_guard<std::mutex> lock(m_stateMtx);
  return m_sched;
}

int CKcpLoop::CreateParts() {
  auto sched = std::make_shared<CKcpScheduler>(m_base);
  if (sched->Init() != 0) {
    LogError(Text("Create Conn Mgr Failed!"));
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(m_stateMtx);
    m_sched = sched;
  }
  struct Family {
    bool enabled;
    const CAddr& addr;
    std::shared_ptr<CUdpConn>& sock;
    const char* failText;
  };
  Family families[] = {
      {m_enableV4, m_addrV4, m_udpV4, "Create Listener V4 Failed!"},
      {m_enableV6, m_addrV6, m_udpV6, "Create Listener V6 Failed!"},
  };
  for (Family& f : families) {
    if (!f.enabled) continue;
    auto sock = std::make_shared<CUdpConn>(m_base);
    sock->SetCallback(this);
    sock->SetLocalAddr(f.addr);
    sock->SetReusePort(true);
    sock->SetRecvBatch(CUdpConn::kPortRecvBatch);
    f.sock = sock;
    if (sock->Init() != 0) {
      LogError(Text(f.failText));
      LogError(Text("Create Listener Failed!"));
      return -1;
    }
  }
  return 0;
}

void CKcpLoop::ReleaseParts() {
  // The sockets first: nothing more is read here. Connections served by
  // this scheduler find it closed and are released by the engine.
  if (m_udpV4) m_udpV4->Uninit();
  if (m_udpV6) m_udpV6->Uninit();
  CKcpSchedulerPtr sched;
  {
    std::lock_guard<std::mutex> lock(m_stateMtx);
    sched.swap(m_sched);
  }
  if (sched) sched->Uninit();
}

int CKcpLoop::OnRecvData(CUdpConn*, std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) {
  CKcpSchedulerPtr sched = GetScheduler();
  if (!sched || m_owner == nullptr) return -1;
  return m_owner->OnLoopDatagram(datagram, sender, sched);
}

void CKcpLoop::OnError(CUdpConn*) {
  if (m_owner != nullptr) m_owner->OnLoopError();
}
