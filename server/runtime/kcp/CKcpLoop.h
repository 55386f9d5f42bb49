#pragma once
// One more loop thread of the KCP engine: its own event base, its own UDP
// socket per address family bound to the engine's port beside the engine's
// (SO_REUSEPORT: the system hands each peer's datagrams to one of the
// sockets, always the same one) and its own scheduler. A connection made
// from a connect request this loop read is served by this loop's scheduler
// for its whole life; its datagrams keep arriving here. The connection
// table and the packet cache stay the engine's.
#include <memory>
#include <mutex>

#include "engine/CEngineLoop.h"
#include "kcp/CKcpScheduler.h"
#include "kcp/CUdpConn.h"
#include "kcp/CUdpConnCb.h"
#include "net/CAddr.h"

// What a KCP loop reports to its engine, on the loop's thread.
class CKcpLoopCb {
public:
  virtual ~CKcpLoopCb() = default;
  // A datagram read by the loop; sched is the loop's scheduler, for the
  // connection the datagram may create. 0, or -1 when it was dropped.
  virtual int OnLoopDatagram(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, const CKcpSchedulerPtr& sched) = 0;
  // A socket of the loop failed for good.
  virtual void OnLoopError() = 0;
};

class CKcpLoop : public CEngineLoop, public CUdpConnCb {
public:
  // The addresses carry the engine's bound ports; a disabled family gets no
  // socket. Failures are logged in the KCP engine's name.
  CKcpLoop(CKcpLoopCb* owner, bool enableV4, const CAddr& addrV4, bool enableV6, const CAddr& addrV6);
  ~CKcpLoop() override;

  CKcpLoop(const CKcpLoop&) = delete;
  CKcpLoop& operator=(const CKcpLoop&) = delete;

  // On the loop thread: the scheduler, then the sockets.
  int CreateParts() override;
  // Any thread: empty while the loop does not run.
  CKcpSchedulerPtr GetScheduler();

  // CUdpConnCb
  int OnRecvData(CUdpConn* conn, std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) override;
  void OnError(CUdpConn* conn) override;

private:
  void ReleaseParts() override;

  CKcpLoopCb* m_owner;
  bool m_enableV4;
  bool m_enableV6;
  CAddr m_addrV4;
  CAddr m_addrV6;
  CKcpSchedulerPtr m_sched;  // under m_stateMtx
  std::shared_ptr<CUdpConn> m_udpV4;
  std::shared_ptr<CUdpConn> m_udpV6;
};

using CKcpLoopPtr = std::shared_ptr<CKcpLoop>;
