// The work modules' queue and worker (CSWMod): a node pushed to a sleeping
// worker is served at once, also when the push lands just as the worker is
// about to sleep, and nodes are served in push order across stops. Pushes
// made inside a pass wake a sleeping worker once, when the pass ends, and
// the worker serves in passes of its own that end often enough.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/CLoopPass.h"
#include "work/CSWMod.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records the keys it serves and when.
class ProbeMod : public CSWMod {
public:
    explicit ProbeMod(bool threaded = true) : CSWMod(threaded, 0, "ProbeMod") {}
    ~ProbeMod() override { Stop(); }

    int ProcessNode(CSWNodePtr& node) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        served.push_back(node->Key);
        servedAt.push_back(Clock::now());
        cond.notify_all();
        return 7;
    }
    bool WaitServed(size_t n, std::chrono::milliseconds limit = 3000ms)
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cond.wait_for(lock, limit, [&] { return served.size() >= n; });
    }
    std::vector<std::string> Served()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return served;
    }
    Clock::time_point ServedAt(size_t i)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return servedAt.at(i);
    }

    std::mutex mtx;
    std::condition_variable cond;
    std::vector<std::string> served;
    std::vector<Clock::time_point> servedAt;
};

CSWNodePtr Node(const std::string& key)
{
    return std::make_shared<CSWNode>(SWNType_Net_UData, key);
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(CoreWorkMod, PushJustBeforeTheWorkerSleepsIsServedAtOnce)
{
    // Another thread pushes in the moment between the worker finding its
    // lists empty and its going to sleep: the push must not be missed.
    constexpr int kRounds = 20;
    ProbeMod mod;
    std::mutex m;
    std::condition_variable cv;
    int asked = 0;   // pushes the worker asked for
    int pushed = 0;  // pushes done
    std::vector<Clock::time_point> pushedAt;
    mod.SetIdleHook([&] {
        std::unique_lock<std::mutex> lock(m);
        if (asked >= kRounds)
            return;
        ++asked;
        cv.notify_all();
        cv.wait(lock, [&] { return pushed == asked; });
    });
    std::thread pusher([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return asked > i; });
            CSWNodePtr n = Node("k" + std::to_string(i));
            pushedAt.push_back(Clock::now());
            mod.PushNode(n);
            ++pushed;
            cv.notify_all();
        }
    });
    ASSERT_EQ(0, mod.Start());
    pusher.join();
    ASSERT_TRUE(mod.WaitServed(kRounds));
    double worst = 0;
    for (int i = 0; i < kRounds; ++i)
        worst = std::max(worst, Ms(mod.ServedAt(i) - pushedAt[i]));
    EXPECT_LT(worst, 20.0) << "a push made while the worker was about to sleep waited for a time-out";
}

TEST(CoreWorkMod, IdleWorkerServesPushesPromptly)
{
    ProbeMod mod;
    ASSERT_EQ(0, mod.Start());
    constexpr size_t kPushes = 200;
    std::vector<double> lat;
    for (size_t i = 0; i < kPushes; ++i) {
        // Push as soon as the last node is served, or a little later, so
        // pushes meet the worker at every point of its way to sleep.
        if (i % 4 == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 7)));
        CSWNodePtr n = Node("k");
        const Clock::time_point t0 = Clock::now();
        mod.PushNode(n);
        ASSERT_TRUE(mod.WaitServed(i + 1)) << i;
        lat.push_back(Ms(mod.ServedAt(i) - t0));
    }
    std::sort(lat.begin(), lat.end());
    EXPECT_LT(lat[kPushes * 99 / 100 - 1], 20.0);
    // A sleeping worker is woken by a push; a busy one is not woken again.
    EXPECT_GE(mod.WakeCount(), 1u);
    EXPECT_LE(mod.WakeCount(), kPushes);
}

TEST(CoreWorkMod, NodesAreServedInPushOrderAcrossStopAndStart)
{
    ProbeMod mod;
    ASSERT_EQ(0, mod.Start());
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&mod, t] {
            for (int i = 0; i < kEach; ++i) {
                CSWNodePtr n = Node(std::to_string(t) + ":" + std::to_string(i));
                mod.PushNode(n);
                if (t == 0 && i == kEach / 2) {
                    // Stopped and started again mid-stream: what was queued
                    // is served first, in order.
                    mod.Stop();
                    mod.Start();
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(mod.WaitServed(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const std::string& key : mod.Served()) {
        const int t = std::stoi(key.substr(0, key.find(':')));
        const int i = std::stoi(key.substr(key.find(':') + 1));
        ASSERT_EQ(next[t], i) << key;
        ++next[t];
    }
    EXPECT_EQ(0u, mod.QueuedCount());
}

TEST(CoreWorkMod, StoppedWorkerKeepsNodesUntilCleared)
{
    ProbeMod mod;
    ASSERT_EQ(0, mod.Start());
    mod.Stop();
    EXPECT_FALSE(mod.IsRunning());
    CSWNodePtr n = Node("late");
    EXPECT_EQ(0, mod.PushNode(n));
    EXPECT_EQ(1u, mod.QueuedCount());
    EXPECT_TRUE(mod.Served().empty());
    mod.ClearQueues();
    EXPECT_EQ(0u, mod.QueuedCount());
    EXPECT_EQ(1, n.use_count());

    // Not threaded: served on the pushing thread, with the node's result.
    ProbeMod direct(false);
    CSWNodePtr d = Node("now");
    EXPECT_EQ(7, direct.PushNode(d));
    EXPECT_EQ(std::vector<std::string>({"now"}), direct.Served());
}

TEST(CoreWorkMod, PushesInsideAPassAreServedAfterItEndsWithOneWakeUpEach)
{
    ProbeMod mod;
    ASSERT_EQ(0, mod.Start());
    constexpr int kPasses = 40;
    constexpr int kPerPass = 25;
    size_t total = 0;
    for (int p = 0; p < kPasses; ++p) {
        // Pushes meet the worker asleep, busy, or on its way to sleep.
        if (p % 3 == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (p % 5)));
        {
            CLoopPass::Scope pass;
            for (int i = 0; i < kPerPass; ++i) {
                CSWNodePtr n = Node(std::to_string(p) + ":" + std::to_string(i));
                mod.PushNode(n);
            }
        }
        total += kPerPass;
        if (p % 2 == 0) {
            ASSERT_TRUE(mod.WaitServed(total)) << "pass " << p << ": a wake-up owed by the pass was lost";
        }
    }
    ASSERT_TRUE(mod.WaitServed(total));
    // A pass owes at most one wake-up, however many nodes it queued.
    EXPECT_LE(mod.WakeCount(), static_cast<uint64_t>(kPasses) + 1);
    const std::vector<std::string> served = mod.Served();
    for (size_t i = 0; i < served.size(); ++i)
        ASSERT_EQ(std::to_string(i / kPerPass) + ":" + std::to_string(i % kPerPass), served[i]);
}

// Registers a pass task with every node it serves and notes how many pass
// ends the worker had reached by then.
class PassProbeMod : public CSWMod {
public:
    PassProbeMod() : CSWMod(true, 0, "PassProbeMod"), m_task(this) {}
    ~PassProbeMod() override { Stop(); }

    int ProcessNode(CSWNodePtr&) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        inPass.push_back(CLoopPass::Active());
        endsBefore.push_back(ends);
        if (CLoopPass::Active() && !queued) {
            queued = true;
            CLoopPass::AtEnd(&m_task, nullptr);
        }
        cond.notify_all();
        return 0;
    }
    void PassEnded()
    {
        std::lock_guard<std::mutex> lock(mtx);
        ++ends;
        queued = false;
        cond.notify_all();
    }
    bool WaitEnds(int n)
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cond.wait_for(lock, 3000ms, [&] { return ends >= n; });
    }

    std::mutex mtx;
    std::condition_variable cond;
    std::vector<bool> inPass;
    std::vector<int> endsBefore;
    int ends = 0;
    bool queued = false;

private:
    struct EndTask : ::CLoopPassTask {
        explicit EndTask(PassProbeMod* m) : mod(m) {}
        void OnPassEnd() override { mod->PassEnded(); }
        PassProbeMod* mod;
    } m_task;
};

TEST(CoreWorkMod, TheWorkerServesInPassesThatEndWhenItRunsDryAndEveryFewNodes)
{
    PassProbeMod mod;
    // Queued before the worker starts: one long run of nodes.
    constexpr int kNodes = CSWMod::kPassNodes * 3 + 5;
    for (int i = 0; i < kNodes; ++i) {
        CSWNodePtr n = Node("k");
        mod.PushNode(n);
    }
    ASSERT_EQ(0, mod.Start());
    // The last pass ends when the queue runs dry, not at the next push.
    ASSERT_TRUE(mod.WaitEnds(4));
    std::lock_guard<std::mutex> lock(mod.mtx);
    ASSERT_EQ(static_cast<size_t>(kNodes), mod.inPass.size());
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_TRUE(mod.inPass[static_cast<size_t>(i)]) << i;
        // What node i's work left for its pass's end has been done by the
        // time node i + kPassNodes is served.
        ASSERT_GE(mod.endsBefore[static_cast<size_t>(i)], i / CSWMod::kPassNodes) << i;
    }
}

// Holds its worker at a gate until opened.
class GatedMod : public CSWMod {
public:
    GatedMod() : CSWMod(true, 0, "GatedMod") {}
    ~GatedMod() override
    {
        Open();
        Stop();
    }
    int ProcessNode(CSWNodePtr&) override
    {
        std::unique_lock<std::mutex> lock(mtx);
        cond.wait(lock, [&] { return open; });
        ++served;
        return 0;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mtx);
        open = true;
        cond.notify_all();
    }
    size_t Served()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return served;
    }
    std::mutex mtx;
    std::condition_variable cond;
    bool open = false;
    size_t served = 0;
};

TEST(CoreWorkMod, AFullQueueHoldsBackNetworkThreadsOnly)
{
    struct Case {
        const char* what;
        bool intake;
    };
    for (const Case& c : {Case{"a network thread waits for room", true}, Case{"another thread never waits", false}}) {
        SCOPED_TRACE(c.what);
        GatedMod mod;
        ASSERT_EQ(0, mod.Start());
        constexpr size_t kPushes = CSWMod::kHighWater + 200;
        size_t most = 0;
        std::thread pusher([&] {
            if (c.intake)
                CLoopPass::MarkIntake();
            for (size_t i = 0; i < kPushes; ++i) {
                CSWNodePtr n = Node("k");
                mod.PushNode(n);
                most = std::max(most, mod.QueuedCount());
            }
        });
        if (c.intake) {
            // The pusher is held at the high mark until the worker makes room.
            while (mod.FullWaitCount() == 0)
                std::this_thread::sleep_for(1ms);
        }
        mod.Open();
        pusher.join();
        const auto end = Clock::now() + 10s;
        while (mod.Served() < kPushes && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(kPushes, mod.Served()) << "nodes were lost";
        if (c.intake) {
            EXPECT_LE(most, CSWMod::kHighWater + 1);
            EXPECT_GE(mod.FullWaitCount(), 1u);
        } else {
            EXPECT_EQ(0u, mod.FullWaitCount());
        }
    }
}

}  // namespace
