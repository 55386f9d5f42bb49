// The KCP engine's single timer: connections served at their sessions'
// Check times, sends that leave at once, idle sessions that cost nothing.
// Driven by a clock of the test's own; one case runs a real event base.
#include <gtest/gtest.h>

#include <event2/event.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kcp/CKcpConn.h"
#include "kcp/CKcpConnCb.h"
#include "engine/CLoopPass.h"
#include "event/CEvEngine.h"
#include "kcp/CKcpScheduler.h"
#include "kcp/CKcpSession.h"

namespace {

using Bytes = std::vector<char>;

// Counts its services and asks for the times the test lines up.
class Target : public CKcpDueTarget {
 public:
  std::vector<int64_t> served;
  std::vector<int64_t> next;  // answers, one per service; kNever after
  int64_t OnDue(int64_t nowMs) override {
    served.push_back(nowMs);
    const size_t i = served.size() - 1;
    return i < next.size() ? next[i] : kNever;
  }
};

// How often this thread has given up the CPU of its own accord.
long VoluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

struct FakeClock {
  int64_t now = 100000;
  CKcpScheduler::Clock Fn() {
    return [this] { return now; };
  }
};

TEST(KcpScheduler, ServesEachTargetAtItsTimeAndEarlierRequestsWin) {
  FakeClock clock;
  CKcpScheduler sched(nullptr, clock.Fn());
  auto a = std::make_shared<Target>(), b = std::make_shared<Target>(), c = std::make_shared<Target>();
  sched.Schedule(a, clock.now + 30);
  sched.Schedule(b, clock.now + 10);
  sched.Schedule(c, clock.now + 20);
  sched.Schedule(c, clock.now + 50);  // later: does not postpone
  sched.Schedule(a, clock.now + 5);   // earlier: wins
  EXPECT_EQ(sched.NextDue(), clock.now + 5);

  EXPECT_EQ(sched.RunDue(clock.now + 4), 0u) << "nothing due yet";
  EXPECT_EQ(sched.RunDue(clock.now + 10), 2u) << "a at +5 and b at +10";
  EXPECT_EQ(a->served.size(), 1u);
  EXPECT_EQ(b->served.size(), 1u);
  EXPECT_TRUE(c->served.empty());
  EXPECT_EQ(sched.RunDue(clock.now + 29), 1u) << "c at +20; a's stale +30 is not served";
  EXPECT_EQ(sched.RunDue(clock.now + 1000), 0u);
  EXPECT_EQ(a->served.size(), 1u);
  EXPECT_EQ(sched.NextDue(), CKcpDueTarget::kNever);
  EXPECT_EQ(sched.Queued(), 0u);
}

TEST(KcpScheduler, ServiceAsksForItsNextTimeAndANowRequestWaitsForTheNextPass) {
  FakeClock clock;
  CKcpScheduler sched(nullptr, clock.Fn());
  auto t = std::make_shared<Target>();
  t->next = {clock.now + 10, clock.now + 10 /* asks for the same pass again */};
  sched.Schedule(t, clock.now);
  EXPECT_EQ(sched.RunDue(clock.now), 1u);
  EXPECT_EQ(sched.NextDue(), clock.now + 10);
  clock.now += 10;
  EXPECT_EQ(sched.RunDue(clock.now), 1u) << "served once per pass, not in a loop";
  EXPECT_EQ(sched.RunDue(clock.now), 1u) << "then in the next pass";
  EXPECT_EQ(sched.NextDue(), CKcpDueTarget::kNever) << "idle: no request left";

  auto gone = std::make_shared<Target>();
  sched.Schedule(gone, clock.now + 1);
  std::weak_ptr<Target> w = gone;
  gone.reset();
  EXPECT_TRUE(w.expired());
  EXPECT_EQ(sched.RunDue(clock.now + 5), 0u) << "a released target is skipped";
}

TEST(KcpScheduler, TenThousandTargetsOnOneTimer) {
  FakeClock clock;
  CKcpScheduler sched(nullptr, clock.Fn());
  std::vector<std::shared_ptr<Target>> targets;
  for (int i = 0; i < 10000; ++i) {
    targets.push_back(std::make_shared<Target>());
    sched.Schedule(targets.back(), clock.now + i % 100);
  }
  size_t served = 0;
  for (int step = 0; step < 100; ++step) served += sched.RunDue(clock.now + step);
  EXPECT_EQ(served, 10000u);
  for (const auto& t : targets) ASSERT_EQ(t->served.size(), 1u);
  EXPECT_EQ(sched.Queued(), 0u);
  // Idle from here: no pass finds anything.
  EXPECT_EQ(sched.RunDue(clock.now + 100000), 0u);
}

// The one real timer on a real base fires once for the earliest request
// and is armed again for the next.
TEST(KcpScheduler, ArmsOneEventForTheEarliestRequest) {
  event_base* base = event_base_new();
  ASSERT_NE(base, nullptr);
  {
    auto sched = std::make_shared<CKcpScheduler>(base);
    ASSERT_EQ(sched->Init(), 0);
    auto a = std::make_shared<Target>(), b = std::make_shared<Target>();
    const int64_t t0 = sched->Now();
    sched->Schedule(b, t0 + 40);
    sched->Schedule(a, t0 + 5);
    EXPECT_EQ(sched->ArmedFor(), t0 + 5);
    while (b->served.empty() && sched->Now() < t0 + 2000) event_base_loop(base, EVLOOP_ONCE);
    ASSERT_EQ(a->served.size(), 1u);
    ASSERT_EQ(b->served.size(), 1u);
    EXPECT_GE(a->served[0], t0 + 5);
    EXPECT_GE(b->served[0], t0 + 40);
    EXPECT_LE(sched->Fired(), 4u) << "one timer firing per due time, not a periodic tick";
    EXPECT_EQ(sched->ArmedFor(), CKcpDueTarget::kNever) << "nothing left to arm for";
    sched->Uninit();
  }
  event_base_free(base);
}

// On the server's own base each request is served by one firing that
// wakes the loop once: the timer neither runs out before the request is
// due nor leaves the loop to wait out a tick of a coarse clock, either of
// which wakes it again (for every resend of every silent peer).
TEST(KcpScheduler, EachRequestWakesTheLoopOnce) {
  event_base* base = CEvEngine::NewBase();
  ASSERT_NE(base, nullptr);
  {
    auto sched = std::make_shared<CKcpScheduler>(base);
    ASSERT_EQ(sched->Init(), 0);
    const int requests = 20;
    long wakes = 0;
    for (int i = 0; i < requests; ++i) {
      SCOPED_TRACE(i);
      auto a = std::make_shared<Target>();
      const uint64_t firedBefore = sched->Fired();
      const int64_t due = sched->Now() + 7 + (i * 13) % 37;
      sched->Schedule(a, due);
      const long before = VoluntarySwitches();
      while (a->served.empty() && sched->Now() < due + 2000) event_base_loop(base, EVLOOP_ONCE);
      wakes += VoluntarySwitches() - before;
      ASSERT_EQ(a->served.size(), 1u);
      EXPECT_GE(a->served[0], due);
      EXPECT_EQ(sched->Fired() - firedBefore, 1u) << "fired before the request was due";
    }
    // A wait in the loop is one voluntary switch; a few more are forgiven
    // (a page fault, the log), one for every request is not.
    EXPECT_LE(wakes, requests + requests / 4);
    sched->Uninit();
  }
  event_base_free(base);
}

// Withdrawing requests moves the one timer on to the next request, and
// withdrawing the last one leaves it unarmed: no firing for nobody.
TEST(KcpScheduler, CancelMovesTheTimerOnAndTheLastLeavesItUnarmed) {
  event_base* base = event_base_new();
  ASSERT_NE(base, nullptr);
  {
    auto sched = std::make_shared<CKcpScheduler>(base);
    ASSERT_EQ(sched->Init(), 0);
    auto a = std::make_shared<Target>(), b = std::make_shared<Target>(), c = std::make_shared<Target>();
    const int64_t t0 = sched->Now();
    sched->Schedule(a, t0 + 5);
    sched->Schedule(b, t0 + 30);
    sched->Schedule(c, t0 + 60);
    sched->Cancel(b);  // not the armed one: the timer stays
    EXPECT_EQ(sched->ArmedFor(), t0 + 5);
    sched->Cancel(a);
    EXPECT_EQ(sched->ArmedFor(), t0 + 60) << "b was withdrawn too, so c is next";
    sched->Cancel(c);
    EXPECT_EQ(sched->ArmedFor(), CKcpDueTarget::kNever);
    sched->Cancel(c);  // twice: nothing changes
    // A withdrawn target may ask again, also for a later time.
    sched->Schedule(b, t0 + 90);
    EXPECT_EQ(sched->ArmedFor(), t0 + 90);
    while (b->served.empty() && sched->Now() < t0 + 2000) event_base_loop(base, EVLOOP_ONCE);
    EXPECT_TRUE(a->served.empty());
    EXPECT_TRUE(c->served.empty());
    ASSERT_EQ(b->served.size(), 1u);
    EXPECT_GE(b->served[0], t0 + 90);
    EXPECT_EQ(sched->Fired(), 1u) << "withdrawn times never fired";
    sched->Uninit();
  }
  event_base_free(base);
}

// ----------------------------------------------------- connections on it

// Plays the connection manager: keeps every datagram a connection emits.
class Owner : public CKcpConnCb {
 public:
  std::map<const CKcpConn*, std::vector<Bytes>> sent;
  int OnSendData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& d) override {
    sent[conn].emplace_back(d->Data, d->Data + d->Length);
    return 0;
  }
  int OnRecvData(CKcpConn*, std::shared_ptr<CZDataBuf>&) override { return 0; }
  void OnClose(CKcpConn*, uint32_t) override { ++closed; }
  int closed = 0;
};

// The client end of one conversation, fed by hand.
struct Peer {
  kcp::CKcpSession s;
  std::vector<Bytes> out;
  explicit Peer(uint32_t conv) : s(conv, this) {
    s.SetOutput([](const char* d, int n, kcp::CKcpSession*, void* u) {
      static_cast<Peer*>(u)->out.emplace_back(d, d + n);
      return 0;
    });
    s.NoDelay(1, 10, 2, 1);
    s.SetStream(true);
  }
  // Takes datagrams, answers with its acknowledgements into the connection.
  void AckInto(const std::vector<Bytes>& in, CKcpConn& conn, uint32_t now) {
    for (const Bytes& d : in) s.Input(d.data(), static_cast<long>(d.size()));
    s.FlushAt(now);
    for (Bytes& d : out) {
      auto buf = Datagram(d);
      conn.InputData(buf);
    }
    out.clear();
  }
  // Sends text and hands over the datagrams it left in.
  std::vector<Bytes> Emit(const char* text, int64_t now) {
    s.Send(text, static_cast<int>(std::strlen(text)));
    s.FlushAt(static_cast<uint32_t>(now));
    std::vector<Bytes> sent;
    sent.swap(out);
    return sent;
  }
  static std::shared_ptr<CZDataBuf> Datagram(const Bytes& d) {
    auto buf = std::make_shared<CZDataBuf>(static_cast<int>(d.size()) + 1);
    buf->Append(reinterpret_cast<const uint8_t*>(d.data()), static_cast<unsigned>(d.size()));
    return buf;
  }
};

std::shared_ptr<CZDataBuf> Packet(const char* text) {
  auto b = std::make_shared<CZDataBuf>(64);
  b->Append(reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(std::strlen(text)));
  return b;
}

// Connections on one scheduler driven by the test's clock.
class KcpConnScheduling : public ::testing::Test {
 protected:
  // A connection of that conversation on the scheduler, reporting to cb
  // (owner when none); the test starts it.
  std::shared_ptr<CKcpConn> Attach(uint32_t conv, CKcpConnCb* cb = nullptr) {
    auto conn = std::make_shared<CKcpConn>(cb ? cb : &owner, conv, nullptr);
    conn->SetScheduler(sched);
    return conn;
  }

  FakeClock clock;
  std::shared_ptr<CKcpScheduler> sched = std::make_shared<CKcpScheduler>(nullptr, clock.Fn());
  Owner owner;
};

TEST_F(KcpConnScheduling, SendLeavesAtOnceAndRetransmitsAtCheckTime) {
  auto conn = Attach(4242);
  ASSERT_EQ(conn->Init(), 0);
  EXPECT_EQ(sched->NextDue(), CKcpDueTarget::kNever) << "a new connection asks for no timer";

  auto pkt = Packet("hello");
  ASSERT_EQ(conn->SendData(pkt), 5);
  ASSERT_EQ(owner.sent[conn.get()].size(), 1u) << "left inside SendData, with the clock standing still";
  const int64_t due = sched->NextDue();
  EXPECT_GT(due, clock.now + static_cast<int64_t>(CKcpConn::kUpdateMs))
      << "while only waiting for the acknowledgement, no periodic wake-ups";
  EXPECT_LE(due, clock.now + 200) << "served at the retransmission time (the first RTO)";

  // No acknowledgement: the first service is the resend.
  size_t passes = 0;
  while (owner.sent[conn.get()].size() == 1 && passes < 100) {
    clock.now = sched->NextDue();
    ASSERT_NE(clock.now, CKcpDueTarget::kNever) << "in flight: always a next time";
    sched->RunDue(clock.now);
    ++passes;
  }
  ASSERT_EQ(owner.sent[conn.get()].size(), 2u);
  EXPECT_EQ(passes, 1u) << "one service, at the resend time";

  // A second packet while the first is in flight waits for the next loop
  // pass (served now), then goes out merged into one datagram with
  // anything else handed over meanwhile.
  auto more = Packet("a"), more2 = Packet("b");
  conn->SendData(more);
  conn->SendData(more2);
  EXPECT_EQ(owner.sent[conn.get()].size(), 2u) << "not flushed by the senders";
  EXPECT_EQ(sched->NextDue(), clock.now);
  sched->RunDue(clock.now);
  ASSERT_EQ(owner.sent[conn.get()].size(), 3u) << "both in one datagram";

  // The peer acknowledges: the connection is idle and leaves the timer.
  Peer peer(4242);
  peer.AckInto(owner.sent[conn.get()], *conn, static_cast<uint32_t>(clock.now));
  const size_t before = owner.sent[conn.get()].size();
  EXPECT_EQ(sched->NextDue(), CKcpDueTarget::kNever)
      << "the acknowledgement withdraws the retransmission time asked for while in flight";
  clock.now += 1000;
  EXPECT_EQ(sched->RunDue(clock.now), 0u) << "idle: served no more";
  EXPECT_EQ(owner.sent[conn.get()].size(), before) << "nothing resent after the acknowledgement";
  conn->Uninit();
}

TEST_F(KcpConnScheduling, InputIsAcknowledgedInTheSamePassAndTheCloseIsServed) {
  auto conn = Attach(77);
  ASSERT_EQ(conn->Init(), 0);

  Peer peer(77);
  std::vector<Bytes> sent = peer.Emit("data", clock.now);
  ASSERT_EQ(sent.size(), 1u);
  auto buf = Peer::Datagram(sent[0]);
  conn->InputData(buf);
  EXPECT_EQ(sched->NextDue(), clock.now + CKcpConn::kAckDelayMs) << "the acknowledgement waits a moment only";
  EXPECT_TRUE(owner.sent[conn.get()].empty()) << "not sent per datagram";
  clock.now = sched->NextDue();
  sched->RunDue(clock.now);
  ASSERT_EQ(owner.sent[conn.get()].size(), 1u) << "acknowledged without waiting for a period";
  EXPECT_EQ(sched->NextDue(), CKcpDueTarget::kNever);

  // An answer within that moment takes the acknowledgement along: one
  // datagram, and the pass finds nothing left to send.
  sent = peer.Emit("more", clock.now);
  ASSERT_EQ(sent.size(), 1u);
  auto buf2 = Peer::Datagram(sent[0]);
  conn->InputData(buf2);
  auto answer = Packet("answer");
  ASSERT_EQ(conn->SendData(answer), 6);
  ASSERT_EQ(owner.sent[conn.get()].size(), 2u) << "answer and acknowledgement in one datagram";
  clock.now += CKcpConn::kAckDelayMs;
  sched->RunDue(clock.now);
  EXPECT_EQ(owner.sent[conn.get()].size(), 2u) << "no separate acknowledgement";
  peer.AckInto({owner.sent[conn.get()].back()}, *conn, static_cast<uint32_t>(clock.now));
  char got[64];
  ASSERT_EQ(peer.s.Recv(got, sizeof got), 6) << "the answer arrived";

  // The server ends the connection: served at once, closed once nothing is
  // left to acknowledge.
  conn->Disconnect();
  EXPECT_EQ(sched->NextDue(), clock.now);
  sched->RunDue(clock.now);
  EXPECT_EQ(owner.closed, 1);
  conn->Uninit();
}

// Answers every complete message at once, from inside the handing-on.
class AnsweringOwner : public Owner {
 public:
  int OnRecvData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& rbuf) override {
    if (rbuf->Length == 0) return 0;
    rbuf->Length = 0;
    auto answer = Packet("pong");
    return conn->SendData(answer) > 0 ? 0 : -1;
  }
};

TEST_F(KcpConnScheduling, AnAnswerGivenAtOnceLeavesNoAcknowledgementWakeUp) {
  AnsweringOwner answering;
  auto conn = Attach(91, &answering);
  ASSERT_EQ(conn->Init(), 0);
  Peer peer(91);
  for (int round = 0; round < 3; ++round) {
    const std::vector<Bytes> sent = peer.Emit("ping", clock.now);
    ASSERT_EQ(sent.size(), 1u);
    auto ping = Peer::Datagram(sent[0]);
    const size_t before = answering.sent[conn.get()].size();
    ASSERT_EQ(conn->InputData(ping), 0);
    ASSERT_EQ(answering.sent[conn.get()].size(), before + 1) << "answer and acknowledgement in one datagram";
    EXPECT_GT(sched->NextDue(), clock.now + CKcpConn::kAckDelayMs)
        << "round " << round << ": only the answer's retransmission time is left";
    // The peer takes the answer and acknowledges it: nothing left to wake for.
    peer.AckInto({answering.sent[conn.get()].back()}, *conn, static_cast<uint32_t>(clock.now));
    char got[16];
    ASSERT_EQ(peer.s.Recv(got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "pong");
    EXPECT_EQ(sched->NextDue(), CKcpDueTarget::kNever) << "round " << round;
    clock.now += 5000;
    EXPECT_EQ(sched->RunDue(clock.now), 0u);
  }
  EXPECT_EQ(answering.sent[conn.get()].size(), 3u) << "no acknowledgement of its own, no resend";
  conn->Uninit();
}

// Two later segments acknowledged, the first lost: the fast resend leaves in
// the next pass, also when the session flushed only a moment ago, and the
// connection is not served over and over until then.
TEST_F(KcpConnScheduling, FastResendLeavesInOnePass) {
  auto conn = Attach(93);
  ASSERT_EQ(conn->Init(), 0);
  // Three segments in three datagrams.
  for (const char* text : {"first", "second", "third"}) {
    auto pkt = Packet(text);
    ASSERT_GT(conn->SendData(pkt), 0);
    sched->RunDue(clock.now);
  }
  ASSERT_EQ(owner.sent[conn.get()].size(), 3u);
  clock.now += 1;
  Peer peer(93);
  // Two acknowledgements in two datagrams: two later segments seen.
  peer.AckInto({owner.sent[conn.get()][1]}, *conn, static_cast<uint32_t>(clock.now));
  peer.AckInto({owner.sent[conn.get()][2]}, *conn, static_cast<uint32_t>(clock.now));
  size_t passes = 0;
  while (owner.sent[conn.get()].size() == 3 && passes < 50) {
    sched->RunDue(clock.now);
    ++passes;
  }
  ASSERT_EQ(owner.sent[conn.get()].size(), 4u) << "the first segment resent";
  EXPECT_EQ(passes, 1u) << "in the pass after the acknowledgements";
  EXPECT_GT(sched->NextDue(), clock.now) << "then it waits for the peer";
  peer.AckInto({owner.sent[conn.get()][3]}, *conn, static_cast<uint32_t>(clock.now));
  std::string all;
  char got[32];
  for (int n; (n = peer.s.Recv(got, sizeof got)) > 0;) all.append(got, static_cast<size_t>(n));
  EXPECT_EQ(all, "firstsecondthird");
  conn->Uninit();
}

// A connection ended while it had just become idle is still served and
// closed: withdrawing its retransmission time does not lose the close.
TEST_F(KcpConnScheduling, DisconnectAfterTheLastAcknowledgementIsServed) {
  auto conn = Attach(92);
  ASSERT_EQ(conn->Init(), 0);
  auto pkt = Packet("bye");
  ASSERT_EQ(conn->SendData(pkt), 3);
  conn->Disconnect();
  Peer peer(92);
  peer.AckInto(owner.sent[conn.get()], *conn, static_cast<uint32_t>(clock.now));
  EXPECT_EQ(sched->NextDue(), clock.now) << "the close is still asked for";
  sched->RunDue(clock.now);
  EXPECT_EQ(owner.closed, 1);
  conn->Uninit();
}

// A worker flushing a session must not hold the connection while its
// datagram goes out: the send is a system call, and the loop thread that
// wants the connection for the peer's acknowledgements would wait for it.
// The owner here asks another thread to use the connection from inside each
// send; a send made under the connection's lock leaves that thread waiting.
class LockProbingOwner : public Owner {
 public:
  std::shared_ptr<CKcpConn> conn;
  int sendsWithTheConnectionFree = 0;
  int sendsWithTheConnectionHeld = 0;
  std::vector<std::thread> probes;
  int OnSendData(CKcpConn* c, std::shared_ptr<CZDataBuf>& d) override {
    Owner::OnSendData(c, d);
    auto done = std::make_shared<std::atomic<bool>>(false);
    probes.emplace_back([keep = conn, done] {
      keep->HasSession();
      *done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!*done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++(*done ? sendsWithTheConnectionFree : sendsWithTheConnectionHeld);
    return 0;
  }
  // Every probe ends once the connection is free again.
  void JoinProbes() {
    for (auto& t : probes) t.join();
    probes.clear();
  }
};

TEST_F(KcpConnScheduling, DatagramsLeaveWithTheConnectionUnlocked) {
  LockProbingOwner probe;
  auto conn = Attach(515, &probe);
  probe.conn = conn;
  ASSERT_EQ(conn->Init(), 0);

  auto first = Packet("at once");
  ASSERT_EQ(conn->SendData(first), 7);  // nothing in flight: flushed inside SendData
  {
    CLoopPass::Scope pass;  // a worker's pass: flushed when it ends
    auto second = Packet("in a pass");
    ASSERT_EQ(conn->SendData(second), 9);
  }
  clock.now = sched->NextDue();  // nothing acknowledged: the resend
  sched->RunDue(clock.now);

  Peer peer(515);
  std::vector<Bytes> in = peer.Emit("from the peer", clock.now);
  ASSERT_EQ(in.size(), 1u);
  auto datagram = Peer::Datagram(in[0]);
  conn->InputData(datagram);
  clock.now = sched->NextDue();  // its acknowledgement
  sched->RunDue(clock.now);

  probe.JoinProbes();
  EXPECT_GE(probe.sent[conn.get()].size(), 4u) << "the send, the pass end, the resend, the acknowledgement";
  EXPECT_EQ(probe.sendsWithTheConnectionHeld, 0);
  EXPECT_EQ(probe.sendsWithTheConnectionFree, static_cast<int>(probe.sent[conn.get()].size()));
  conn->Uninit();
  probe.JoinProbes();
  probe.conn.reset();
}

// ------------------------------------------------ a peer that falls behind

std::shared_ptr<CZDataBuf> Filled(int len) {
  auto b = std::make_shared<CZDataBuf>(len);
  b->Length = len;
  std::memset(b->Data, 'z', static_cast<size_t>(len));
  return b;
}

// Keeps what the connection hands on, as the packet cache would take it.
class ReadingOwner : public Owner {
 public:
  std::string read;
  int OnRecvData(CKcpConn*, std::shared_ptr<CZDataBuf>& rbuf) override {
    read.append(reinterpret_cast<const char*>(rbuf->Data), static_cast<size_t>(rbuf->Length));
    rbuf->Length = 0;
    return 0;
  }
};

TEST_F(KcpConnScheduling, APeerThatNeverAcknowledgesIsEndedAtTheBacklogLimit) {
  auto conn = Attach(601);
  ASSERT_EQ(conn->Init(), 0);
  auto pkt = Filled(1000);
  size_t accepted = 0;
  int r = 0;
  while (accepted < 4 * CKcpConn::kMaxPendingBytes && (r = conn->SendData(pkt)) > 0) accepted += static_cast<size_t>(r);
  EXPECT_EQ(r, -1) << "the send that would pass the limit fails";
  EXPECT_LE(accepted, CKcpConn::kMaxPendingBytes);
  EXPECT_GE(accepted, CKcpConn::kMaxPendingBytes * 9 / 10) << "the limit counts what waits, not much more";
  EXPECT_EQ(owner.closed, 0) << "reported on the loop thread, not the sender's";
  EXPECT_EQ(sched->NextDue(), clock.now);
  sched->RunDue(clock.now);
  EXPECT_EQ(owner.closed, 1) << "at its next service, without waiting for the flush deadline";
  auto late = Filled(10);
  EXPECT_EQ(conn->SendData(late), -1);
  conn->Uninit();
}

TEST_F(KcpConnScheduling, ABackloggedPeerIsReadAgainOnceItHasCaughtUp) {
  ReadingOwner reader;
  auto conn = Attach(602, &reader);
  ASSERT_EQ(conn->Init(), 0);
  auto pkt = Filled(1000);
  size_t queued = 0;
  while (queued <= CKcpConn::kPauseReadBytes + 20000) {
    ASSERT_GT(conn->SendData(pkt), 0);
    queued += 1000;
  }
  Peer peer(602);
  std::vector<Bytes> in = peer.Emit("from a peer behind", clock.now);
  ASSERT_EQ(in.size(), 1u);
  auto datagram = Peer::Datagram(in[0]);
  ASSERT_EQ(conn->InputData(datagram), 0);
  EXPECT_TRUE(conn->IsReadPaused());
  EXPECT_EQ(reader.read, "") << "held in the session while the peer is this far behind";

  // The peer takes and acknowledges what it is sent, one service at a time.
  std::string got;
  size_t seen = 0;
  int rounds = 0;
  bool pausedBelowThePauseMark = false;
  while (conn->IsReadPaused() && rounds++ < 1000) {
    clock.now += 1;
    sched->RunDue(clock.now);
    std::vector<Bytes>& sent = reader.sent[conn.get()];
    std::vector<Bytes> fresh(sent.begin() + static_cast<long>(seen), sent.end());
    seen = sent.size();
    peer.AckInto(fresh, *conn, static_cast<uint32_t>(clock.now));
    char buf[4096];
    for (int n; (n = peer.s.Recv(buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    if (conn->IsReadPaused() && got.size() + CKcpConn::kPauseReadBytes / 2 > queued) pausedBelowThePauseMark = true;
  }
  EXPECT_FALSE(conn->IsReadPaused()) << "resumed after " << rounds << " services";
  EXPECT_TRUE(pausedBelowThePauseMark) << "reading stays paused until the backlog is well down";
  EXPECT_EQ(reader.read, "from a peer behind") << "what was held is handed on once reading resumes";
  EXPECT_GE(got.size() + CKcpConn::kResumeReadBytes, queued) << "resumed only at the lower mark";
  conn->Uninit();
}

TEST_F(KcpConnScheduling, TenThousandIdleConnectionsLeaveTheTimerEmpty) {
  std::vector<std::shared_ptr<CKcpConn>> conns;
  for (uint32_t i = 0; i < 10000; ++i) {
    auto c = Attach(10000 + i);
    ASSERT_EQ(c->Init(), 0);
    auto pkt = Packet("x");
    ASSERT_EQ(c->SendData(pkt), 1);
    conns.push_back(c);
  }
  EXPECT_EQ(sched->Queued(), 10000u) << "one request per busy connection, one timer for all";
  for (auto& c : conns) {
    Peer peer(c->Conv);
    peer.AckInto(owner.sent[c.get()], *c, static_cast<uint32_t>(clock.now));
  }
  clock.now += 1000;
  sched->RunDue(clock.now);
  EXPECT_EQ(sched->NextDue(), CKcpDueTarget::kNever) << "every connection acknowledged, so idle";
  EXPECT_EQ(sched->RunDue(clock.now + 60000), 0u) << "a minute of idleness serves nobody";
  for (auto& c : conns) c->Uninit();
}

}  // namespace
