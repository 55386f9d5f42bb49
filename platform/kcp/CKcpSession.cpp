#include "kcp/CKcpSession.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "kcp/KcpSegHead.h"

namespace kcp {
namespace {

constexpr uint32_t RTO_NODELAY_MIN = 30;
constexpr uint32_t RTO_NORMAL_MIN = 100;
constexpr uint32_t RTO_MAX = 60000;
constexpr uint32_t PROBE_FIRST_WAIT = 7000;
constexpr uint32_t PROBE_MAX_WAIT = 120000;
constexpr uint32_t THRESH_MIN = 2;
constexpr uint32_t ASK_SEND = 1;  // we must ask the peer for its window
constexpr uint32_t ASK_TELL = 2;  // we must tell the peer our window
constexpr uint32_t MAX_FRAGMENTS = 255;

// Signed distance between two wrapping 32-bit counters (times or sns).
inline int32_t Diff(uint32_t later, uint32_t earlier) {
  return static_cast<int32_t>(later - earlier);
}

}  // namespace

CKcpSession::CKcpSession(uint32_t conv, void* user) : conv_(conv), user_(user) {
  out_.reserve(mtu_);
}

CKcpSession::~CKcpSession() = default;

CKcpSession* CKcpSession::Create(uint32_t conv, void* user) {
  return new (std::nothrow) CKcpSession(conv, user);
}

void CKcpSession::Release(CKcpSession* session) { delete session; }

int CKcpSession::SetMtu(int mtu) {
  if (mtu < 50) return KCP_ERR_ARG;
  mtu_ = static_cast<uint32_t>(mtu);
  mss_ = mtu_ - KCP_HEAD_LEN;
  out_.reserve(mtu_);
  return 0;
}

int CKcpSession::NoDelay(int nodelay, int interval, int resend, int nc) {
  if (nodelay >= 0) {
    nodelay_ = nodelay;
    rx_minrto_ = nodelay ? RTO_NODELAY_MIN : RTO_NORMAL_MIN;
  }
  if (interval >= 0) {
    interval_ = static_cast<uint32_t>(std::clamp(interval, 10, 5000));
  }
  if (resend >= 0) fastresend_ = static_cast<uint32_t>(resend);
  if (nc >= 0) nocwnd_ = nc != 0;
  return 0;
}

int CKcpSession::WndSize(int sndwnd, int rcvwnd) {
  if (sndwnd > 0) snd_wnd_ = static_cast<uint32_t>(sndwnd);
  if (rcvwnd > 0) rcv_wnd_ = std::max(static_cast<uint32_t>(rcvwnd), KCP_WND_RCV);
  return 0;
}

// ---------------------------------------------------------------- sending

int CKcpSession::Send(const char* buf, int len) {
  if (len < 0 || (len > 0 && buf == nullptr)) return KCP_ERR_ARG;

  if (stream_) {
    // Top up the last queued segment first, so small writes share segments.
    if (!snd_queue_.empty() && snd_queue_.back().data.size() < mss_ && len > 0) {
      Segment& last = snd_queue_.back();
      const size_t room = mss_ - last.data.size();
      const size_t take = std::min(room, static_cast<size_t>(len));
      last.data.insert(last.data.end(), buf, buf + take);
      buf += take;
      len -= static_cast<int>(take);
    }
    if (len == 0) return 0;
  }

  uint32_t count = len <= static_cast<int>(mss_) ? 1 : (static_cast<uint32_t>(len) + mss_ - 1) / mss_;
  if (!stream_ && (count >= rcv_wnd_ || count > MAX_FRAGMENTS)) return KCP_ERR_SIZE;

  for (uint32_t i = 0; i < count; ++i) {
    const size_t size = std::min(static_cast<size_t>(len), static_cast<size_t>(mss_));
    Segment seg;
    // In stream mode later writes top the segment up to a full one: its room
    // is taken once, not grown write by write (each growth frees the block
    // before, and under a burst those leave the heap full of holes).
    if (stream_) seg.data.reserve(mss_);
    seg.data.assign(buf, buf + size);
    seg.frg = stream_ ? 0 : static_cast<uint8_t>(count - i - 1);
    snd_queue_.push_back(std::move(seg));
    buf += size;
    len -= static_cast<int>(size);
  }
  return 0;
}

// -------------------------------------------------------------- receiving

int CKcpSession::PeekSize() const {
  if (rcv_queue_.empty()) return -1;
  const Segment& first = rcv_queue_.front();
  if (first.frg == 0) return static_cast<int>(first.data.size());
  if (rcv_queue_.size() < static_cast<size_t>(first.frg) + 1) return -1;
  size_t total = 0;
  for (const Segment& seg : rcv_queue_) {
    total += seg.data.size();
    if (seg.frg == 0) break;
  }
  return static_cast<int>(total);
}

int CKcpSession::Recv(char* buf, int len) {
  if (rcv_queue_.empty()) return -1;
  const int size = PeekSize();
  if (size < 0) return -1;
  if (buf == nullptr || size > len) return KCP_ERR_BUFFER;

  const bool was_full = rcv_queue_.size() >= rcv_wnd_;
  int copied = 0;
  while (!rcv_queue_.empty()) {
    Segment& seg = rcv_queue_.front();
    if (!seg.data.empty()) std::memcpy(buf + copied, seg.data.data(), seg.data.size());
    copied += static_cast<int>(seg.data.size());
    const bool last = seg.frg == 0;
    rcv_queue_.pop_front();
    if (last) break;
  }
  MoveReadyToQueue();
  // The window opened again after we had advertised zero: say so at once
  // rather than waiting for the peer's probe.
  if (was_full && rcv_queue_.size() < rcv_wnd_) probe_ |= ASK_TELL;
  return copied;
}

void CKcpSession::MoveReadyToQueue() {
  while (!rcv_buf_.empty() && rcv_buf_.front().sn == rcv_nxt_ && rcv_queue_.size() < rcv_wnd_) {
    rcv_queue_.push_back(std::move(rcv_buf_.front()));
    rcv_buf_.pop_front();
    ++rcv_nxt_;
  }
}

void CKcpSession::AcceptPush(uint32_t sn, uint8_t frg, uint32_t ts, const char* data, uint32_t len) {
  if (Diff(sn, rcv_nxt_ + rcv_wnd_) >= 0 || Diff(sn, rcv_nxt_) < 0) return;
  // rcv_buf_ is kept sorted by sn; new data mostly lands at the end.
  auto it = rcv_buf_.end();
  while (it != rcv_buf_.begin()) {
    auto prev = std::prev(it);
    if (prev->sn == sn) return;  // duplicate
    if (Diff(sn, prev->sn) > 0) break;
    it = prev;
  }
  Segment seg;
  seg.sn = sn;
  seg.frg = frg;
  seg.ts = ts;
  seg.data.assign(data, data + len);
  rcv_buf_.insert(it, std::move(seg));
  MoveReadyToQueue();
}

int CKcpSession::Input(const char* data, long size) {
  if (data == nullptr || size < static_cast<long>(KCP_HEAD_LEN)) return KCP_ERR_ARG;

  const uint32_t old_una = snd_una_;
  bool got_ack = false;
  uint32_t max_ack = 0;
  int result = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);

  while (size >= static_cast<long>(KCP_HEAD_LEN)) {
    SKcpSegHead head;
    KcpReadHead(p, head);
    if (head.Conv != conv_) {
      result = KCP_ERR_ARG;
      break;
    }
    if (head.Len > static_cast<uint64_t>(size - KCP_HEAD_LEN)) {
      result = KCP_ERR_SIZE;
      break;
    }
    if (head.Cmd != KCP_CMD_PUSH && head.Cmd != KCP_CMD_ACK && head.Cmd != KCP_CMD_WASK &&
        head.Cmd != KCP_CMD_WINS) {
      result = KCP_ERR_BUFFER;
      break;
    }
    const char* payload = reinterpret_cast<const char*>(p + KCP_HEAD_LEN);

    rmt_wnd_ = head.Wnd;
    DropAcked(head.Una);
    RefreshUna();

    switch (head.Cmd) {
      case KCP_CMD_ACK:
        if (Diff(current_, head.Ts) >= 0) OnRtt(Diff(current_, head.Ts));
        DropOneAcked(head.Sn);
        RefreshUna();
        if (!got_ack || Diff(head.Sn, max_ack) > 0) max_ack = head.Sn;
        got_ack = true;
        break;
      case KCP_CMD_PUSH:
        if (Diff(head.Sn, rcv_nxt_ + rcv_wnd_) < 0) {
          // Acknowledge even an old copy: our earlier ack may have been lost.
          acks_.push_back({head.Sn, head.Ts});
          if (Diff(head.Sn, rcv_nxt_) >= 0) AcceptPush(head.Sn, head.Frg, head.Ts, payload, head.Len);
        }
        break;
      case KCP_CMD_WASK:
        probe_ |= ASK_TELL;
        break;
      default:  // KCP_CMD_WINS: the window was read above
        break;
    }

    p += KCP_HEAD_LEN + head.Len;
    size -= static_cast<long>(KCP_HEAD_LEN + head.Len);
  }

  if (got_ack) CountFastAck(max_ack);
  if (Diff(snd_una_, old_una) > 0) GrowCwnd();
  ReleaseIfIdle();
  return result;
}

void CKcpSession::OnRtt(int32_t rtt) {
  if (rx_srtt_ == 0) {
    rx_srtt_ = static_cast<uint32_t>(rtt);
    rx_rttval_ = static_cast<uint32_t>(rtt) / 2;
  } else {
    int32_t delta = rtt - static_cast<int32_t>(rx_srtt_);
    if (delta < 0) delta = -delta;
    rx_rttval_ = (3 * rx_rttval_ + static_cast<uint32_t>(delta)) / 4;
    rx_srtt_ = (7 * rx_srtt_ + static_cast<uint32_t>(rtt)) / 8;
    if (rx_srtt_ < 1) rx_srtt_ = 1;
  }
  const uint32_t rto = rx_srtt_ + std::max(interval_, 4 * rx_rttval_);
  rx_rto_ = std::clamp(rto, rx_minrto_, RTO_MAX);
}

void CKcpSession::DropAcked(uint32_t una) {
  while (!snd_buf_.empty() && Diff(una, snd_buf_.front().sn) > 0) snd_buf_.pop_front();
}

void CKcpSession::DropOneAcked(uint32_t sn) {
  if (Diff(sn, snd_una_) < 0 || Diff(sn, snd_nxt_) >= 0) return;
  for (auto it = snd_buf_.begin(); it != snd_buf_.end(); ++it) {
    if (it->sn == sn) {
      snd_buf_.erase(it);
      return;
    }
    if (Diff(sn, it->sn) < 0) return;
  }
}

void CKcpSession::CountFastAck(uint32_t sn) {
  if (Diff(sn, snd_una_) < 0 || Diff(sn, snd_nxt_) >= 0) return;
  for (Segment& seg : snd_buf_) {
    if (Diff(sn, seg.sn) <= 0) break;
    ++seg.fastack;  // a later segment got through: this one was skipped once more
  }
}

void CKcpSession::RefreshUna() { snd_una_ = snd_buf_.empty() ? snd_nxt_ : snd_buf_.front().sn; }

void CKcpSession::GrowCwnd() {
  if (cwnd_ >= rmt_wnd_) return;
  if (cwnd_ < ssthresh_) {  // slow start: one segment per acknowledged round
    ++cwnd_;
    incr_ += mss_;
  } else {  // congestion avoidance: about one segment per window
    if (incr_ < mss_) incr_ = mss_;
    incr_ += (mss_ * mss_) / incr_ + mss_ / 16;
    if ((cwnd_ + 1) * mss_ <= incr_) cwnd_ = (incr_ + mss_ - 1) / mss_;
  }
  if (cwnd_ > rmt_wnd_) {
    cwnd_ = rmt_wnd_;
    incr_ = rmt_wnd_ * mss_;
  }
}

// ---------------------------------------------------------------- timing

uint16_t CKcpSession::FreeRcvWnd() const {
  if (rcv_queue_.size() >= rcv_wnd_) return 0;
  return static_cast<uint16_t>(std::min<uint32_t>(rcv_wnd_ - static_cast<uint32_t>(rcv_queue_.size()), 0xFFFF));
}

void CKcpSession::Update(uint32_t current) {
  current_ = current;
  if (!updated_) {
    updated_ = true;
    ts_flush_ = current;
  }
  int32_t slap = Diff(current_, ts_flush_);
  if (slap >= 10000 || slap < -10000) {  // clock jumped: resynchronise
    ts_flush_ = current_;
    slap = 0;
  }
  if (slap >= 0) {
    ts_flush_ += interval_;
    if (Diff(current_, ts_flush_) >= 0) ts_flush_ = current_ + interval_;
    Flush();
  }
}

uint32_t CKcpSession::Check(uint32_t current) const {
  if (!updated_) return current;
  uint32_t ts_flush = ts_flush_;
  if (Diff(current, ts_flush) >= 10000 || Diff(current, ts_flush) < -10000) ts_flush = current;
  if (Diff(current, ts_flush) >= 0) return current;

  uint32_t wait = static_cast<uint32_t>(Diff(ts_flush, current));
  for (const Segment& seg : snd_buf_) {
    const int32_t d = Diff(seg.resendts, current);
    if (d <= 0) return current;
    wait = std::min(wait, static_cast<uint32_t>(d));
  }
  wait = std::min(wait, interval_);
  return current + wait;
}

uint32_t CKcpSession::SendWindow() const {
  uint32_t window = std::min(snd_wnd_, rmt_wnd_);
  if (!nocwnd_) window = std::min(window, std::max<uint32_t>(cwnd_, 1));
  return window;
}

bool CKcpSession::QueuedFitsWindow() const {
  return !snd_queue_.empty() && Diff(snd_nxt_, snd_una_ + SendWindow()) < 0;
}

uint32_t CKcpSession::CheckOnDemand(uint32_t current) const {
  if (!updated_ || !acks_.empty() || probe_ != 0 || QueuedFitsWindow()) return Check(current);
  // Data queued behind a full window can go only when an acknowledgement
  // opens it (the caller flushes after input) or when a segment in flight
  // is due again; behind a shut window, at the window probe as well.
  int32_t wait = static_cast<int32_t>(RTO_MAX);
  if (!snd_queue_.empty() && rmt_wnd_ == 0) wait = probe_wait_ == 0 ? 0 : Diff(ts_probe_, current);
  else if (snd_buf_.empty()) return current + interval_;
  for (const Segment& seg : snd_buf_) {
    if (fastresend_ > 0 && seg.fastack >= fastresend_ && (seg.xmit <= fastlimit_ || fastlimit_ == 0)) return current;
    wait = std::min(wait, Diff(seg.resendts, current));
  }
  return wait <= 0 ? current : current + static_cast<uint32_t>(wait);
}

void CKcpSession::EmitPending() {
  if (out_.empty()) return;
  if (output_ != nullptr) output_(reinterpret_cast<const char*>(out_.data()), static_cast<int>(out_.size()), this, user_);
  out_.clear();
}

void CKcpSession::Put(const uint8_t* head, const char* payload, uint32_t len) {
  if (out_.size() + KCP_HEAD_LEN + len > mtu_) EmitPending();
  out_.insert(out_.end(), head, head + KCP_HEAD_LEN);
  if (len > 0) out_.insert(out_.end(), payload, payload + len);
}

void CKcpSession::FlushAt(uint32_t current) {
  current_ = current;
  if (!updated_) {
    updated_ = true;
    ts_flush_ = current + interval_;
  }
  Flush();
}

void CKcpSession::Flush() {
  if (!updated_) return;

  SKcpSegHead head;
  head.Conv = conv_;
  head.Wnd = FreeRcvWnd();
  head.Una = rcv_nxt_;
  uint8_t image[KCP_HEAD_LEN];

  // Acknowledgements.
  head.Cmd = KCP_CMD_ACK;
  for (const AckItem& ack : acks_) {
    head.Sn = ack.sn;
    head.Ts = ack.ts;
    KcpWriteHead(head, image);
    Put(image, nullptr, 0);
  }
  acks_.clear();
  head.Sn = 0;
  head.Ts = 0;

  // Window probing while the peer advertises a zero window.
  if (rmt_wnd_ == 0) {
    if (probe_wait_ == 0) {
      probe_wait_ = PROBE_FIRST_WAIT;
      ts_probe_ = current_ + probe_wait_;
    } else if (Diff(current_, ts_probe_) >= 0) {
      probe_wait_ = std::max(probe_wait_, PROBE_FIRST_WAIT);
      probe_wait_ = std::min(probe_wait_ + probe_wait_ / 2, PROBE_MAX_WAIT);
      ts_probe_ = current_ + probe_wait_;
      probe_ |= ASK_SEND;
    }
  } else {
    ts_probe_ = 0;
    probe_wait_ = 0;
  }
  if (probe_ & ASK_SEND) {
    head.Cmd = KCP_CMD_WASK;
    KcpWriteHead(head, image);
    Put(image, nullptr, 0);
  }
  if (probe_ & ASK_TELL) {
    head.Cmd = KCP_CMD_WINS;
    KcpWriteHead(head, image);
    Put(image, nullptr, 0);
  }
  probe_ = 0;

  // Move queued segments into the send window.
  const uint32_t window = SendWindow();
  while (!snd_queue_.empty() && Diff(snd_nxt_, snd_una_ + window) < 0) {
    Segment seg = std::move(snd_queue_.front());
    snd_queue_.pop_front();
    seg.ts = current_;
    seg.sn = snd_nxt_++;
    seg.resendts = current_;
    seg.rto = rx_rto_;
    seg.fastack = 0;
    seg.xmit = 0;
    snd_buf_.push_back(std::move(seg));
  }

  const uint32_t fast_trigger = fastresend_ > 0 ? fastresend_ : 0xFFFFFFFFu;
  const uint32_t first_extra = nodelay_ == 0 ? (rx_rto_ >> 3) : 0;
  bool lost = false;
  bool fast_resent = false;

  head.Cmd = KCP_CMD_PUSH;
  for (Segment& seg : snd_buf_) {
    bool send = false;
    if (seg.xmit == 0) {
      send = true;
      seg.xmit = 1;
      seg.rto = rx_rto_;
      seg.resendts = current_ + seg.rto + first_extra;
    } else if (Diff(current_, seg.resendts) >= 0) {
      send = true;
      ++seg.xmit;
      ++xmit_total_;
      if (nodelay_ == 0) {
        seg.rto += std::max(seg.rto, rx_rto_);
      } else {
        const uint32_t step = nodelay_ < 2 ? seg.rto : rx_rto_;
        seg.rto += step / 2;
      }
      seg.rto = std::min(seg.rto, RTO_MAX);
      seg.resendts = current_ + seg.rto;
      lost = true;
    } else if (seg.fastack >= fast_trigger && (seg.xmit <= fastlimit_ || fastlimit_ == 0)) {
      send = true;
      ++seg.xmit;
      ++xmit_total_;
      seg.fastack = 0;
      seg.resendts = current_ + seg.rto;
      fast_resent = true;
    }
    if (!send) continue;

    seg.ts = current_;
    head.Frg = seg.frg;
    head.Ts = seg.ts;
    head.Sn = seg.sn;
    head.Wnd = FreeRcvWnd();
    head.Una = rcv_nxt_;
    head.Len = static_cast<uint32_t>(seg.data.size());
    KcpWriteHead(head, image);
    Put(image, seg.data.data(), head.Len);
    if (seg.xmit >= dead_link_) dead_ = true;
  }
  EmitPending();

  // Congestion reaction (has no effect on sending while nocwnd is set).
  if (fast_resent) {
    const uint32_t inflight = snd_nxt_ - snd_una_;
    ssthresh_ = std::max(inflight / 2, THRESH_MIN);
    cwnd_ = ssthresh_ + fast_trigger;
    incr_ = cwnd_ * mss_;
  }
  if (lost) {
    ssthresh_ = std::max(cwnd_ / 2, THRESH_MIN);
    cwnd_ = 1;
    incr_ = mss_;
  }
  if (cwnd_ < 1) {
    cwnd_ = 1;
    incr_ = mss_;
  }
  ReleaseIfIdle();
}

void CKcpSession::ReleaseIfIdle() {
  // The queues let go of theirs when they empty; the acknowledgement list,
  // refilled by every datagram that carries data, keeps its room while
  // anything is in flight and gives it up once nothing is.
  if (acks_.capacity() != 0 && IsIdle()) std::vector<AckItem>().swap(acks_);
}

}  // namespace kcp
