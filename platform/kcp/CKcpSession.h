#pragma once
// One KCP conversation: a reliable, ordered ARQ over an unreliable datagram
// path. The session owns no socket and no clock: the caller feeds received
// datagrams to Input, drives Update with a millisecond clock, and receives
// every datagram to send through the output function.
//
// Not thread-safe: the caller serialises every call (the server's and the
// client's KCP connections each hold a mutex around the session).
#include <cstdint>
#include <vector>

#include "kcp/CKcpQueue.h"

namespace kcp {

constexpr int KCP_MTU_DEF = 1400;
constexpr uint32_t KCP_WND_SND = 32;
constexpr uint32_t KCP_WND_RCV = 128;

class CKcpSession {
 public:
  // Called for every datagram the session emits; data is valid only during
  // the call. The result is not examined.
  using OutputFn = int (*)(const char* data, int len, CKcpSession* session, void* user);

  // Result codes of Send, Recv, PeekSize and Input.
  enum : int {
    KCP_ERR_ARG = -1,      // bad argument / nothing there / header unusable
    KCP_ERR_SIZE = -2,     // message too large for the window, or length beyond the datagram
    KCP_ERR_BUFFER = -3,   // Recv: caller's buffer smaller than the next message; Input: unknown command
  };

  CKcpSession(uint32_t conv, void* user);
  ~CKcpSession();
  CKcpSession(const CKcpSession&) = delete;
  CKcpSession& operator=(const CKcpSession&) = delete;

  // Creation that reports failure with a null pointer instead of throwing.
  static CKcpSession* Create(uint32_t conv, void* user);
  static void Release(CKcpSession* session);

  uint32_t Conv() const { return conv_; }
  void* User() const { return user_; }

  void SetOutput(OutputFn fn) { output_ = fn; }
  // MTU of the datagrams the session emits (header included); the payload of
  // one segment is mtu - 24. 0, or -1 when mtu is below 50.
  int SetMtu(int mtu);
  int Mtu() const { return static_cast<int>(mtu_); }
  int Mss() const { return static_cast<int>(mss_); }
  // nodelay: 0 off, 1 on (minimum RTO 30 ms), 2 on with gentler back-off;
  // interval: internal flush period in ms (10..5000); resend: fast resend
  // after that many later acknowledgements (0 off); nc: 1 turns congestion
  // control off. A negative argument leaves that setting unchanged. Always 0.
  int NoDelay(int nodelay, int interval, int resend, int nc);
  // Send and receive windows in segments; 0 or negative keeps the value; the
  // receive window is never below 128. Always 0.
  int WndSize(int sndwnd, int rcvwnd);
  int SndWnd() const { return static_cast<int>(snd_wnd_); }
  int RcvWnd() const { return static_cast<int>(rcv_wnd_); }
  // Stream mode: bytes sent are merged into and split across segments, each
  // segment is a message of its own on the receiving side.
  void SetStream(bool on) { stream_ = on; }
  bool Stream() const { return stream_; }

  // Queues len bytes (one message in message mode). 0, KCP_ERR_ARG for a bad
  // argument, KCP_ERR_SIZE for a message of more fragments than the window.
  int Send(const char* buf, int len);
  // Size of the next complete message, or -1 when none is complete.
  int PeekSize() const;
  // Copies the next complete message into buf. Its size, -1 when none is
  // complete, KCP_ERR_BUFFER when len is smaller than the message.
  int Recv(char* buf, int len);
  // Feeds one received datagram (one or more segments). 0; KCP_ERR_ARG when
  // shorter than a header or of another conv; KCP_ERR_SIZE when a segment's
  // length runs past the datagram; KCP_ERR_BUFFER for an unknown command.
  // Segments before a bad one are kept.
  int Input(const char* data, long size);
  // Input at time current: the round-trip samples of the acknowledgements
  // in it are taken against current rather than the time of the last
  // update (which a session flushed on demand may not have had lately).
  int InputAt(const char* data, long size, uint32_t current) {
    current_ = current;
    return Input(data, size);
  }

  // Runs the session's timers at time current (ms, any origin, wraps).
  void Update(uint32_t current);
  // When Update next needs to run (current when something is due now).
  uint32_t Check(uint32_t current) const;
  // Check for a caller that flushes acknowledgements and sends on demand
  // (FlushAt after input and after Send) and so needs no periodic flush:
  // Check's time while something waits that could be sent now, else
  // current when a fast resend is due, else the earliest retransmission
  // time (or, for data behind a shut window, the window probe's if
  // earlier); for an idle session one interval ahead (it needs no update
  // at all). Data queued behind a full window waits for an
  // acknowledgement: the caller's flush after input sends it.
  uint32_t CheckOnDemand(uint32_t current) const;
  // Sends pending acknowledgements, window probes, new and due segments.
  void Flush();
  // Flush at time current, without waiting for the next update period:
  // what was just sent or acknowledged leaves now (also before the first
  // Update, which it stands in for).
  void FlushAt(uint32_t current);

  // Something a flush would send right now: acknowledgements, a window
  // probe or answer, or queued data.
  bool HasPendingOutput() const { return !acks_.empty() || probe_ != 0 || !snd_queue_.empty(); }
  // Data waits in the queue for room in the window.
  bool HasQueuedData() const { return !snd_queue_.empty(); }
  // Nothing queued, in flight or to acknowledge: the session needs no
  // update until it is given data or a datagram.
  bool IsIdle() const { return snd_buf_.empty() && !HasPendingOutput(); }

  // Segments waiting for acknowledgement or still queued.
  int WaitSnd() const { return static_cast<int>(snd_buf_.size() + snd_queue_.size()); }
  // True once a segment has been sent dead-link (20) times without an ack.
  bool IsDeadLink() const { return dead_; }
  uint32_t RxSrtt() const { return rx_srtt_; }
  uint32_t RxRto() const { return rx_rto_; }
  uint32_t RemoteWnd() const { return rmt_wnd_; }
  uint64_t Retransmits() const { return xmit_total_; }

 private:
  friend class CKcpSessionProbe;  // lets tests place sequence numbers near wrap-around

  struct Segment {
    uint8_t frg = 0;
    uint32_t ts = 0;
    uint32_t sn = 0;
    uint32_t resendts = 0;
    uint32_t rto = 0;
    uint32_t fastack = 0;
    uint32_t xmit = 0;
    std::vector<char> data;
  };
  struct AckItem {
    uint32_t sn;
    uint32_t ts;
  };

  uint16_t FreeRcvWnd() const;
  // Segments that may be in flight at once.
  uint32_t SendWindow() const;
  // Queued data that the window has room for.
  bool QueuedFitsWindow() const;
  void OnRtt(int32_t rtt);
  void DropAcked(uint32_t una);
  void DropOneAcked(uint32_t sn);
  void CountFastAck(uint32_t sn);
  void RefreshUna();
  void AcceptPush(uint32_t sn, uint8_t frg, uint32_t ts, const char* data, uint32_t len);
  void MoveReadyToQueue();
  void GrowCwnd();
  // Appends one header (and payload) to the pending datagram, emitting the
  // datagram first when it would pass the MTU.
  void Put(const uint8_t* head, const char* payload, uint32_t len);
  void EmitPending();
  // Gives up the acknowledgement list's room once the session is idle.
  void ReleaseIfIdle();

  uint32_t conv_;
  void* user_;
  OutputFn output_ = nullptr;

  uint32_t mtu_ = KCP_MTU_DEF;
  uint32_t mss_ = KCP_MTU_DEF - 24;
  bool stream_ = false;

  uint32_t snd_una_ = 0;
  uint32_t snd_nxt_ = 0;
  uint32_t rcv_nxt_ = 0;

  uint32_t ssthresh_ = 2;
  uint32_t rx_rttval_ = 0;
  uint32_t rx_srtt_ = 0;
  uint32_t rx_rto_ = 200;
  uint32_t rx_minrto_ = 100;

  uint32_t snd_wnd_ = KCP_WND_SND;
  uint32_t rcv_wnd_ = KCP_WND_RCV;
  uint32_t rmt_wnd_ = KCP_WND_RCV;
  uint32_t cwnd_ = 0;
  uint32_t incr_ = 0;

  uint32_t probe_ = 0;
  uint32_t ts_probe_ = 0;
  uint32_t probe_wait_ = 0;

  uint32_t current_ = 0;
  uint32_t interval_ = 100;
  uint32_t ts_flush_ = 100;
  bool updated_ = false;

  int nodelay_ = 0;
  uint32_t fastresend_ = 0;
  uint32_t fastlimit_ = 5;
  bool nocwnd_ = false;
  uint32_t dead_link_ = 20;
  bool dead_ = false;
  uint64_t xmit_total_ = 0;

  // None of these holds storage while the session is idle (an idle session
  // keeps nothing a burst allocated, see CKcpQueue).
  CKcpQueue<Segment> snd_queue_;
  CKcpQueue<Segment> snd_buf_;
  CKcpQueue<Segment> rcv_buf_;
  CKcpQueue<Segment> rcv_queue_;
  std::vector<AckItem> acks_;

  std::vector<uint8_t> out_;  // datagram being assembled
};

}  // namespace kcp
