// Event engine, timers and the loop task queue over a real event base that
// runs on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "event/CEvEngine.h"
#include "event/CEvTaskQueue.h"
#include "event/CEvTimer.h"

namespace {

using namespace std::chrono_literals;

// An event base dispatched on its own thread until the fixture ends.
class LoopThread {
public:
    LoopThread() : m_engine(nullptr)
    {
        m_engine.SetBase(CEvEngine::NewBase());
    }
    ~LoopThread() { Stop(); }
    void Run()
    {
        m_thread = std::thread([this] {
            m_loopId = std::this_thread::get_id();
            m_started = true;
            event_base_loop(m_engine.GetBase(), EVLOOP_NO_EXIT_ON_EMPTY);
        });
        while (!m_started)
            std::this_thread::sleep_for(1ms);
    }
    void Stop()
    {
        if (m_thread.joinable()) {
            event_base_loopbreak(m_engine.GetBase());
            m_thread.join();
        }
    }
    event_base* Base() { return m_engine.GetBase(); }
    std::thread::id LoopId() const { return m_loopId; }

private:
    CEvEngine m_engine;
    std::thread m_thread;
    std::atomic<bool> m_started{false};
    std::thread::id m_loopId;
};

class CountingOwner : public CEvTimerCb {
public:
    void OnTimer(CEvTimer* t) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        calls.push_back(t);
        threads.push_back(std::this_thread::get_id());
        if (slowMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return calls.size();
    }
    bool WaitCount(size_t n, std::chrono::milliseconds limit = 2000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Count() < n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::mutex mtx;
    std::vector<CEvTimer*> calls;
    std::vector<std::thread::id> threads;
    int slowMs = 0;
};

TEST(EvEngine, HoldsAndFreesItsBase)
{
    CEvEngine e(nullptr);
    EXPECT_EQ(nullptr, e.GetBase());
    event_base* b = CEvEngine::NewBase();
    ASSERT_NE(nullptr, b);
    e.SetBase(b);
    EXPECT_EQ(b, e.GetBase());
    e.FreeBase();
    EXPECT_EQ(nullptr, e.GetBase());
    EXPECT_EQ(0, CEvEngine::UseThreads());
}

TEST(EvTimer, PeriodBecomesSecondsAndMicroseconds)
{
    const struct {
        uint32_t ms;
        long sec;
        long usec;
    } cases[] = {{2500, 2, 500000}, {10, 0, 10000}, {1000, 1, 0}, {1, 0, 1000}, {999, 0, 999000}};
    for (const auto& c : cases) {
        const timeval tv = CEvTimer::PeriodToTimeval(c.ms);
        EXPECT_EQ(c.sec, tv.tv_sec) << c.ms;
        EXPECT_EQ(c.usec, tv.tv_usec) << c.ms;
    }
}

TEST(EvTimer, ZeroPeriodIsRefused)
{
    LoopThread loop;
    CountingOwner owner;
    CEvTimer t(&owner, loop.Base(), 0, false, true);
    EXPECT_EQ(-1, t.Start());
    EXPECT_EQ(nullptr, t.GetEvent());
    loop.Run();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(0u, owner.Count());
}

TEST(EvTimer, OneShotFiresOnceOnTheLoopThread)
{
    LoopThread loop;
    loop.Run();
    CountingOwner owner;
    CEvTimer t(&owner, loop.Base(), 10, true, true);
    ASSERT_EQ(0, t.Start());   // armed from the test thread while the loop runs
    ASSERT_TRUE(owner.WaitCount(1));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(1u, owner.Count());
    EXPECT_EQ(&t, owner.calls[0]);
    EXPECT_EQ(loop.LoopId(), owner.threads[0]);
}

TEST(EvTimer, RepeatingFiresEveryPeriod)
{
    LoopThread loop;
    CountingOwner owner;
    CEvTimer t(&owner, loop.Base(), 10, false, true);
    ASSERT_EQ(0, t.Start());
    const auto begin = std::chrono::steady_clock::now();
    loop.Run();
    ASSERT_TRUE(owner.WaitCount(5));
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(elapsed, 45ms);   // five periods of 10 ms cannot pass sooner
    for (auto id : owner.threads)
        EXPECT_EQ(loop.LoopId(), id);
}

TEST(EvTimer, DisabledTimerIsNotArmedAndCanBeSwitchedFromAnotherThread)
{
    LoopThread loop;
    CountingOwner owner;
    CEvTimer t(&owner, loop.Base(), 10, false, false);
    ASSERT_EQ(0, t.Start());
    // Nothing waits on the base: a loop with only this timer sleeps.
    EXPECT_FALSE(t.IsArmed());
    EXPECT_EQ(0, event_base_get_num_events(loop.Base(), EVENT_BASE_COUNT_ADDED));
    loop.Run();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(0u, owner.Count());
    std::thread([&] { t.SetEnabled(true); }).join();
    EXPECT_TRUE(t.IsArmed());
    ASSERT_TRUE(owner.WaitCount(2));
    t.SetEnabled(false);
    EXPECT_FALSE(t.IsArmed());
    std::this_thread::sleep_for(20ms);   // a callback under way may still finish
    const size_t after = owner.Count();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(after, owner.Count());
    // Switched on again and again while on, it keeps its period: a switch
    // that re-armed it would push its time back every 2 ms, and a 10 ms
    // timer would never come due.
    t.SetEnabled(true);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (owner.Count() < after + 2 && std::chrono::steady_clock::now() < deadline) {
        t.SetEnabled(true);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GE(owner.Count(), after + 2);
}

TEST(EvTimer, DisablingFromItsOwnCallbackLeavesNothingArmed)
{
    LoopThread loop;
    struct SelfStopping : CountingOwner {
        void OnTimer(CEvTimer* t) override
        {
            CountingOwner::OnTimer(t);
            t->SetEnabled(false);
        }
    } owner;
    CEvTimer t(&owner, loop.Base(), 5, false, true);
    ASSERT_EQ(0, t.Start());
    loop.Run();
    ASSERT_TRUE(owner.WaitCount(1));
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(1u, owner.Count());
    EXPECT_FALSE(t.IsArmed());
}

TEST(EvTimer, EnablingAFiredOneShotArmsItOnceMore)
{
    LoopThread loop;
    CountingOwner owner;
    CEvTimer t(&owner, loop.Base(), 5, true, true);
    ASSERT_EQ(0, t.Start());
    loop.Run();
    ASSERT_TRUE(owner.WaitCount(1));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(t.IsArmed());
    t.SetEnabled(false);
    t.SetEnabled(true);
    ASSERT_TRUE(owner.WaitCount(2));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(2u, owner.Count());
}

TEST(EvTimer, DeletedFromAnotherThreadWhileItsCallbackRuns)
{
    LoopThread loop;
    CountingOwner owner;
    owner.slowMs = 30;
    auto t = std::make_shared<CEvTimer>(&owner, loop.Base(), 5, false, true);
    ASSERT_EQ(0, t->Start());
    loop.Run();
    ASSERT_TRUE(owner.WaitCount(1));
    // The loop is (very likely) inside the slow callback now; destruction
    // waits for it and no callback runs afterwards.
    std::thread([&] { t.reset(); }).join();
    const size_t after = owner.Count();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(after, owner.Count());
}

TEST(EvTimer, NeverStartedTimerLeavesTheBaseAlone)
{
    LoopThread loop;
    CountingOwner owner;
    {
        CEvTimer t(&owner, loop.Base(), 10, false, true);
    }
    EXPECT_EQ(0, event_base_get_num_events(loop.Base(), EVENT_BASE_COUNT_ADDED));
}

TEST(EvTaskQueue, RunsPostsOnTheLoopThreadInOrder)
{
    LoopThread loop;
    CEvTaskQueue q(loop.Base());
    EXPECT_EQ(-1, q.Post([] {}));   // before Init
    ASSERT_EQ(0, q.Init());
    std::mutex mtx;
    std::vector<int> order;
    std::vector<std::thread::id> where;
    // Posted before the loop runs: kept until it does.
    q.Post([&] {
        std::lock_guard<std::mutex> l(mtx);
        order.push_back(-1);
        where.push_back(std::this_thread::get_id());
    });
    loop.Run();
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < 100; ++i)
                q.Post([&, p, i] {
                    std::lock_guard<std::mutex> l(mtx);
                    order.push_back(p * 1000 + i);
                    where.push_back(std::this_thread::get_id());
                });
        });
    for (auto& t : posters)
        t.join();
    const auto end = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        {
            std::lock_guard<std::mutex> l(mtx);
            if (order.size() == 401 || std::chrono::steady_clock::now() > end)
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    loop.Stop();
    ASSERT_EQ(401u, order.size());
    EXPECT_EQ(-1, order[0]);
    int last[4] = {-1, -1, -1, -1};
    for (size_t i = 1; i < order.size(); ++i) {
        const int p = order[i] / 1000, n = order[i] % 1000;
        EXPECT_GT(n, last[p]);   // each poster's closures keep their order
        last[p] = n;
    }
    for (auto id : where)
        EXPECT_EQ(loop.LoopId(), id);
    q.Uninit();
    EXPECT_EQ(-1, q.Post([] {}));
}


}  // namespace
