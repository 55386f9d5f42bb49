// What a KCP session keeps once a burst is over: two sessions over a
// simulated link (with loss and reordering where the case says so) trade far
// more than their windows hold, with a reader that falls behind, then go
// quiet; each must then hold nothing beyond itself and its datagram buffer.
// A block that an idle session kept from the burst would pin a page of the
// burst's memory for as long as the session lives.
//
// The bytes a session holds are read from this program's own operator new:
// what releasing the session gives back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "kcp/CKcpSession.h"

// The replacement operators below are this malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_allocations{0};

void* Take(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  ++g_allocations;
  g_liveBytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}
void Give(void* p) {
  if (p == nullptr) return;
  g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) {
  if (void* p = Take(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = Take(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }

namespace {

using kcp::CKcpSession;
using Bytes = std::vector<char>;

constexpr int kMtu = 1400;

// One direction: every datagram arrives after a fixed delay, unless lost;
// with reordering, every other one a little later.
struct Link {
  Link(double l, bool r) : loss(l), reorder(r) {}
  double loss;
  bool reorder;
  std::mt19937 rng{5};
  struct Item {
    uint32_t at;
    Bytes data;
  };
  std::vector<Item> queue;
  void Push(uint32_t now, const char* d, int len) {
    if (loss > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < loss) return;
    const uint32_t delay = reorder && (rng() & 1) ? 9 : 5;
    queue.push_back({now + delay, Bytes(d, d + len)});
  }
  std::vector<Bytes> Due(uint32_t now) {
    std::vector<Bytes> out;
    std::vector<Item> keep;
    for (Item& i : queue) (i.at <= now ? out.push_back(std::move(i.data)) : keep.push_back(std::move(i)));
    queue.swap(keep);
    return out;
  }
};

struct End {
  CKcpSession* s;
  Link* out;
  const uint32_t* clock;
  End(uint32_t conv, Link* l, const uint32_t* c) : s(CKcpSession::Create(conv, this)), out(l), clock(c) {
    s->SetMtu(kMtu);
    s->SetOutput(&End::Output);
    s->NoDelay(1, 10, 2, 1);
    s->SetStream(true);
  }
  static int Output(const char* data, int len, CKcpSession*, void* user) {
    auto* e = static_cast<End*>(user);
    e->out->Push(*e->clock, data, len);
    return 0;
  }
  // What releasing the session gives back, in bytes.
  long long Release() {
    const long long before = g_liveBytes;
    CKcpSession::Release(s);
    s = nullptr;
    return before - g_liveBytes;
  }
};

struct Burst {
  const char* name;
  double loss;
  bool reorder;
  size_t messages;     // each way, 64 bytes each, all handed over at once
  uint32_t readAfter;  // ms before b starts reading
};

void PrintTo(const Burst& b, std::ostream* os) { *os << b.name; }

class KcpSessionStorage : public ::testing::TestWithParam<Burst> {};

TEST_P(KcpSessionStorage, AnIdleSessionKeepsNothingTheBurstAllocated) {
  const Burst& t = GetParam();
  uint32_t now = 1000;
  Link ab(t.loss, t.reorder), ba(t.loss, t.reorder);
  End a(9, &ab, &now), b(9, &ba, &now);
  // What an idle session holds besides itself: its datagram buffer.
  const long long bound = static_cast<long long>(sizeof(CKcpSession)) + kMtu + 64;

  const std::string msg(64, 'm');
  for (size_t i = 0; i < t.messages; ++i) {
    ASSERT_EQ(a.s->Send(msg.data(), static_cast<int>(msg.size())), 0);
    ASSERT_EQ(b.s->Send(msg.data(), static_cast<int>(msg.size())), 0);
  }
  size_t gotA = 0, gotB = 0;
  char buf[8192];
  const size_t total = t.messages * msg.size();
  for (uint32_t end = now + 120000; now < end && (gotA < total || gotB < total || !a.s->IsIdle() || !b.s->IsIdle()); ++now) {
    for (Bytes& d : ab.Due(now)) b.s->InputAt(d.data(), static_cast<long>(d.size()), now);
    for (Bytes& d : ba.Due(now)) a.s->InputAt(d.data(), static_cast<long>(d.size()), now);
    for (int n; (n = a.s->Recv(buf, sizeof buf)) > 0;) gotA += static_cast<size_t>(n);
    for (int n; now >= 1000 + t.readAfter && (n = b.s->Recv(buf, sizeof buf)) > 0;) gotB += static_cast<size_t>(n);
    for (End* e : {&a, &b}) {
      if (static_cast<int32_t>(e->s->CheckOnDemand(now) - now) <= 0) e->s->FlushAt(now);
    }
  }
  ASSERT_EQ(gotA, total) << "everything b sent arrived";
  ASSERT_EQ(gotB, total) << "everything a sent arrived";
  ASSERT_TRUE(a.s->IsIdle());
  ASSERT_TRUE(b.s->IsIdle());
  EXPECT_LE(a.Release(), bound) << "the sender of the burst";
  EXPECT_LE(b.Release(), bound) << "the reader that fell behind";
}

// Small writes in stream mode share segments: each segment's room is taken
// once, when it is made, not grown by every write that tops it up (the
// blocks a growth frees scatter holes over the heap in a burst).
TEST(KcpSessionStorageWrites, SmallWritesThatShareASegmentAllocateItOnce) {
  uint32_t now = 1000;
  Link ab(0, false);
  End a(9, &ab, &now);
  const std::string msg(64, 'w');
  const size_t writes = 20000;
  const long long before = g_allocations;
  for (size_t i = 0; i < writes; ++i) ASSERT_EQ(a.s->Send(msg.data(), static_cast<int>(msg.size())), 0);
  const long long made = g_allocations - before;
  const long long segments = static_cast<long long>((writes * msg.size() + a.s->Mss() - 1) / a.s->Mss());
  // One block per segment, and the queue's own blocks (a few segments each).
  EXPECT_LE(made, segments + segments / 4 + 8) << segments << " segments";
  a.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, KcpSessionStorage,
    ::testing::Values(Burst{"clean_link", 0, false, 20000, 0},
                      Burst{"late_reader", 0, false, 20000, 3000},
                      Burst{"loss_and_reordering", 0.1, true, 20000, 1500}),
    [](const ::testing::TestParamInfo<Burst>& i) { return std::string(i.param.name); });

}  // namespace
