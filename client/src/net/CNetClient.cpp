#include "net/CNetClient.h"

#include "net/CKcpClient.h"
#include "net/CTcpClient.h"
#include "net/CUdpClient.h"
#include "net/CWSClient.h"
#include "net/ClientCodes.h"

CNetClient::CNetClient(CNetClientCb* owner, const CNetClientConf& conf)
    : CNetConn(static_cast<ENetProto>(conf.NetProto)),
      m_owner(owner),
      m_netProto(conf.NetProto),
      m_reserved1(conf.Reserved1),
      m_reserved2(conf.Reserved2),
      m_reserved3(conf.Reserved3),
      m_reserved4(conf.Reserved4),
      m_reserved5(conf.Reserved5),
      m_reserved6(conf.Reserved6),
      m_keepaliveEnable(conf.KeepaliveEnable),
      m_keepaliveTimeoutMsec(conf.KeepaliveTimeoutMsec) {}

CNetClient::~CNetClient() { Uninit(); }

CKcpClient* CNetClient::Kcp() {
  return m_netProto == ENetProto_KCP ? static_cast<CKcpClient*>(m_main.get()) : nullptr;
}

int CNetClient::Init() {
  switch (m_netProto) {
    case ENetProto_KCP: {
      auto udp = std::make_shared<CUdpClient>(static_cast<CUdpClientCb*>(this));
      m_udp = udp;
      if (udp->Init() < 0) {
        return -1;
      }
      m_main = std::make_shared<CKcpClient>(static_cast<CKcpClientCb*>(this));
      break;
    }
    case ENetProto_TCP:
      m_main = std::make_shared<CTcpClient>(static_cast<CTcpClientCb*>(this));
      break;
    case ENetProto_WS:
      m_main = std::make_shared<CWSClient>(static_cast<CWSClientCb*>(this));
      break;
    case ENetProto_WSS: {
      // Reserved1: the CA file, Reserved2: the name on the server's
      // certificate (see CTesselConf).
      CWSTlsConf tls;
      tls.CAFile = m_reserved1;
      tls.ServerName = m_reserved2;
      m_main = std::make_shared<CWSClient>(static_cast<CWSClientCb*>(this), tls);
      break;
    }
    default:
      break;
  }
  if (!m_main || m_main->Init() < 0) {
    return -1;
  }
  m_keepaliveTimer = std::make_shared<CPoTimer>(0, kKeepaliveTickMs, false);
  if (m_keepaliveTimer->Start([this] { KeepaliveTick(); }) < 0) {
    return -1;
  }
  return 0;
}

void CNetClient::Uninit() {
  if (m_keepaliveTimer) {
    m_keepaliveTimer->Disable();
    m_keepaliveTimer->Stop();
    m_keepaliveTimer.reset();
  }
  if (m_main) {
    m_main->Uninit();
    m_main.reset();
  }
  if (m_udp) {
    m_udp->Uninit();
    m_udp.reset();
  }
}

int CNetClient::Start() {
  if (!m_main || m_main->Start() < 0) {
    return -1;
  }
  if (m_netProto == ENetProto_KCP && (!m_udp || m_udp->Start() < 0)) {
    return -1;
  }
  return 0;
}

void CNetClient::Stop() {
  if (m_udp) {
    m_udp->Stop();
  }
  if (m_main) {
    m_main->Stop();
  }
}

void CNetClient::UpdateRecvTime() {
  if (m_udp) {
    m_udp->UpdateRecvTime();
  }
  if (m_main) {
    m_main->UpdateRecvTime();
  }
}

bool CNetClient::IsRecvTimeout(uint32_t limitMs) { return m_main && m_main->IsRecvTimeout(limitMs); }

void CNetClient::UpdateSendTime() {
  if (m_udp) {
    m_udp->UpdateSendTime();
  }
  if (m_main) {
    m_main->UpdateSendTime();
  }
}

bool CNetClient::IsSendTimeout(uint32_t limitMs) { return m_main && m_main->IsSendTimeout(limitMs); }
uint64_t CNetClient::GetRecvTotal() { return m_main ? m_main->GetRecvTotal() : 0; }
uint64_t CNetClient::GetSendTotal() { return m_main ? m_main->GetSendTotal() : 0; }
uint64_t CNetClient::GetRecvRate() { return m_main ? m_main->GetRecvRate() : 0; }
uint64_t CNetClient::GetSendRate() { return m_main ? m_main->GetSendRate() : 0; }

int CNetClient::Connect(const CAddr& peer) {
  m_peerAddr = peer;
  if (m_netProto == ENetProto_KCP && (!m_udp || m_udp->Connect(peer) < 0)) {
    return -1;
  }
  if (!m_main) {
    return -1;
  }
  const bool wasConnected = m_main->IsConnected();
  if (m_main->Connect(peer) < 0) {
    return -1;
  }
  if (!wasConnected) {
    ++m_epoch;
  }
  if (m_keepaliveEnable && m_keepaliveTimer) {
    m_keepaliveTimer->Enable();
  }
  return 0;
}

int CNetClient::ConnectHost(const std::string& ip, uint16_t port) {
  CAddr addr;
  addr.BIPv6 = false;
  addr.IP = ip;
  addr.Port = port;
  return Connect(addr);
}

bool CNetClient::DropAll() {
  if (m_keepaliveTimer) {
    m_keepaliveTimer->Disable();
  }
  bool changed = false;
  if (m_main) {
    changed = m_main->Drop();
  }
  if (m_udp) {
    m_udp->Drop();
  }
  return changed;
}

void CNetClient::Disconnect() { DropAll(); }

bool CNetClient::IsConnected() {
  if (!m_main) {
    return false;
  }
  if (m_netProto == ENetProto_KCP) {
    return m_main->IsConnected() && m_udp && m_udp->IsConnected();
  }
  return m_main->IsConnected();
}

int CNetClient::SendData(std::shared_ptr<CZDataBuf>& pkg) { return m_main ? m_main->SendData(pkg) : -1; }

void CNetClient::KeepaliveTick() {
  if (!m_keepaliveTimer || !m_keepaliveTimer->IsEnabled() || !IsConnected()) {
    return;
  }
  if (IsSendTimeout(kKeepaliveIdleMs)) {
    CNetPkgIdx idx;  // all 0: a fresh sequence and the current time
    std::shared_ptr<CZDataBuf> ka;
    CNetConn::BuildKeepalive(idx, ka);
    SendData(ka);
  }
  if (IsRecvTimeout(m_keepaliveTimeoutMsec)) {
    if (DropAll() && m_owner != nullptr) {
      CNetResult result;
      result.Code = ClientCodes::kKeepaliveTimeout;
      result.Text = ClientCodes::kKeepaliveTimeoutText;
      m_owner->OnNetDisconnect(this, result);
    }
  }
}

int CNetClient::OnTcpRecv(CNetConn*, std::shared_ptr<CZDataBuf>& buf) {
  return m_owner != nullptr ? m_owner->OnNetRecv(this, buf) : -1;
}

int CNetClient::OnTcpError(CNetConn*, CNetResult& result) {
  return m_owner != nullptr ? m_owner->OnNetDisconnect(this, result) : 0;
}

int CNetClient::OnWSRecv(CNetConn*, std::shared_ptr<CZDataBuf>& buf) {
  return m_owner != nullptr ? m_owner->OnNetRecv(this, buf) : -1;
}

int CNetClient::OnWSError(CNetConn*, CNetResult& result) {
  return m_owner != nullptr ? m_owner->OnNetDisconnect(this, result) : 0;
}

int CNetClient::OnKcpOutput(CNetConn*, std::shared_ptr<CZDataBuf>& datagram) {
  return m_udp ? m_udp->SendData(datagram) : -1;
}

int CNetClient::OnKcpRecv(CNetConn*, std::shared_ptr<CZDataBuf>& buf) {
  return m_owner != nullptr ? m_owner->OnNetRecv(this, buf) : -1;
}

int CNetClient::OnKcpDisconnect(CNetConn*, CNetResult& result) {
  if (m_udp) {
    m_udp->Drop();
  }
  return m_owner != nullptr ? m_owner->OnNetDisconnect(this, result) : 0;
}

int CNetClient::OnUdpRecv(CNetConn*, std::shared_ptr<CZDataBuf>& datagram) {
  CKcpClient* kcp = Kcp();
  return kcp != nullptr ? kcp->InputUdp(datagram) : -1;
}

int CNetClient::OnUdpError(CNetConn*, CNetResult& result, bool inSend) {
  CKcpClient* kcp = Kcp();
  if (kcp == nullptr) {
    return 0;
  }
  // Report only when the KCP link itself was up or being set up: a datagram
  // failure after the link was already dropped belongs to a loss that was
  // reported (or is being reported) by whoever dropped it.
  const bool changed = inSend ? kcp->DisconnectNoLock() : kcp->DropLink();
  if (changed && m_owner != nullptr) {
    return m_owner->OnNetDisconnect(this, result);
  }
  return 0;
}
