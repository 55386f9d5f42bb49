#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/CPoTimer.h"
#include "net/CKcpClientCb.h"
#include "net/CNetClientCb.h"
#include "net/CNetClientConf.h"
#include "net/CNetConn.h"
#include "net/CTcpClientCb.h"
#include "net/CUdpClientCb.h"
#include "net/CWSClientCb.h"

class CClientConn;
class CKcpClient;
class CUdpClient;

// The client's one connection to the server, whatever the transport: owns
// the transport named by NetProto (KCP over a datagram transport, TCP or
// WebSocket), reduces the transports' callbacks to the two of CNetClientCb,
// and runs the keepalive tick.
class CNetClient : public CNetConn,
                   public CWSClientCb,
                   public CUdpClientCb,
                   public CKcpClientCb,
                   public CTcpClientCb {
public:
  static constexpr uint32_t kKeepaliveTickMs = 1000;
  static constexpr uint32_t kKeepaliveIdleMs = 2000;

  CNetClient(CNetClientCb* owner, const CNetClientConf& conf);
  ~CNetClient() override;

  int Init() override;
  void Uninit() override;
  int Start() override;
  void Stop() override;

  void UpdateRecvTime() override;
  bool IsRecvTimeout(uint32_t limitMs) override;
  void UpdateSendTime() override;
  bool IsSendTimeout(uint32_t limitMs) override;
  uint64_t GetRecvTotal() override;
  uint64_t GetSendTotal() override;
  uint64_t GetRecvRate() override;
  uint64_t GetSendRate() override;

  int Connect(const CAddr& peer) override;
  void Disconnect() override;
  bool IsConnected() override;
  int SendData(std::shared_ptr<CZDataBuf>& pkg) override;

  int ConnectHost(const std::string& ip, uint16_t port);
  // Counts successful connects; tells a loss of an earlier link from one of
  // the current link.
  uint64_t LinkEpoch() const { return m_epoch; }

  // Transport callbacks.
  int OnTcpRecv(CNetConn* sender, std::shared_ptr<CZDataBuf>& buf) override;
  int OnTcpError(CNetConn* sender, CNetResult& result) override;
  int OnWSRecv(CNetConn* sender, std::shared_ptr<CZDataBuf>& buf) override;
  int OnWSError(CNetConn* sender, CNetResult& result) override;
  int OnKcpOutput(CNetConn* sender, std::shared_ptr<CZDataBuf>& datagram) override;
  int OnKcpRecv(CNetConn* sender, std::shared_ptr<CZDataBuf>& buf) override;
  int OnKcpDisconnect(CNetConn* sender, CNetResult& result) override;
  int OnUdpRecv(CNetConn* sender, std::shared_ptr<CZDataBuf>& datagram) override;
  int OnUdpError(CNetConn* sender, CNetResult& result, bool inSend) override;

  // For tests and the keepalive: the transports.
  std::shared_ptr<CClientConn> MainTransport() { return m_main; }
  std::shared_ptr<CUdpClient> DatagramTransport() { return m_udp; }

private:
  void KeepaliveTick();
  // Disconnects; true when this call took the main transport out of
  // Connected.
  bool DropAll();
  CKcpClient* Kcp();

  CNetClientCb* m_owner;
  int m_netProto;
  std::string m_reserved1;
  std::string m_reserved2;
  std::string m_reserved3;
  std::string m_reserved4;
  std::string m_reserved5;
  std::string m_reserved6;
  bool m_keepaliveEnable;
  uint32_t m_keepaliveTimeoutMsec;
  std::shared_ptr<CPoTimer> m_keepaliveTimer;
  std::shared_ptr<CClientConn> m_main;
  std::shared_ptr<CUdpClient> m_udp;
  std::atomic<uint64_t> m_epoch{0};
};
