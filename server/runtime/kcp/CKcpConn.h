#pragma once
// One server-side KCP conversation with one client: owns a KCP session,
// feeds it the datagrams of its conv, hands the reassembled byte stream to
// its owner, takes encoded packets to send from any thread and sends them
// at once. The engine's scheduler serves the session at the time its
// Check names (retransmissions, acknowledgements, the close); an idle
// session costs no timer at all.
//
// A send made inside a pass of the sending thread (see CLoopPass: a
// worker's batch of nodes, one turn of a loop) is kept in the session
// until the pass ends, and then flushed on that thread: what one pass hands
// to a session leaves together (many small packets in one datagram), and
// none of it waits for the engine's loop.
#include <event2/event.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/CLoopPass.h"
#include "engine/CRelayFlow.h"
#include "kcp/CKcpConnCb.h"
#include "kcp/CKcpScheduler.h"
#include "kcp/CUdpConn.h"
#include "kcp/CUdpConnCb.h"
#include "net/CNetConn.h"

namespace kcp {
class CKcpSession;
}

class CKcpConn : public CNetConn,
                 public CKcpDueTarget,
                 public CUdpConnCb,
                 public CRelayFlow,
                 public std::enable_shared_from_this<CKcpConn>,
                 private CLoopPassTask {
public:
  static constexpr uint32_t kUpdateMs = 10;
  static constexpr int kMtu = 1400;
  // How long an acknowledgement waits for an answer to ride along with.
  static constexpr int64_t kAckDelayMs = 2;
  // Segments in flight towards the peer, and the peer's segments the
  // session keeps: a room's messages to one user (a burst of requests, a
  // board's batches) leave at the pace of the acknowledgements, not of
  // the update period.
  static constexpr int kSendWnd = 128;
  static constexpr int kRecvWnd = 128;

  CKcpConn(CKcpConnCb* cb, uint32_t conv, event_base* base);
  ~CKcpConn() override;

  // Set by the manager before Init.
  void SetPeerAddr(const CAddr& addr) { m_peerAddr = addr; }
  // The Time (ns since 1970) of the connect request that created it.
  void SetActiveTimeNs(uint64_t t) { m_activeTime = t; }
  void SetOwnSocket(const std::shared_ptr<CUdpConn>& sock) { m_ownSocket = sock; }
  // The engine's scheduler that serves this connection; before Init.
  void SetScheduler(const CKcpSchedulerPtr& sched) { m_sched = sched; }

  // The session; 0, or -1 (no scheduler, no session).
  int Init() override;
  // Flushes what is pending and releases the session; conv becomes 0.
  // Safe to call twice.
  void Uninit() override;
  // Any thread: the server ends the connection. Sends fail from now on and
  // what arrives is no longer handed on; once the peer has acknowledged
  // everything sent (or after kFlushDeadlineMs) the connection sends the
  // peer a disconnect request and reports itself closed to its owner, on the
  // loop thread.
  void Disconnect() override;
  // Sends a disconnect request for this conv to the peer; changes nothing.
  void SendDisconnectReq();
  bool IsClosing() const { return m_closing; }

  static constexpr int64_t kFlushDeadlineMs = 1000;
  // What the peer has neither acknowledged nor been sent yet, in bytes (as
  // for a TCP connection): past kPauseReadBytes what the peer sends stays
  // in its session, whose receive window then closes to the peer, until the
  // backlog is down to kResumeReadBytes; a send that would take it past
  // kMaxPendingBytes fails and ends the connection at once: the peer does
  // not keep up.
  static constexpr size_t kMaxPendingBytes = 1048576;
  static constexpr size_t kPauseReadBytes = 262144;
  static constexpr size_t kResumeReadBytes = 65536;
  // Hands one encoded packet to KCP. Inside a pass of the calling thread it
  // leaves when that pass ends, with everything else the pass handed over;
  // outside a pass it is flushed out at once when nothing else is in
  // flight, else in the engine's next loop pass together with what else was
  // handed over (one datagram for many small packets). The packet's
  // length, or -1 without a session, while closing, or past
  // kMaxPendingBytes.
  int SendData(std::shared_ptr<CZDataBuf>& buf) override;
  // One datagram of this conv: 0, or -1 (no session, a message too large,
  // the owner failed); every complete message is taken out and handed on.
  int InputData(std::shared_ptr<CZDataBuf>& datagram);

  // CKcpDueTarget: the session's update, the close once flushed, and the
  // time of the next service (kNever while idle).
  int64_t OnDue(int64_t nowMs) override;
  int OnRecvData(CUdpConn* conn, std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) override;
  void OnError(CUdpConn* conn) override;

  bool HasSession();

  // CRelayFlow: the backlog as for the send limit; a hold is set at once
  // and registered on the loop thread.
  size_t RelayBacklog() override;
  size_t RelayLimit() const override { return kMaxPendingBytes; }
  bool RelayEnding() override { return m_closing; }
  bool HoldForRecipient(const std::shared_ptr<CIntakeQueue>& gate) override;
  bool IsRelayHeld();
  // True while what the peer sends is held back for the backlog.
  bool IsReadPaused();

  // Sends one datagram the session emitted while a CKcpDeferredSends
  // scope of this thread was open (a connection without a socket of its
  // own); without the mutex.
  void SendEmitted(const char* data, int len);

  // The conversation number; 0 after Uninit.
  std::atomic<uint32_t> Conv;

private:
  int CreateKcp();
  // Serves the session at nowMs; the next time it needs it, or kNever.
  // With m_mutex held.
  int64_t ServeLocked(int64_t nowMs);
  // kNever for an idle session, else its next retransmission or, while
  // something waits to be sent, its Check time. With m_mutex held.
  int64_t NextDueLocked(int64_t nowMs) const;
  // The scheduler's clock (KCP's clock is its low 32 bits).
  int64_t NowMs() const;
  // Asks the scheduler for the session's next service after a send or an
  // input (now when a flush is pending, else at its Check time).
  void ScheduleNext(int64_t dueMs);
  // Withdraws the pending service of a session that became idle (everything
  // acknowledged) before its retransmission time. With m_mutex held, so that
  // no send of another thread falls between the check and the withdrawal.
  void CancelIdleLocked();
  // Takes every complete message out of the session into the receive
  // buffer, handing the buffer on after each, unless reading is paused
  // for the backlog. 0, or -1.
  int DrainRecv(uint32_t udpLen);
  // Pauses or resumes reading for the backlog; true while paused. With
  // m_mutex held.
  bool ReadPausedLocked(bool& resumed);
  // An upper bound of the backlog: in stream mode every segment but the
  // last queued and those sent alone is full. With m_mutex held.
  size_t BacklogBytesLocked() const;
  int SelfSendData(std::shared_ptr<CZDataBuf>& datagram);
  void LogSelfSend(int32_t len);
  static int KcpOutput(const char* data, int len, kcp::CKcpSession* kcp, void* user);
  // Loop thread: waits for the gate a hold asked for, then reads on, or
  // ends the connection when the wait was overdue.
  void StartRelayHold(const std::shared_ptr<CIntakeQueue>& gate);
  void EndRelayHold(const std::shared_ptr<CIntakeQueue>& gate);
  // CLoopPassTask: flushes what the pass handed over, on the pass's thread.
  void OnPassEnd() override;

  CKcpConnCb* m_cb;
  kcp::CKcpSession* m_kcp = nullptr;
  std::mutex m_mutex;
  CKcpSchedulerPtr m_sched;
  std::shared_ptr<CUdpConn> m_ownSocket;
  // The datagram view handed to the send path; under m_mutex.
  std::shared_ptr<CZDataBuf> m_outView;
  // Registered with the running pass of some thread; under m_mutex.
  bool m_passQueued = false;
  // Reading held back for the backlog; under m_mutex.
  bool m_readPaused = false;
  // Reading held back for a recipient of the peer's messages, the gate
  // the loop thread is still to wait for, and a release that the next
  // drain tells the peer about; under m_mutex.
  bool m_relayHeld = false;
  std::shared_ptr<CIntakeQueue> m_relayGate;
  bool m_relayResumed = false;
  event_base* m_base;
  std::atomic<bool> m_closing{false};
  std::atomic<int64_t> m_closeBy{0};   // steady ms
};

using CKcpConnPtr = std::shared_ptr<CKcpConn>;
