// Giving free memory back after a burst: the check is armed by activity
// only, trims once when a period passes without any, and leaves an idle
// server without a timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/CIdleTrim.h"
#include "event/CEvEngine.h"

namespace {

using namespace std::chrono_literals;

void Turns(CIdleTrim& t, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        t.Note();
}

TEST(IdleTrim, QuietFromTheStartArmsNothingAndTrimsNothing)
{
    int trims = 0;
    CIdleTrim t(nullptr, [&] { ++trims; });
    ASSERT_EQ(0, t.Init());
    EXPECT_FALSE(t.IsArmed());
    EXPECT_EQ(-1, t.Check());
    EXPECT_EQ(0, trims);
    // A trickle below one batch never arms the check (on a fresh thread:
    // the batch count is the thread's own).
    std::thread([&] { Turns(t, CIdleTrim::kTurnBatch - 1); }).join();
    EXPECT_FALSE(t.IsArmed());
}

TEST(IdleTrim, ABurstIsTrimmedOnceWhenAPeriodPassesWithoutActivity)
{
    int trims = 0;
    CIdleTrim t(nullptr, [&] { ++trims; });
    ASSERT_EQ(0, t.Init());
    // Whatever this thread noted before (the batch count is per thread).
    Turns(t, CIdleTrim::kTurnBatch);
    EXPECT_TRUE(t.IsArmed());
    // Still busy: the check stays armed, nothing trimmed.
    for (int period = 0; period < 3; ++period) {
        Turns(t, CIdleTrim::kBusyTurns);
        EXPECT_EQ(0, t.Check());
        EXPECT_TRUE(t.IsArmed());
    }
    EXPECT_EQ(0, trims);
    // The first quiet period trims and disarms.
    EXPECT_EQ(1, t.Check());
    EXPECT_EQ(1, trims);
    EXPECT_FALSE(t.IsArmed());
    // Quiet on: nothing more to give back.
    EXPECT_EQ(-1, t.Check());
    EXPECT_EQ(1, trims);
    EXPECT_EQ(1u, t.Trims());
    // The next burst arms it again.
    Turns(t, CIdleTrim::kBusyTurns);
    EXPECT_TRUE(t.IsArmed());
    EXPECT_EQ(0, t.Check());
    EXPECT_EQ(1, t.Check());
    EXPECT_EQ(2, trims);
}

TEST(IdleTrim, ATrickleKeepsTheCheckGoingButIsNeverTrimmed)
{
    int trims = 0;
    CIdleTrim t(nullptr, [&] { ++trims; });
    ASSERT_EQ(0, t.Init());
    // A batch now and then (keepalives of a few clients): each arms the
    // check, which then finds a quiet period and disarms, trimming nothing.
    for (int round = 0; round < 5; ++round) {
        Turns(t, CIdleTrim::kTurnBatch);
        EXPECT_TRUE(t.IsArmed());
        EXPECT_EQ(0, t.Check());
        EXPECT_EQ(-1, t.Check());
        EXPECT_FALSE(t.IsArmed());
    }
    EXPECT_EQ(0, trims);
}

TEST(IdleTrim, TurnsOfManyThreadsAllCount)
{
    int trims = 0;
    CIdleTrim t(nullptr, [&] { ++trims; });
    ASSERT_EQ(0, t.Init());
    std::vector<std::thread> threads;
    // Together, not alone, they make a burst.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { Turns(t, CIdleTrim::kBusyTurns / 4 + CIdleTrim::kTurnBatch); });
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(t.IsArmed());
    EXPECT_EQ(0, t.Check());
    EXPECT_EQ(1, t.Check());
    EXPECT_EQ(1, trims);
}

TEST(IdleTrim, TheInstalledInstanceTakesTheLoopsTurns)
{
    int trims = 0;
    CIdleTrim t(nullptr, [&] { ++trims; });
    ASSERT_EQ(0, t.Init());
    for (uint32_t i = 0; i < 2 * CIdleTrim::kTurnBatch; ++i)
        CIdleTrim::NoteTurn();   // none installed: nothing happens
    EXPECT_FALSE(t.IsArmed());
    CIdleTrim::Install(&t);
    for (uint64_t i = 0; i < CIdleTrim::kBusyTurns + CIdleTrim::kTurnBatch; ++i)
        CIdleTrim::NoteTurn();
    EXPECT_TRUE(t.IsArmed());
    CIdleTrim::Install(nullptr);
    EXPECT_EQ(0, t.Check());
    EXPECT_EQ(1, t.Check());
}

// On a real loop: the timer fires by itself, trims once after the burst,
// and is then off the base.
TEST(IdleTrim, OnALoopTheCheckTrimsAfterTheBurstAndLeavesTheBaseEmpty)
{
    CEvEngine engine(nullptr);
    engine.SetBase(CEvEngine::NewBase());
    event_base* base = engine.GetBase();
    ASSERT_NE(nullptr, base);
    std::atomic<int> trims{0};
    CIdleTrim t(base, [&] { ++trims; }, 20);
    ASSERT_EQ(0, t.Init());
    EXPECT_EQ(0, event_base_get_num_events(base, EVENT_BASE_COUNT_ADDED));
    std::thread loop([&] { event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY); });
    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < 100ms) {
        Turns(t, CIdleTrim::kBusyTurns);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(0, trims.load());   // busy all along
    for (int i = 0; i < 500 && trims.load() == 0; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(1, trims.load());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1, trims.load());
    EXPECT_FALSE(t.IsArmed());
    EXPECT_EQ(0, event_base_get_num_events(base, EVENT_BASE_COUNT_ADDED));
    event_base_loopbreak(base);
    loop.join();
}

}  // namespace
