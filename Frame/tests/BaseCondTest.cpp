#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/CZCond.h"
#include "base/ZTime.h"

namespace {

// Waits until n threads are inside a wait of c (false after 5 s).
bool AwaitWaiters(CZCond& c, unsigned n) {
  const int64_t deadline = GetSteadyMs() + 5000;
  while (c.Waiters() != n) {
    if (GetSteadyMs() > deadline) {
      return false;
    }
    SleepMs(1);
  }
  return true;
}

}  // namespace

TEST(BaseCond, WaitForZeroReturnsFalseAtOnceAndLeavesAKeptWakeUp) {
  CZCond c;
  const int64_t t0 = GetSteadyMs();
  EXPECT_FALSE(c.WaitFor(0));
  c.Signal();
  EXPECT_FALSE(c.WaitFor(0));
  EXPECT_LT(GetSteadyMs() - t0, 20);
  EXPECT_TRUE(c.WaitFor(1)) << "the wake-up is still there";
}

TEST(BaseCond, WaitForTimesOutAfterTheBound) {
  CZCond c;
  const int64_t t0 = GetSteadyNs();
  EXPECT_FALSE(c.WaitFor(50));
  const int64_t waitedMs = (GetSteadyNs() - t0) / 1000000;
  EXPECT_GE(waitedMs, 49);
  EXPECT_LT(waitedMs, 2000);
}

TEST(BaseCond, LongWaitsAreCutToTenDays) {
  EXPECT_EQ(100u, CZCond::WaitSpan(100));
  EXPECT_EQ(CZCond::kMaxWaitMs, CZCond::WaitSpan(CZCond::kMaxWaitMs));
  EXPECT_EQ(CZCond::kMaxWaitMs, CZCond::WaitSpan(CZCond::kMaxWaitMs + 1));
  EXPECT_EQ(CZCond::kMaxWaitMs, CZCond::WaitSpan(UINT_MAX));
}

TEST(BaseCond, AWakeUpGivenBeforeTheWaitIsKeptOnce) {
  struct Case {
    const char* name;
    void (CZCond::*wake)();
    int wakes;
  };
  const Case cases[] = {
      {"Signal", &CZCond::Signal, 1},
      {"Broadcast", &CZCond::Broadcast, 1},
      {"two Signals", &CZCond::Signal, 2},
      {"Signal and Broadcast", &CZCond::Broadcast, 3},
  };
  for (const Case& k : cases) {
    CZCond c;
    for (int i = 0; i < k.wakes; ++i) {
      (c.*k.wake)();
    }
    const int64_t t0 = GetSteadyMs();
    EXPECT_TRUE(c.WaitFor(10000)) << k.name;
    EXPECT_LT(GetSteadyMs() - t0, 1000) << k.name << ": returned at once";
    EXPECT_FALSE(c.WaitFor(20)) << k.name << ": wake-ups before a wait count as one";
  }
  CZCond c;
  c.Signal();
  const int64_t t0 = GetSteadyMs();
  c.Wait();  // returns at once
  EXPECT_LT(GetSteadyMs() - t0, 1000);
}

TEST(BaseCond, BroadcastWakesEveryWaiterAndSignalOne) {
  CZCond c;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      if (c.WaitFor(10000)) {
        ++woken;
      }
    });
  }
  ASSERT_TRUE(AwaitWaiters(c, 3));
  c.Signal();
  ASSERT_TRUE(AwaitWaiters(c, 2));
  SleepMs(20);
  EXPECT_EQ(1, woken.load()) << "Signal wakes one waiter";
  EXPECT_EQ(2u, c.Waiters());
  c.Broadcast();
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(3, woken.load());
  EXPECT_EQ(0u, c.Waiters());
  EXPECT_FALSE(c.WaitFor(10)) << "a wake-up that reached waiters is not kept";
}

TEST(BaseCond, SignalWhileHoldingTheLockDoesNotBlock) {
  CZCond c;
  EXPECT_EQ(c.Lock(), 0);
  c.Signal();
  c.Broadcast();
  c.Unlock();
  EXPECT_TRUE(c.WaitFor(10));
}

// A consumer that looks at its queue and waits only when it found it empty
// must never sleep through an item queued in between: every hand-over is
// taken long before the consumer's own (long) bound.
TEST(BaseCond, AQueueConsumerNeverMissesAHandOver) {
  CZCond c;
  std::mutex qm;
  std::deque<int> q;
  std::atomic<int> taken{0};
  std::atomic<bool> run{true};
  std::thread consumer([&] {
    while (run) {
      bool got = false;
      {
        std::lock_guard<std::mutex> lock(qm);
        if (!q.empty()) {
          q.pop_front();
          got = true;
        }
      }
      if (got) {
        ++taken;
      } else {
        c.WaitFor(60000);
      }
    }
  });
  const int rounds = 20000;
  int slow = 0;
  for (int i = 0; i < rounds && slow == 0; ++i) {
    // Vary the moment of the hand-over by a few hundred nanoseconds, so
    // that it falls into every step of the consumer's loop.
    const int64_t until = GetSteadyNs() + (i % 7) * 150;
    while (GetSteadyNs() < until) {
    }
    {
      std::lock_guard<std::mutex> lock(qm);
      q.push_back(i);
    }
    c.Signal();
    const int64_t deadline = GetSteadyMs() + 2000;
    while (taken.load() != i + 1) {
      if (GetSteadyMs() > deadline) {
        slow = i + 1;
        break;
      }
      std::this_thread::yield();
    }
  }
  run = false;
  c.Broadcast();
  consumer.join();
  EXPECT_EQ(0, slow) << "hand-over " << slow << " waited for the consumer's bound";
}

TEST(BaseCond, LockExcludesTryLock) {
  CZCond c;
  EXPECT_EQ(c.Lock(), 0);
  std::atomic<bool> got{true};
  std::thread t([&] { got = c.TryLock(); });
  t.join();
  EXPECT_FALSE(got.load());
  c.Unlock();
  std::thread t2([&] {
    got = c.TryLock();
    if (got) {
      c.Unlock();
    }
  });
  t2.join();
  EXPECT_TRUE(got.load());
}
