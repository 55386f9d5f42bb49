#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/CWaitTimer.h"
#include "kcp/CKcpSession.h"
#include "net/CClientConn.h"
#include "net/CKcpClientCb.h"

// The KCP transport. It owns no socket: datagrams leave through the
// owner's OnKcpOutput and come back through InputUdp. A control handshake
// over the same path gets the conversation number before the session
// exists. What is sent leaves at once and acknowledgements leave as the
// datagrams arrive; a one-shot wait, armed for the session's next
// retransmission time, drives retransmissions. An idle session (everything
// acknowledged) has no wait armed at all.
class CKcpClient : public CClientConn {
public:
  static constexpr int kMtu = 1400;
  // The session's own flush period (its minimum resend granularity); no
  // timer runs at this period.
  static constexpr uint32_t kUpdateMs = 10;
  // Segments in flight towards the server, and the server's segments the
  // session keeps: what a room sends this client (bursts of requests,
  // board batches) arrives at the pace of the acknowledgements.
  static constexpr int kSendWnd = 128;
  static constexpr int kRecvWnd = 128;
  static constexpr uint32_t kConnectWaitMs = 5000;

  explicit CKcpClient(CKcpClientCb* owner);
  ~CKcpClient() override;

  int Init() override;
  void Uninit() override;
  int Start() override;
  void Stop() override;
  // The control handshake; 0 connected (or not Disconnected to begin with),
  // -1 at once once the client is stopped.
  int Connect(const CAddr& server) override;
  bool Drop() override;
  // For a datagram send failure reported from inside the session's output,
  // where the session lock is held: changes the state only; the lock holder
  // releases the session. true when it took the transport out of Connected
  // or Connecting.
  bool DisconnectNoLock();
  // Disconnects (taking the session lock); true when it took the transport
  // out of Connected or Connecting.
  bool DropLink();
  // The packet's length when the session took it, -1 otherwise.
  int SendData(std::shared_ptr<CZDataBuf>& pkg) override;
  // Every datagram the owner receives. Always 0.
  int InputUdp(std::shared_ptr<CZDataBuf>& datagram);

  uint32_t GetConv();
  // How often the retransmission wait has fired.
  uint64_t Wakeups() const { return m_wakeups.load(); }

private:
  static int KcpOutput(const char* data, int len, kcp::CKcpSession* session, void* user);
  void InputCtrl(const CZDataBuf& datagram);
  int InputKcp(const CZDataBuf& datagram);
  // Moves every complete message from the session into the receive buffer
  // and hands it to the owner; -1 on failure. Caller holds m_recvMutex.
  int DrainLocked();
  // The wait fell due: due resends and pending output leave, and the wait is
  // armed for the next time.
  void OnWake(uint64_t gen);
  // The next time the session needs service (ms, steady clock), or kNever
  // while it is idle. With the session lock held.
  int64_t NextDueLocked(int64_t nowMs) const;
  // Arms the wait for dueMs unless it is armed for that or earlier; with
  // the session lock held.
  void WakeAtLocked(int64_t dueMs);
  void CancelWakeLocked();
  // With the session lock held: conv 0, session flushed and released.
  void ReleaseLocked();
  void LockedRelease();
  void ReportLoss(int code, const char* text);
  // Wakes a Connect that waits for the handshake's outcome.
  void WakeConnect();

  CKcpClientCb* m_owner;
  kcp::CKcpSession* m_session = nullptr;
  uint32_t m_conv = 0;
  std::mutex m_sessionMutex;
  // Serialises the receive buffer and the delivery to the owner (input on
  // the datagram thread, the drain after an update on the timer thread).
  std::mutex m_recvMutex;
  static constexpr int64_t kNever = INT64_MAX;
  std::unique_ptr<CWaitTimer> m_wake;
  int64_t m_wakeAt = kNever;  // guarded by m_sessionMutex
  bool m_running = false;     // between Start and Stop; guarded by m_sessionMutex
  std::atomic<uint64_t> m_wakeups{0};
  std::atomic<uint32_t> m_connectSn{0};
  // Set by Stop, cleared by Start: a connect asked of a stopped client
  // fails at once, and one under way gives up.
  std::atomic<bool> m_stopped{false};
  std::mutex m_connectMutex;
  std::condition_variable m_connectCv;
};
