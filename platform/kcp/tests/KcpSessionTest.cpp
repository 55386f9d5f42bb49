// Two KCP sessions over a simulated datagram link (loss, reordering,
// duplication, delay) driven by a virtual millisecond clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kcp/CKcpSession.h"
#include "kcp/KcpSegHead.h"

namespace kcp {
// Places both ends of a conversation at chosen sequence numbers, as if they
// had already exchanged that many segments.
class CKcpSessionProbe {
 public:
  static void StartAt(CKcpSession& s, uint32_t sndSn, uint32_t rcvSn) {
    s.snd_una_ = sndSn;
    s.snd_nxt_ = sndSn;
    s.rcv_nxt_ = rcvSn;
  }
};
}  // namespace kcp

using kcp::CKcpSession;
using kcp::SKcpSegHead;

namespace {

using Bytes = std::vector<uint8_t>;

// One direction of the simulated path.
class Link {
 public:
  struct Settings {
    double loss = 0;
    double dup = 0;
    uint32_t minDelay = 5;
    uint32_t maxDelay = 5;
  };
  Link(Settings s, uint32_t seed) : set_(s), rng_(seed) {}

  // Filter deciding per datagram whether it is dropped on top of the loss rate.
  std::function<bool(const Bytes&)> extraDrop;

  void Push(uint32_t now, const char* data, int len) {
    ++sent_;
    Bytes d(data, data + len);
    if (extraDrop && extraDrop(d)) return;
    if (Chance(set_.loss)) return;
    const int copies = Chance(set_.dup) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      std::uniform_int_distribution<uint32_t> delay(set_.minDelay, set_.maxDelay);
      queue_.push_back({now + delay(rng_), order_++, d});
    }
  }
  // Datagrams due at now, in arrival order (a shorter delay overtakes).
  std::vector<Bytes> Due(uint32_t now) {
    std::vector<Item> due;
    auto it = std::stable_partition(queue_.begin(), queue_.end(), [now](const Item& i) { return i.at > now; });
    due.assign(std::make_move_iterator(it), std::make_move_iterator(queue_.end()));
    queue_.erase(it, queue_.end());
    std::sort(due.begin(), due.end(), [](const Item& a, const Item& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
    std::vector<Bytes> out;
    for (Item& i : due) out.push_back(std::move(i.data));
    return out;
  }
  uint64_t Sent() const { return sent_; }

 private:
  struct Item {
    uint32_t at;
    uint64_t order;
    Bytes data;
  };
  bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  Settings set_;
  std::mt19937 rng_;
  std::vector<Item> queue_;
  uint64_t order_ = 0;
  uint64_t sent_ = 0;
};

struct Peer {
  CKcpSession s;
  Link* out;
  const uint32_t* clock;
  std::vector<Bytes> captured;  // every datagram emitted, when capturing
  bool capture = false;
  Peer(uint32_t conv, Link* l, const uint32_t* c) : s(conv, this), out(l), clock(c) {
    s.SetOutput(&Peer::Output);
  }
  static int Output(const char* data, int len, CKcpSession*, void* user) {
    auto* p = static_cast<Peer*>(user);
    if (p->capture) p->captured.emplace_back(data, data + len);
    p->out->Push(*p->clock, data, len);
    return 0;
  }
};

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  std::mt19937 r(seed);
  for (auto& x : b) x = static_cast<uint8_t>(r());
  return b;
}

struct Transfer {
  const char* name;
  Link::Settings link;
  bool stream;
  int sndWnd, rcvWnd;
  bool nodelay;        // (1, 10, 2, 1) when true, the defaults otherwise
  uint32_t startSn;    // first sn of both directions
  bool messages;       // message mode with boundary checks
};

void PrintTo(const Transfer& t, std::ostream* os) { *os << t.name; }

class KcpTransfer : public ::testing::TestWithParam<Transfer> {};

// Both ends send 1 MB to each other at once; each side must receive the
// other's bytes intact and in order (and, in message mode, with every
// message boundary where it was sent).
TEST_P(KcpTransfer, OneMegabyteEachWayArrivesIntactAndInOrder) {
  const Transfer& t = GetParam();
  const size_t total = 1 << 20;
  uint32_t now = 0;
  Link ab(t.link, 11), ba(t.link, 22);
  Peer a(0x2710, &ab, &now), b(0x2710, &ba, &now);
  for (Peer* p : {&a, &b}) {
    p->s.SetMtu(1400);
    p->s.WndSize(t.sndWnd, t.rcvWnd);
    p->s.SetStream(t.stream);
    if (t.nodelay) p->s.NoDelay(1, 10, 2, 1);
    kcp::CKcpSessionProbe::StartAt(p->s, t.startSn, t.startSn);
  }

  struct Side {
    Peer* self;
    Bytes want;         // what the other side sends us
    Bytes got;
    Bytes mine;         // what we send
    size_t sent = 0;
    std::vector<size_t> boundaries;  // message ends we sent (message mode)
    std::vector<size_t> gotBoundaries;
  };
  Side sa{&a, Pattern(total, 2), {}, Pattern(total, 1), 0, {}, {}};
  Side sb{&b, Pattern(total, 1), {}, Pattern(total, 2), 0, {}, {}};
  std::mt19937 sizes(7);
  std::vector<char> buf(256 * 1024);

  auto pump = [&](Side& s) {
    // Keep a couple of windows queued; random write sizes exercise merging
    // (stream) and fragmentation (messages).
    while (s.sent < total && s.self->s.WaitSnd() < 2 * t.sndWnd) {
      size_t n = std::uniform_int_distribution<size_t>(1, t.messages ? 40000 : 5000)(sizes);
      n = std::min(n, total - s.sent);
      ASSERT_EQ(s.self->s.Send(reinterpret_cast<const char*>(s.mine.data() + s.sent), static_cast<int>(n)), 0);
      s.sent += n;
      s.boundaries.push_back(s.sent);
    }
  };
  auto drain = [&](Side& s) {
    for (;;) {
      const int peek = s.self->s.PeekSize();
      if (peek < 0) break;
      const int n = s.self->s.Recv(buf.data(), static_cast<int>(buf.size()));
      ASSERT_EQ(n, peek);
      s.got.insert(s.got.end(), buf.data(), buf.data() + n);
      s.gotBoundaries.push_back(s.got.size());
    }
  };

  const uint32_t limit = 20 * 60 * 1000;  // virtual time
  while ((sa.got.size() < total || sb.got.size() < total) && now < limit) {
    pump(sa);
    pump(sb);
    for (Bytes& d : ab.Due(now)) ASSERT_EQ(b.s.Input(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size())), 0);
    for (Bytes& d : ba.Due(now)) ASSERT_EQ(a.s.Input(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size())), 0);
    drain(sa);
    drain(sb);
    for (Peer* p : {&a, &b}) {
      if (p->s.Check(now) == now) p->s.Update(now);
    }
    ASSERT_LE(sa.got.size(), total);
    ASSERT_LE(sb.got.size(), total);
    ++now;
  }
  ASSERT_EQ(sa.got.size(), total) << t.name << " stalled at " << now << " ms";
  ASSERT_EQ(sb.got.size(), total) << t.name;
  EXPECT_TRUE(sa.got == sa.want) << t.name;
  EXPECT_TRUE(sb.got == sb.want) << t.name;
  if (t.messages) {
    EXPECT_EQ(sa.gotBoundaries, sb.boundaries) << t.name;
    EXPECT_EQ(sb.gotBoundaries, sa.boundaries) << t.name;
  }
  EXPECT_FALSE(a.s.IsDeadLink());
  if (t.link.loss > 0) {
    EXPECT_GT(a.s.Retransmits(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, KcpTransfer,
    ::testing::Values(
        Transfer{"loss10", {0.10, 0.0, 5, 30}, true, 32, 128, true, 0, false},
        Transfer{"loss30_dup10", {0.30, 0.10, 1, 60}, true, 32, 128, true, 0, false},
        Transfer{"loss20_dup5_messages", {0.20, 0.05, 5, 40}, false, 32, 128, true, 0, true},
        Transfer{"loss15_wide_windows", {0.15, 0.05, 5, 40}, true, 128, 128, true, 0, false},
        Transfer{"loss10_sn_wraps", {0.10, 0.05, 5, 30}, true, 32, 128, true, 0xFFFFFF00u, false},
        Transfer{"loss10_sn_wraps_messages", {0.10, 0.05, 5, 30}, false, 32, 128, true, 0xFFFFFFF0u, true},
        Transfer{"loss10_default_mode", {0.10, 0.02, 5, 30}, true, 32, 128, false, 0, false}),
    [](const ::testing::TestParamInfo<Transfer>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- timers

struct Pair {
  uint32_t now = 0;
  Link ab, ba;
  Peer a, b;
  explicit Pair(Link::Settings s) : ab(s, 1), ba(s, 2), a(77, &ab, &now), b(77, &ba, &now) {
    for (Peer* p : {&a, &b}) {
      p->s.NoDelay(1, 10, 2, 1);
      p->s.SetStream(true);
    }
  }
  void Step(bool readB = true) {
    for (Bytes& d : ab.Due(now)) b.s.Input(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()));
    for (Bytes& d : ba.Due(now)) a.s.Input(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()));
    char buf[4096];
    while (a.s.Recv(buf, sizeof buf) > 0) {
    }
    while (readB && b.s.Recv(buf, sizeof buf) > 0) {
    }
    for (Peer* p : {&a, &b}) {
      if (p->s.Check(now) == now) p->s.Update(now);
    }
    ++now;
  }
  void Run(uint32_t ms, bool readB = true) {
    const uint32_t end = now + ms;
    while (now < end) Step(readB);
  }
};

std::vector<SKcpSegHead> Heads(const Bytes& d) {
  std::vector<SKcpSegHead> out;
  for (size_t off = 0; off + 24 <= d.size();) {
    SKcpSegHead h;
    kcp::KcpReadHead(d.data() + off, h);
    out.push_back(h);
    off += 24 + h.Len;
  }
  return out;
}

// With a steady 80 ms round trip the smoothed RTT settles there and the RTO
// stays just above it; a lost segment is sent again after about one RTO.
TEST(KcpTimers, RtoFollowsRoundTripAndDrivesRetransmission) {
  Pair p({0, 0, 40, 40});
  const std::string msg(100, 'r');
  for (int i = 0; i < 50; ++i) {
    p.a.s.Send(msg.data(), static_cast<int>(msg.size()));
    p.Run(100);
  }
  EXPECT_GE(p.a.s.RxSrtt(), 68u);
  EXPECT_LE(p.a.s.RxSrtt(), 92u);
  const uint32_t rto = p.a.s.RxRto();
  EXPECT_GE(rto, p.a.s.RxSrtt() + 10);
  EXPECT_LE(rto, 130u);

  // Drop the next data segment once and watch when it is sent again.
  bool dropped = false;
  std::vector<uint32_t> pushTimes;
  p.ab.extraDrop = [&](const Bytes& d) {
    for (const SKcpSegHead& h : Heads(d)) {
      if (h.Cmd == kcp::KCP_CMD_PUSH) {
        pushTimes.push_back(p.now);
        if (!dropped) {
          dropped = true;
          return true;
        }
      }
    }
    return false;
  };
  p.a.s.Send(msg.data(), static_cast<int>(msg.size()));
  p.Run(1000);
  ASSERT_EQ(pushTimes.size(), 2u);
  const uint32_t gap = pushTimes[1] - pushTimes[0];
  EXPECT_GE(gap, rto);
  EXPECT_LE(gap, rto + 11);
  EXPECT_EQ(p.a.s.WaitSnd(), 0);
}

// A segment that the receiver skipped twice is sent again long before its
// RTO (the initial 200 ms) runs out.
TEST(KcpTimers, FastResendAfterTwoSkippingAcks) {
  Pair p({0, 0, 2, 2});
  std::vector<std::pair<uint32_t, uint32_t>> pushes;  // time, sn
  bool dropped = false;
  p.ab.extraDrop = [&](const Bytes& d) {
    bool drop = false;
    for (const SKcpSegHead& h : Heads(d)) {
      if (h.Cmd != kcp::KCP_CMD_PUSH) continue;
      pushes.emplace_back(p.now, h.Sn);
      if (h.Sn == 0 && !dropped) drop = dropped = true;
    }
    return drop;
  };
  // Four segments sent in separate ticks so that their acks arrive separately.
  const std::string seg(1376, 'f');
  for (int i = 0; i < 4; ++i) {
    p.a.s.Send(seg.data(), static_cast<int>(seg.size()));
    p.Run(10);
  }
  p.Run(60);
  std::vector<uint32_t> resendsOf0;
  for (auto& [t, sn] : pushes)
    if (sn == 0) resendsOf0.push_back(t);
  ASSERT_GE(resendsOf0.size(), 2u);
  EXPECT_LT(resendsOf0[1] - resendsOf0[0], 100u) << "resent by fast resend, not by RTO";
  EXPECT_EQ(p.a.s.WaitSnd(), 0);
}

// A receiver that stops reading fills its window; the sender stops, probes
// the zero window after 7 s, and resumes once the receiver reads again.
TEST(KcpTimers, ZeroWindowIsProbedAndReopened) {
  Pair p({0, 0, 5, 5});
  p.b.capture = true;
  p.a.capture = true;
  std::string data(300 * 1376, 'w');
  ASSERT_EQ(p.a.s.Send(data.data(), static_cast<int>(data.size())), 0);
  p.Run(2000, /*readB=*/false);
  EXPECT_EQ(p.a.s.RemoteWnd(), 0u);
  const int waiting = p.a.s.WaitSnd();
  EXPECT_EQ(waiting, 300 - 128);

  // No window ask before the probe wait, one after it.
  auto countCmd = [](const std::vector<Bytes>& ds, uint8_t cmd) {
    int n = 0;
    for (const Bytes& d : ds)
      for (const SKcpSegHead& h : Heads(d)) n += h.Cmd == cmd;
    return n;
  };
  p.a.captured.clear();
  p.Run(4000, false);
  EXPECT_EQ(countCmd(p.a.captured, kcp::KCP_CMD_WASK), 0);
  p.Run(4000, false);
  EXPECT_GE(countCmd(p.a.captured, kcp::KCP_CMD_WASK), 1);
  EXPECT_GE(countCmd(p.b.captured, kcp::KCP_CMD_WINS), 1) << "the ask is answered";
  EXPECT_EQ(p.a.s.WaitSnd(), waiting) << "nothing moves while the window is shut";

  // Reading reopens the window at once (a window tell), and the rest flows.
  p.Run(3000, true);
  EXPECT_EQ(p.a.s.WaitSnd(), 0);
}

// Drives a as the server's and the client's connections do: flushed after
// each send and each input, otherwise only when CheckOnDemand names the
// time; b updates on its own period. Counts the services CheckOnDemand
// asked for.
struct OnDemandPair : Pair {
  using Pair::Pair;
  int services = 0;
  void Step(bool readB) {
    bool input = false;
    for (Bytes& d : ab.Due(now)) b.s.Input(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()));
    for (Bytes& d : ba.Due(now)) {
      a.s.InputAt(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()), now);
      input = true;
    }
    char buf[4096];
    while (readB && b.s.Recv(buf, sizeof buf) > 0) {
    }
    if (input) {
      a.s.FlushAt(now);
    } else if (static_cast<int32_t>(a.s.CheckOnDemand(now) - now) <= 0) {
      a.s.FlushAt(now);
      ++services;
    }
    if (b.s.Check(now) == now) b.s.Update(now);
    ++now;
  }
  void Run(uint32_t ms, bool readB = true) {
    const uint32_t end = now + ms;
    while (now < end) Step(readB);
  }
  void Send(size_t bytes) {
    const std::string data(bytes, 'q');
    ASSERT_EQ(a.s.Send(data.data(), static_cast<int>(data.size())), 0);
    a.s.FlushAt(now);
  }
};

// More than a window's worth queued: what waits behind the full window
// leaves when acknowledgements open it, and while nothing comes back the
// session is served at its retransmission times only, not on every pass.
TEST(KcpTimers, DataBehindAFullWindowWaitsForAcknowledgementsNotForATimer) {
  OnDemandPair live({0, 0, 5, 5});
  live.Send(200 * 1376);
  live.Run(3000);
  EXPECT_EQ(live.a.s.WaitSnd(), 0) << "every queued segment went once the window opened";

  OnDemandPair dead({1.0, 0, 5, 5});
  dead.Send(200 * 1376);
  EXPECT_GT(dead.a.s.WaitSnd(), static_cast<int>(dead.a.s.SndWnd())) << "some of it waits behind the window";
  dead.Run(2000);
  EXPECT_GE(dead.services, 2) << "the retransmissions still run";
  EXPECT_LE(dead.services, 12) << "served at its retransmission times, not at every chance";
}

// The same driver with a receiver that stops reading: the shut window is
// probed at the probe time, not polled, and the data flows once it opens.
TEST(KcpTimers, ShutWindowIsProbedOnDemand) {
  OnDemandPair p({0, 0, 5, 5});
  p.a.capture = true;
  p.Send(300 * 1376);
  p.Run(2000, /*readB=*/false);
  ASSERT_EQ(p.a.s.RemoteWnd(), 0u);
  const int served = p.services;
  p.a.captured.clear();
  p.Run(9000, false);
  int asks = 0;
  for (const Bytes& d : p.a.captured)
    for (const SKcpSegHead& h : Heads(d)) asks += h.Cmd == kcp::KCP_CMD_WASK;
  EXPECT_GE(asks, 1) << "the window is asked for";
  EXPECT_LE(p.services - served, 6) << "and the session is not polled meanwhile";
  p.Run(3000, true);
  EXPECT_EQ(p.a.s.WaitSnd(), 0);
}

TEST(KcpTimers, DeadLinkAfterTwentyTransmissions) {
  Pair p({1.0, 0, 5, 5});
  p.a.s.Send("x", 1);
  p.Run(5000);
  EXPECT_FALSE(p.a.s.IsDeadLink());
  p.Run(600000);
  EXPECT_TRUE(p.a.s.IsDeadLink());
}

TEST(KcpTimers, CheckTellsWhenUpdateIsDue) {
  uint32_t now = 0;
  Link l({0, 0, 5, 5}, 3);
  Peer a(1, &l, &now);
  a.s.NoDelay(1, 10, 2, 1);
  EXPECT_EQ(a.s.Check(500), 500u) << "before the first update";
  a.s.Update(500);
  EXPECT_EQ(a.s.Check(500), 510u) << "next flush one interval later";
  EXPECT_EQ(a.s.Check(505), 510u);
  a.s.Send("x", 1);
  a.s.Update(510);  // sent; resend due at 510 + rto (200)
  EXPECT_EQ(a.s.Check(511), 520u);
  EXPECT_EQ(a.s.Check(520), 520u);
}

// A sender that flushes right after Send and acknowledges right after
// input never waits for an update period: the round trip is the link's
// delay alone, and both ends end up idle (nothing for a timer to do).
TEST(KcpTimers, FlushAtSendsWithoutWaitingForThePeriod) {
  uint32_t now = 1000;
  Link ab({0, 0, 5, 5}, 11), ba({0, 0, 5, 5}, 12);
  Peer a(7, &ab, &now), b(7, &ba, &now);
  for (Peer* p : {&a, &b}) {
    p->s.NoDelay(1, 10, 2, 1);
    p->s.SetStream(true);
  }
  EXPECT_TRUE(a.s.IsIdle()) << "a new session has nothing to do";
  EXPECT_FALSE(a.s.HasPendingOutput());

  a.s.Send("ping", 4);
  EXPECT_TRUE(a.s.HasPendingOutput()) << "queued data";
  a.s.FlushAt(now);  // no Update yet: FlushAt stands in for it
  EXPECT_EQ(ab.Sent(), 1u) << "left at once";
  EXPECT_FALSE(a.s.HasPendingOutput());
  EXPECT_FALSE(a.s.IsIdle()) << "in flight until acknowledged";

  now += 5;
  for (const Bytes& d : ab.Due(now)) b.s.InputAt(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()), now);
  char buf[16];
  ASSERT_EQ(b.s.Recv(buf, sizeof buf), 4);
  EXPECT_TRUE(b.s.HasPendingOutput()) << "the acknowledgement waits to be sent";
  b.s.Send("pong", 4);
  b.s.FlushAt(now);  // reply and acknowledgement in one datagram
  EXPECT_EQ(ba.Sent(), 1u);

  now += 5;
  for (const Bytes& d : ba.Due(now)) a.s.InputAt(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()), now);
  ASSERT_EQ(a.s.Recv(buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "pong");
  EXPECT_EQ(a.s.WaitSnd(), 0) << "ping acknowledged by the reply";
  EXPECT_EQ(a.s.RxSrtt(), 10u) << "the round trip measured is the link's, not a period's";
  a.s.FlushAt(now);  // acknowledges the pong
  EXPECT_TRUE(a.s.IsIdle());

  now += 5;
  for (const Bytes& d : ab.Due(now)) b.s.InputAt(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()), now);
  EXPECT_TRUE(b.s.IsIdle()) << "pong acknowledged";
}

}  // namespace
