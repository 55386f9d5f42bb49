#pragma once
// Serves the signalling protocol over KCP: its own event loop on its own
// thread, one UDP socket per enabled address family, the KCP connection
// manager and a packet cache that frames each connection's byte stream.
#include <event2/event.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "cache/CSvrNetCache.h"
#include "event/CEvEngine.h"
#include "event/CEvEngineCb.h"
#include "kcp/CKcpConnMgr.h"
#include "kcp/CKcpConnMgrCb.h"
#include "kcp/CKcpEngineCb.h"
#include "kcp/CKcpEngineConf.h"
#include "kcp/CUdpConn.h"
#include "kcp/CUdpConnCb.h"
#include "net/CNetCache.h"
#include "net/CNetCacheCb.h"

class CKcpEngine : public CEvEngineCb, public CUdpConnCb, public CNetCacheCb, public CKcpConnMgrCb {
public:
  CKcpEngine(CKcpEngineCb* owner, const CKcpEngineConf& conf, event_base* base);
  ~CKcpEngine() override;

  CKcpEngine(const CKcpEngine&) = delete;
  CKcpEngine& operator=(const CKcpEngine&) = delete;

  // OwnThread: starts the loop thread and returns 0 (the thread reports its
  // own failures and ends the process with exit code 1). Otherwise creates
  // the parts on the given base.
  int Start();
  // Breaks the loop and joins the thread; the loop thread releases the
  // sockets, the manager and the cache before it frees its base. Called on
  // the loop thread itself it only breaks the loop; a later call from
  // another thread joins.
  void Stop();
  int Run();
  int CreateParts();

  const CKcpEngineConf& GetConf() const { return m_conf; }
  std::shared_ptr<CSvrNetCache> GetCache() const { return m_cache; }
  std::shared_ptr<CKcpConnMgr> GetConnMgr() const { return m_connMgr; }
  // The bound UDP ports (0 until the sockets are open): the configured
  // ports, or the system's choice for port 0.
  uint16_t GetPortV4() const { return m_portV4; }
  uint16_t GetPortV6() const { return m_portV6; }
  // True once the loop runs with every part created.
  bool IsRunning() const { return m_running; }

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

private:
  void ReleaseParts();
  static uint16_t BoundPort(const std::shared_ptr<CUdpConn>& sock);

  CKcpEngineCb* m_owner;
  CKcpEngineConf m_conf;
  event_base* m_base;
  std::shared_ptr<CUdpConn> m_udpV4;
  std::shared_ptr<CUdpConn> m_udpV6;
  std::shared_ptr<CEvEngine> m_evEngine;
  std::shared_ptr<CSvrNetCache> m_cache;
  std::shared_ptr<CKcpConnMgr> m_connMgr;
  std::thread m_thread;

  std::mutex m_stopMutex;  // orders Stop against the loop's start
  bool m_stopping = false;
  std::atomic<bool> m_running{false};
  std::atomic<uint16_t> m_portV4{0};
  std::atomic<uint16_t> m_portV6{0};
};
