#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "base/CZFlowStatis.h"
#include "base/ZTime.h"

TEST(BaseTime, WallClocksAgreeWithTheSystemClock) {
  const int64_t sys = static_cast<int64_t>(std::time(nullptr));
  const int64_t ns = GetTimeNs();
  EXPECT_EQ(ns % 100, 0) << "100 ns resolution";
  EXPECT_LE(std::llabs(ns / 1000000000 - sys), 2);
  EXPECT_LE(std::llabs(GetTimeUs() / 1000000 - sys), 2);
  EXPECT_LE(std::llabs(GetTimeMs() / 1000 - sys), 2);
  EXPECT_LE(std::llabs(GetTimeS() - sys), 2);
  EXPECT_LE(std::llabs(GetLocalClockS() - sys), 2);
  EXPECT_LE(std::llabs(GetLocalClockMs() / 1000 - sys), 2);
  ZTimeVal tv;
  EXPECT_EQ(GetTimeOfDay(tv), 0);
  EXPECT_GE(tv.USec, 0);
  EXPECT_LT(tv.USec, 1000000);
  EXPECT_EQ(tv.USec % 1000, 0) << "millisecond resolution";
}

TEST(BaseTime, SteadyClockDoesNotGoBack) {
  int64_t prev = GetSteadyNs();
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = GetSteadyNs();
    ASSERT_GE(now, prev);
    prev = now;
  }
  EXPECT_LE(std::llabs(GetSteadyMs() - GetSteadyNs() / 1000000), 1);
}

TEST(BaseTime, SleepsLastAtLeastTheirCount) {
  struct Case {
    void (*fn)(uint64_t);
    uint64_t count;
    int64_t minNs;
  };
  const Case cases[] = {
      {SleepMs, 20, 20000000},
      {SleepUs, 15000, 15000000},
      {SleepNs, 5000000, 5000000},
  };
  for (const auto& c : cases) {
    const int64_t t0 = GetSteadyNs();
    c.fn(c.count);
    const int64_t took = GetSteadyNs() - t0;
    EXPECT_GE(took, c.minNs);
    EXPECT_LT(took, c.minNs + 2000000000);
  }
  const int64_t t0 = GetSteadyNs();
  SleepS(0);
  SleepMs(0);
  EXPECT_LT(GetSteadyNs() - t0, 100000000);
}

TEST(BaseFlowStatis, RateOverTheCurrentIntervalThenReset) {
  CZFlowStatis f;
  f.SendRate();
  const int64_t t0 = GetSteadyMs();
  f.RecvRate();  // start a fresh interval
  f.AddRecv(1000);
  f.AddSend(500);
  const uint64_t rate = f.RecvRate();
  const int64_t t1 = GetSteadyMs();
  if (t1 - t0 <= 1) {
    // Read within the same millisecond or the next: divided by 1, not 0.
    EXPECT_EQ(rate, 1000000u);
  } else {
    EXPECT_LE(rate, 1000000u);
    EXPECT_GE(rate, 1000000u / static_cast<uint64_t>(t1 - t0 + 1));
  }
  EXPECT_EQ(f.RecvRate(), 0u) << "reading starts a new interval";
  EXPECT_EQ(f.RecvTotal(), 1000u);
  EXPECT_EQ(f.SendTotal(), 500u);
}

TEST(BaseFlowStatis, RateDividesByElapsedTime) {
  CZFlowStatis f;
  f.SendRate();
  f.AddSend(10000);
  SleepMs(100);
  const uint64_t rate = f.SendRate();
  // 10000 bytes over ~100 ms is ~100000 B/s; allow for a slow scheduler.
  EXPECT_LE(rate, 100000u);
  EXPECT_GE(rate, 10000u);
  f.AddSend(1);
  EXPECT_EQ(f.SendTotal(), 10001u);
}
