#pragma once
// Serves the signalling protocol over KCP: its own event loop on its own
// thread (the shared engine loop), one UDP socket per enabled address
// family, the KCP connection manager and a packet cache that frames each
// connection's byte stream. The parts are made and released on the loop
// thread; their pointers are guarded by the loop's state mutex, since the
// owner reaches the cache and the manager from any thread.
//
// With LoopCount above 1 the port is read by that many loop threads (this
// one and CKcpLoop helpers), each through a socket of its own on the same
// port; the system hands a peer's datagrams always to the same socket, so a
// connection is served by one loop for its whole life. The connection
// table, the cache and the callbacks are the same for all of them (the
// callbacks come on the thread of the connection's loop).
#include <event2/event.h>

#include <atomic>
#include <memory>
#include <vector>

#include "cache/CSvrNetCache.h"
#include "engine/CEngineLoop.h"
#include "engine/CPortClaim.h"
#include "engine/CPublished.h"
#include "kcp/CKcpConnMgr.h"
#include "kcp/CKcpConnMgrCb.h"
#include "kcp/CKcpEngineCb.h"
#include "kcp/CKcpEngineConf.h"
#include "kcp/CKcpLoop.h"
#include "kcp/CUdpConn.h"
#include "kcp/CUdpConnCb.h"
#include "net/CNetCacheCb.h"

class CKcpEngine : public CEngineLoop,
                   public CUdpConnCb,
                   public CNetCacheCb,
                   public CKcpConnMgrCb,
                   public CKcpLoopCb {
public:
  CKcpEngine(CKcpEngineCb* owner, const CKcpEngineConf& conf, event_base* base);
  // Stops a running loop first.
  ~CKcpEngine() override;

  CKcpEngine(const CKcpEngine&) = delete;
  CKcpEngine& operator=(const CKcpEngine&) = delete;

  // Start, Stop, Run, the waits and the stages: see CEngineLoop.
  int CreateParts() override;

  const CKcpEngineConf& GetConf() const { return m_conf; }
  std::shared_ptr<CSvrNetCache> GetCache();
  // The same for a hot path (see CPublished::GetInPass).
  CSvrNetCache* GetCacheInPass(std::shared_ptr<CSvrNetCache>& keep) { return m_cache.GetInPass(keep); }
  std::shared_ptr<CKcpConnMgr> GetConnMgr();
  // The bound UDP ports (0 until the sockets are open): the configured
  // ports, or the system's choice for port 0.
  uint16_t GetPortV4() const { return m_portV4; }
  uint16_t GetPortV6() const { return m_portV6; }
  // Loop threads reading the port while the engine runs (1 without helpers).
  size_t LoopCount();

  // CUdpConnCb
  int OnRecvData(CUdpConn* conn, std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) override;
  void OnError(CUdpConn* conn) override;
  // CNetCacheCb
  int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override;
  void OnSendResult(CNetCacheNode* node, CNetResult& result) override;
  // CKcpConnMgrCb
  int OnSendData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& datagram, CAddr& dest) override;
  int OnRecvData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& rbuf) override;
  void OnClose(std::shared_ptr<CKcpConn>& conn) override;
  // CKcpLoopCb
  int OnLoopDatagram(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, const CKcpSchedulerPtr& sched) override;
  void OnLoopError() override;

private:
  void ReleaseParts() override;
  static uint16_t BoundPort(const std::shared_ptr<CUdpConn>& sock);
  bool UsesHelperLoops() const { return m_conf.OwnThread && !m_conf.OwnSocket && m_conf.LoopCount > 1; }
  int StartHelperLoops();

  CKcpEngineCb* m_owner;
  CKcpEngineConf m_conf;
  // The sockets are set on the loop thread before the loop runs and stay
  // (closed) until the engine goes: worker threads may send through them
  // while the loop ends, and find them closed.
  std::shared_ptr<CUdpConn> m_udpV4;
  std::shared_ptr<CUdpConn> m_udpV6;
  // The same two for the send path, read without the mutex (a send per
  // datagram from many threads); they point at sockets that stay until the
  // engine goes, including those of an earlier run (m_oldSockets).
  std::atomic<CUdpConn*> m_sendV4{nullptr};
  std::atomic<CUdpConn*> m_sendV6{nullptr};
  std::vector<std::shared_ptr<CUdpConn>> m_oldSockets;
  std::vector<CKcpLoopPtr> m_loops;  // under m_stateMtx
  CPublished<CSvrNetCache> m_cache;
  CPublished<CKcpConnMgr> m_connMgr;
  std::atomic<uint16_t> m_portV4{0};
  std::atomic<uint16_t> m_portV6{0};
  // The port of each family, claimed for this engine's sockets from before
  // the first binds it until they are closed; only the loop thread.
  CPortClaim m_claimV4;
  CPortClaim m_claimV6;
};
