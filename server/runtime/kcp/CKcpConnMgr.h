#pragma once
// The KCP engine's table of connections and the demultiplexer of its UDP
// listeners: answers control requests (connect, disconnect), hands out
// convs, routes KCP segments to the connection of their conv and sender,
// and releases connections that have been silent too long.
#include <event2/event.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "base/CZSeqGen.h"
#include "event/CEvTimer.h"
#include "event/CEvTimerCb.h"
#include "kcp/CKcpConn.h"
#include "kcp/CKcpConnCb.h"
#include "kcp/CKcpConnMgrCb.h"
#include "kcp/CKcpConnMgrConf.h"
#include "kcp/CKcpScheduler.h"

class CKcpConnMgr : public CKcpConnCb, public CEvTimerCb {
public:
  CKcpConnMgr(CKcpConnMgrCb* cb, const CKcpConnMgrConf& conf, event_base* base);
  ~CKcpConnMgr() override;

  // Every datagram of the listeners, on the thread of the loop that read
  // it. -1 for a datagram that was dropped or whose connection failed. A
  // connection it creates is served by sched (the reading loop's), or by
  // the manager's own scheduler when sched is empty.
  int ProcessKcpData(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender);
  int ProcessKcpData(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, const CKcpSchedulerPtr& sched);
  // 0 and the connection of conv, or -1.
  int GetConn(uint32_t conv, std::shared_ptr<CKcpConn>& out);
  // Releases the connection of conv; notify: log and tell the owner.
  void Disconnect(uint32_t conv, bool notify);
  // Stops the check timer and empties both tables (nobody is notified).
  void Uninit();

  CZSeqGen& GetConvGen() { return m_convGen; }
  // The inactivity check: the manager arms it only while it holds a
  // connection (made disabled, it is armed by the first Connect).
  void SetCheckTimer(const std::shared_ptr<CEvTimer>& timer);
  bool IsCheckArmed();
  size_t ConnCount();
  // The one timer that serves the sessions of the engine's own loop.
  const CKcpSchedulerPtr& GetScheduler() const { return m_sched; }

  // CEvTimerCb
  void OnTimer(CEvTimer* timer) override;
  // CKcpConnCb
  int OnSendData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& datagram) override;
  int OnRecvData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& rbuf) override;
  void OnClose(CKcpConn* conn, uint32_t conv) override;

private:
  int ProcessKcpCmd(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, const CKcpSchedulerPtr& sched);
  int ProcessKcpNormal(std::shared_ptr<CZDataBuf>& datagram, CAddr& sender, uint32_t conv);
  bool FindConnByAddr(uint64_t time, const CAddr& addr, std::shared_ptr<CKcpConn>& out);
  int Connect(uint32_t conv, uint64_t time, const CAddr& peer, const CKcpSchedulerPtr& sched);
  bool UnderCaps(const CAddr& peer);
  void CheckActiveTimeout();
  // With m_mutex held: no connection left, no check armed.
  void DisarmCheckIfEmptyLocked();
  static bool SameAddr(const CAddr& a, const CAddr& b) { return a.IP == b.IP && a.Port == b.Port; }

  CKcpConnMgrCb* m_cb;
  std::shared_mutex m_mutex;
  std::map<CAddr, std::shared_ptr<CKcpConn>> m_addrTable;
  // Looked up for every datagram: hashed.
  std::unordered_map<uint32_t, std::shared_ptr<CKcpConn>> m_convTable;
  CZSeqGen m_convGen;
  CKcpConnMgrConf m_conf;
  std::shared_ptr<CEvTimer> m_timer;
  event_base* m_base;
  CKcpSchedulerPtr m_sched;
};

using CKcpConnMgrPtr = std::shared_ptr<CKcpConnMgr>;
