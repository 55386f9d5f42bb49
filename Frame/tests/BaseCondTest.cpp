#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/CZCond.h"
#include "base/ZTime.h"

TEST(BaseCond, WaitForZeroReturnsAtOnce) {
  CZCond c;
  const int64_t t0 = GetSteadyMs();
  EXPECT_FALSE(c.WaitFor(0));
  EXPECT_LT(GetSteadyMs() - t0, 20);
}

TEST(BaseCond, WaitForTimesOutAfterTheBound) {
  CZCond c;
  const int64_t t0 = GetSteadyNs();
  EXPECT_FALSE(c.WaitFor(50));
  const int64_t waitedMs = (GetSteadyNs() - t0) / 1000000;
  EXPECT_GE(waitedMs, 49);
  EXPECT_LT(waitedMs, 2000);
}

TEST(BaseCond, BroadcastWakesEveryWaiter) {
  CZCond c;
  std::atomic<int> woken{0};
  std::atomic<int> waiting{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      ++waiting;
      // Woken waits report true; a wake given before a thread waits is
      // lost, so keep waking until all have reported.
      if (c.WaitFor(10000)) {
        ++woken;
      }
    });
  }
  const int64_t deadline = GetSteadyMs() + 5000;
  while (woken < 3 && GetSteadyMs() < deadline) {
    if (waiting == 3) {
      c.Broadcast();
    }
    SleepMs(5);
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(woken.load(), 3);
}

TEST(BaseCond, SignalWakesAWaiterWithTrue) {
  CZCond c;
  std::atomic<bool> result{false};
  std::atomic<bool> done{false};
  std::thread t([&] {
    result = c.WaitFor(10000);
    done = true;
  });
  const int64_t deadline = GetSteadyMs() + 5000;
  while (!done && GetSteadyMs() < deadline) {
    c.Signal();
    SleepMs(5);
  }
  t.join();
  EXPECT_TRUE(result.load());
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
