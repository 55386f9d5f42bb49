// The work modules' queue and worker (CSWMod): a node pushed to a sleeping
// worker is served at once, also when the push lands just as the worker is
// about to sleep, and nodes are served in push order across stops. Pushes
// made inside a pass wake a sleeping worker once, when the pass ends, and
// the worker serves in passes of its own that end often enough. What a
// network thread gathers in a pass is handed over before anything the
// thread does later can overtake it. A full queue holds back a network
// thread, or tells one that holds back its connections itself. A network
// thread frees the nodes it gathered itself, keeping only a bounded number.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/CIdleTrim.h"
#include "engine/CIntakeHold.h"
#include "base/CZDataBuf.h"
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
    // Until n nodes were served and the pass of the last one ended.
    bool WaitServed(size_t n)
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cond.wait_for(lock, 5000ms, [&] { return inPass.size() >= n && !queued; });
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
    ASSERT_TRUE(mod.WaitServed(static_cast<size_t>(kNodes)));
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

// Each node takes longer than a pass may last.
class SlowPassProbeMod : public PassProbeMod {
public:
    SlowPassProbeMod() { EndsPassesByClock(); }
    ~SlowPassProbeMod() override { Stop(); }
    int ProcessNode(CSWNodePtr& node) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(CSWMod::kPassMs + 1));
        return PassProbeMod::ProcessNode(node);
    }
};

TEST(CoreWorkMod, AWorkerBehindWithSlowNodesStillEndsItsPassesByTheClock)
{
    // Far fewer nodes than kPassNodes, and the queue never dry until the
    // last: only the clock ends the passes in between, so what a node left
    // for its pass's end (an answer) does not wait for the whole backlog.
    SlowPassProbeMod mod;
    constexpr int kNodes = CSWMod::kPassClockNodes * 4;
    for (int i = 0; i < kNodes; ++i) {
        CSWNodePtr n = Node("k");
        mod.PushNode(n);
    }
    ASSERT_EQ(0, mod.Start());
    ASSERT_TRUE(mod.WaitServed(static_cast<size_t>(kNodes)));
    std::lock_guard<std::mutex> lock(mod.mtx);
    for (int i = 0; i < kNodes; ++i)
        ASSERT_GE(mod.endsBefore[static_cast<size_t>(i)], i / CSWMod::kPassClockNodes) << i;
}

TEST(CoreWorkMod, AWorkerThatNeverRunsDryStillReportsEveryPassToTheIdleTrim)
{
    // A saturated worker never finds its queue empty: its passes, not its
    // sleeps, tell the trim that the server is busy.
    CIdleTrim trim(nullptr, [] {});
    ASSERT_EQ(0, trim.Init());
    CIdleTrim::Install(&trim);
    PassProbeMod mod;
    const int kNodes = static_cast<int>(CIdleTrim::kBusyTurns * CIdleTrim::kTurnBatch / CSWMod::kPassNodes) *
                       CSWMod::kPassNodes;
    for (int i = 0; i < kNodes; ++i) {
        CSWNodePtr n = Node("k");
        mod.PushNode(n);
    }
    ASSERT_EQ(0, mod.Start());
    ASSERT_TRUE(mod.WaitServed(static_cast<size_t>(kNodes)));
    mod.Stop();
    CIdleTrim::Install(nullptr);
    // Enough passes for a burst: the first check counts it, the second
    // (quiet) one trims.
    EXPECT_TRUE(trim.IsArmed());
    EXPECT_EQ(0, trim.Check());
    EXPECT_EQ(1, trim.Check());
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

// A gated module whose nodes network threads may all gather.
struct GatheringGate : GatedMod {
    bool MayGather(const CSWNodePtr&) const override { return true; }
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

// Lets a network thread gather the nodes whose key starts with "g"; as each
// node is queued, notes how many nodes the watched module held then.
class GatherMod : public ProbeMod {
public:
    bool MayGather(const CSWNodePtr& node) const override { return node->Key.rfind("g", 0) == 0; }
    bool OnQueue(const CSWNodePtr& node) override
    {
        if (watch)
            watchedAtQueue[node->Key] = watch->QueuedCount();
        return true;
    }
    CSWMod* watch = nullptr;
    std::map<std::string, size_t> watchedAtQueue;   // under the queue mutex
};

// Runs the body on a new thread, marked as a network thread or not.
template <class Fn>
void OnThread(bool intake, Fn body)
{
    std::thread t([&] {
        if (intake)
            CLoopPass::MarkIntake();
        body();
    });
    t.join();
}

TEST(CoreWorkMod, WhatANetworkThreadGathersIsQueuedBeforeAnythingItDoesLater)
{
    // Steps "M:key" or "U:key" push key to module M or U (neither started,
    // so what is queued stays); after each step both queue lengths.
    struct Case {
        const char* what;
        bool intake;
        bool inPass;
        std::vector<std::string> steps;
        std::vector<std::pair<size_t, size_t>> queued;
        std::pair<size_t, size_t> afterPass;
    };
    const Case cases[] = {
        {"gathered until the pass ends", true, true, {"M:g1", "M:g2"}, {{0, 0}, {0, 0}}, {2, 0}},
        {"a push to another module that is not gathered hands over first", true, true,
         {"M:g1", "M:g2", "U:d1"}, {{0, 0}, {0, 0}, {2, 1}}, {2, 1}},
        {"one that is not gathered keeps its place in the same module", true, true,
         {"M:g1", "M:d1", "M:g2"}, {{0, 0}, {2, 0}, {2, 0}}, {3, 0}},
        {"every module's share goes at a push that is not gathered", true, true,
         {"M:g1", "U:g2", "M:g3", "U:d1"}, {{0, 0}, {0, 0}, {0, 0}, {2, 2}}, {2, 2}},
        {"another thread pushes at once", false, true, {"M:g1", "U:g2"}, {{1, 0}, {1, 1}}, {1, 1}},
        {"outside a pass, at once", true, false, {"M:g1", "U:g2"}, {{1, 0}, {1, 1}}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatherMod m;
        GatherMod u;
        u.watch = &m;
        std::vector<std::pair<size_t, size_t>> queued;
        std::pair<size_t, size_t> afterPass;
        OnThread(c.intake, [&] {
            {
                std::unique_ptr<CLoopPass::Scope> pass;
                if (c.inPass)
                    pass = std::make_unique<CLoopPass::Scope>();
                for (const std::string& step : c.steps) {
                    CSWNodePtr n = Node(step.substr(2));
                    (step[0] == 'M' ? m : u).PushNode(n);
                    queued.emplace_back(m.QueuedCount(), u.QueuedCount());
                }
            }
            afterPass = {m.QueuedCount(), u.QueuedCount()};
        });
        EXPECT_EQ(c.queued, queued);
        EXPECT_EQ(c.afterPass, afterPass);
        // When U's own node was queued, everything pushed to M before it
        // already was.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i][0] != 'U')
                continue;
            size_t before = 0;
            for (size_t k = 0; k < i; ++k)
                before += c.steps[k][0] == 'M' ? 1 : 0;
            const std::string key = c.steps[i].substr(2);
            if (key[0] == 'd') {
                EXPECT_EQ(before, u.watchedAtQueue[key]) << key;
            }
        }
        // Each module serves in push order.
        std::vector<std::string> wantM;
        std::vector<std::string> wantU;
        for (const std::string& step : c.steps)
            (step[0] == 'M' ? wantM : wantU).push_back(step.substr(2));
        ASSERT_EQ(0, m.Start());
        ASSERT_EQ(0, u.Start());
        ASSERT_TRUE(m.WaitServed(wantM.size()));
        ASSERT_TRUE(u.WaitServed(wantU.size()));
        EXPECT_EQ(wantM, m.Served());
        EXPECT_EQ(wantU, u.Served());
    }
}

TEST(CoreWorkMod, APassThatGathersABatchForOneModuleHandsItOverAtOnce)
{
    GatherMod m;
    std::vector<size_t> queued;
    OnThread(true, [&] {
        CLoopPass::Scope pass;
        for (size_t i = 0; i < CSWMod::kBatchNodes * 2 + 3; ++i) {
            CSWNodePtr n = Node("g" + std::to_string(i));
            m.PushNode(n);
            queued.push_back(m.QueuedCount());
        }
    });
    EXPECT_EQ(0u, queued[CSWMod::kBatchNodes - 2]);
    EXPECT_EQ(CSWMod::kBatchNodes, queued[CSWMod::kBatchNodes - 1]);
    EXPECT_EQ(CSWMod::kBatchNodes, queued[CSWMod::kBatchNodes * 2 - 2]);
    EXPECT_EQ(CSWMod::kBatchNodes * 2, queued[CSWMod::kBatchNodes * 2 - 1]);
    EXPECT_EQ(CSWMod::kBatchNodes * 2 + 3, m.QueuedCount());
    ASSERT_EQ(0, m.Start());
    ASSERT_TRUE(m.WaitServed(CSWMod::kBatchNodes * 2 + 3));
    const std::vector<std::string> served = m.Served();
    for (size_t i = 0; i < served.size(); ++i)
        ASSERT_EQ("g" + std::to_string(i), served[i]);
}

// A gathered node whose packet notes, when it is freed, on which thread.
struct FreedOn {
    std::mutex mtx;
    std::vector<std::thread::id> threads;

    CSWNodePtr Node(const std::string& key)
    {
        CSWNodePtr n = ::Node(key);
        n->Data.Packet = std::shared_ptr<CZDataBuf>(new CZDataBuf(), [this](CZDataBuf* p) {
            delete p;
            std::lock_guard<std::mutex> lock(mtx);
            threads.push_back(std::this_thread::get_id());
        });
        return n;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return threads;
    }
};

TEST(CoreWorkMod, WhatANetworkThreadGathersIsFreedByThatThreadOnceEveryModuleIsDoneWithIt)
{
    // Freed by a worker, a node's memory would go back to the network
    // thread's allocator arena under the lock that thread allocates under.
    FreedOn freed;
    GatherMod m;
    GatherMod u;
    ASSERT_EQ(0, m.Start());
    ASSERT_EQ(0, u.Start());
    std::thread::id network;
    OnThread(true, [&] {
        network = std::this_thread::get_id();
        {
            CLoopPass::Scope pass;
            for (int i = 0; i < 3; ++i) {
                CSWNodePtr n = freed.Node("g" + std::to_string(i));
                m.PushNode(n);
                u.PushNode(n);
            }
        }
        ASSERT_TRUE(m.WaitServed(3));
        ASSERT_TRUE(u.WaitServed(3));
        // Any later turn of the thread frees what the workers have let go
        // by then (a worker drops a node just after serving it).
        const auto until = Clock::now() + 3s;
        while (freed.Threads().size() < 3 && Clock::now() < until) {
            CLoopPass::Scope next;
            std::this_thread::sleep_for(1ms);
        }
    });
    const std::vector<std::thread::id> threads = freed.Threads();
    ASSERT_EQ(3u, threads.size());
    for (const std::thread::id& t : threads)
        EXPECT_EQ(network, t);
}

TEST(CoreWorkMod, ANetworkThreadKeepsNoMoreThanABoundedNumberOfGatheredNodesForItselfToFree)
{
    FreedOn freed;
    GatherMod m;   // not started: everything stays queued
    constexpr size_t kOver = 10;
    size_t freedByClear = 0;
    size_t freedByNextPass = 0;
    OnThread(true, [&] {
        {
            CLoopPass::Scope pass;
            for (size_t i = 0; i < CSWMod::kRetiredNodes + kOver; ++i) {
                CSWNodePtr n = freed.Node("g" + std::to_string(i));
                m.PushNode(n);
            }
        }
        // The queue lets go of them all: only the oldest ones, beyond what
        // the thread keeps, go at once; the rest at the thread's next pass.
        m.ClearQueues();
        freedByClear = freed.Threads().size();
        {
            CLoopPass::Scope next;
        }
        freedByNextPass = freed.Threads().size();
    });
    EXPECT_EQ(kOver, freedByClear);
    EXPECT_EQ(CSWMod::kRetiredNodes + kOver, freedByNextPass);
}

TEST(CoreWorkMod, WhatAQuietNetworkThreadKeepsIsLetGoByTheSweepOfAQuietServer)
{
    FreedOn freed;
    GatherMod m;   // started once the pass is over: it holds them meanwhile
    constexpr int kNodes = 5;
    std::mutex mtx;
    std::condition_variable cond;
    bool gathered = false;
    bool release = false;
    // The network thread hands its nodes over at its pass's end, while the
    // module holds them, and then goes quiet: no further pass.
    std::thread network([&] {
        CLoopPass::MarkIntake();
        {
            CLoopPass::Scope pass;
            for (int i = 0; i < kNodes; ++i) {
                CSWNodePtr n = freed.Node("g" + std::to_string(i));
                m.PushNode(n);
            }
        }
        std::unique_lock<std::mutex> lock(mtx);
        gathered = true;
        cond.notify_all();
        cond.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(mtx);
        ASSERT_TRUE(cond.wait_for(lock, 3s, [&] { return gathered; }));
    }
    ASSERT_EQ(0, m.Start());
    ASSERT_TRUE(m.WaitServed(kNodes));
    EXPECT_TRUE(freed.Threads().empty()) << "the quiet thread let go of its nodes";
    EXPECT_EQ(static_cast<size_t>(kNodes), CSWMod::SweepRetired());
    // Dropped by the sweep, or by the worker when it lets go just after.
    const auto until = Clock::now() + 3s;
    while (freed.Threads().size() < static_cast<size_t>(kNodes) && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(static_cast<size_t>(kNodes), freed.Threads().size());
    EXPECT_EQ(0u, CSWMod::SweepRetired());
    {
        std::lock_guard<std::mutex> lock(mtx);
        release = true;
    }
    cond.notify_all();
    network.join();
}

// A pass task that notes, when it runs, what two modules held and whether
// another task had run before it.
struct NoteTask : CLoopPassTask {
    void OnPassEnd() override
    {
        ++runs;
        seenM = m ? m->QueuedCount() : 0;
        seenU = u ? u->QueuedCount() : 0;
        afterOther = other && other->runs > 0;
    }
    CSWMod* m = nullptr;
    CSWMod* u = nullptr;
    NoteTask* other = nullptr;
    int runs = 0;
    size_t seenM = 0;
    size_t seenU = 0;
    bool afterOther = false;
};

TEST(CoreWorkMod, WhatWaitsForTheHandOverRunsRightAfterItBeforeThePassWrites)
{
    // "g" gathered to M, "d" pushed to U at once, "a" registers the answer
    // with AfterHandOver; the pass's write is registered before all of it.
    struct Case {
        const char* what;
        std::string steps;
        bool held;         // AfterHandOver took the answer
        size_t seenM;      // what M held when the answer went
        size_t seenU;
        bool beforeWrite;  // the answer went before the pass's write
    };
    const Case cases[] = {
        {"held until the pass ends", "gga", true, 2, 0, true},
        {"sent at the next push that is not gathered, before that node", "gagd", true, 2, 0, true},
        {"nothing gathered: not held", "a", false, 0, 0, false},
        {"nothing gathered since the last hand-over: not held", "gda", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatherMod m;
        GatherMod u;
        NoteTask write;
        NoteTask answer;
        answer.m = &m;
        answer.u = &u;
        answer.other = &write;
        bool held = false;
        OnThread(true, [&] {
            CLoopPass::Scope pass;
            CLoopPass::AtEnd(&write, nullptr);
            for (char step : c.steps) {
                CSWNodePtr n = Node(std::string(1, step));
                if (step == 'g')
                    m.PushNode(n);
                else if (step == 'd')
                    u.PushNode(n);
                else
                    held = CSWMod::AfterHandOver(&answer);
            }
        });
        EXPECT_EQ(c.held, held);
        EXPECT_EQ(1, write.runs);
        if (!c.held) {
            EXPECT_EQ(0, answer.runs);
            continue;
        }
        EXPECT_EQ(1, answer.runs);
        EXPECT_EQ(c.seenM, answer.seenM);
        EXPECT_EQ(c.seenU, answer.seenU);
        EXPECT_EQ(c.beforeWrite, !answer.afterOther);
    }
}

TEST(CoreWorkMod, NetworkThreadsGatheringFromManyPassesKeepEachThreadsOrderAndLoseNothing)
{
    struct Case {
        const char* what;
        int threads;
        int mods;
        int passes;
        int perPass;
    };
    const Case cases[] = {
        {"one thread, one module, short passes", 1, 1, 40, 25},
        {"four threads into three modules", 4, 3, 30, 50},
        {"passes longer than a batch", 2, 2, 5, static_cast<int>(CSWMod::kBatchNodes) * 2 + 7},
        {"one node a pass into eight modules", 4, 8, 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<GatherMod>> mods;
        for (int m = 0; m < c.mods; ++m) {
            mods.push_back(std::make_unique<GatherMod>());
            ASSERT_EQ(0, mods.back()->Start());
        }
        std::vector<std::thread> pushers;
        for (int t = 0; t < c.threads; ++t) {
            pushers.emplace_back([&, t] {
                CLoopPass::MarkIntake();
                for (int p = 0; p < c.passes; ++p) {
                    // Pushes meet the workers asleep, busy, or on their way
                    // to sleep.
                    if (p % 3 == 1)
                        std::this_thread::sleep_for(std::chrono::microseconds(100 * (p % 5)));
                    CLoopPass::Scope pass;
                    for (int i = 0; i < c.perPass; ++i) {
                        // Every module gets each node, as group data does.
                        for (auto& mod : mods) {
                            CSWNodePtr n = Node("g" + std::to_string(t) + ":" + std::to_string(p * c.perPass + i));
                            mod->PushNode(n);
                        }
                    }
                }
            });
        }
        for (auto& th : pushers)
            th.join();
        const size_t total = static_cast<size_t>(c.threads) * c.passes * c.perPass;
        for (int m = 0; m < c.mods; ++m) {
            GatherMod& mod = *mods[static_cast<size_t>(m)];
            ASSERT_TRUE(mod.WaitServed(total)) << "module " << m << ": nodes were lost or a wake-up missed";
            const std::vector<std::string> served = mod.Served();
            ASSERT_EQ(total, served.size()) << "module " << m;
            std::map<std::string, int> next;
            for (const std::string& key : served) {
                const size_t colon = key.find(':');
                const std::string thread = key.substr(0, colon);
                const int seq = std::stoi(key.substr(colon + 1));
                auto it = next.emplace(thread, 0).first;
                ASSERT_EQ(it->second, seq) << "module " << m << ", thread " << thread << ": out of order";
                ++it->second;
            }
            // A pass costs a sleeping worker one wake-up, however many
            // nodes it brought.
            EXPECT_LE(mod.WakeCount(), static_cast<uint64_t>(c.threads) * c.passes + 1) << "module " << m;
        }
    }
}

TEST(CoreWorkMod, ANetworkThreadThatHandsOverToAFullQueueAtItsPassEndWaitsAfterItsWrites)
{
    GatheringGate mod;
    ASSERT_EQ(0, mod.Start());
    constexpr size_t kPerPass = 100;
    constexpr size_t kPasses = CSWMod::kHighWater / kPerPass + 20;
    // Per pass, on the pusher: the waits for room counted when the pass
    // began and when its write ran.
    std::vector<std::pair<uint64_t, uint64_t>> waits(kPasses);
    struct WriteTask : CLoopPassTask {
        void OnPassEnd() override { *at = mod->FullWaitCount(); }
        CSWMod* mod = nullptr;
        uint64_t* at = nullptr;
    } write;
    write.mod = &mod;
    std::thread pusher([&] {
        CLoopPass::MarkIntake();
        for (size_t p = 0; p < kPasses; ++p) {
            CLoopPass::Scope pass;
            waits[p].first = mod.FullWaitCount();
            write.at = &waits[p].second;
            // The pass's reply is registered first, as a loop turn that
            // answers a message and then hands its work on would.
            CLoopPass::AtEnd(&write, nullptr);
            for (size_t i = 0; i < kPerPass; ++i) {
                CSWNodePtr n = Node("g");
                mod.PushNode(n);
            }
        }
    });
    const auto limit = Clock::now() + 10s;
    while (mod.FullWaitCount() == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(mod.FullWaitCount(), 1u) << "the network thread was never held back";
    mod.Open();
    pusher.join();
    const auto end = Clock::now() + 10s;
    while (mod.Served() < kPasses * kPerPass && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(kPasses * kPerPass, mod.Served()) << "nodes were lost";
    // A wait for room comes after the pass's write, never before it.
    for (size_t p = 0; p < kPasses; ++p)
        ASSERT_EQ(waits[p].first, waits[p].second) << "pass " << p << " waited before its write";
}

TEST(CoreWorkMod, AThreadThatHoldsBackItsConnectionsIsToldOfAFullQueueAndWaitsOnlyAtTheHardMark)
{
    GatheringGate mod;
    ASSERT_EQ(0, mod.Start());
    constexpr size_t kPerPass = 100;
    constexpr size_t kPushes = CSWMod::kHardWater + 10 * kPerPass;
    size_t toldBelowHigh = 0;
    size_t told = 0;
    size_t mostUnheld = 0;
    // Set before the gate opens: while it is clear, nothing has been served,
    // so the count read is at least what the queue held when it was full.
    std::atomic<bool> opened{false};
    std::thread pusher([&] {
        CLoopPass::MarkIntake();
        CIntakeHold::MarkHolding();
        for (size_t i = 0; i < kPushes;) {
            CLoopPass::Scope pass;
            for (size_t k = 0; k < kPerPass && i < kPushes; ++k, ++i) {
                CSWNodePtr n = Node("g");
                mod.PushNode(n);
                const size_t queued = mod.QueuedCount();
                const bool gated = !opened.load();
                if (CIntakeHold::TakeFull()) {
                    ++told;
                    toldBelowHigh += gated && queued < CSWMod::kHoldHigh ? 1 : 0;
                }
                if (mod.FullWaitCount() == 0)
                    mostUnheld = std::max(mostUnheld, queued);
            }
        }
    });
    const auto limit = Clock::now() + 10s;
    while (mod.FullWaitCount() == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(mod.FullWaitCount(), 1u) << "not held back even at the hard mark";
    opened = true;
    mod.Open();
    pusher.join();
    const auto end = Clock::now() + 10s;
    while (mod.Served() < kPushes && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(kPushes, mod.Served()) << "nodes were lost";
    EXPECT_GT(told, 0u) << "never told the queue was full";
    EXPECT_EQ(0u, toldBelowHigh) << "told of a full queue below the hold mark";
    // Not held itself at the hold mark or the high one: only at the hard one.
    EXPECT_GE(mostUnheld, CSWMod::kHardWater - kPerPass);
    EXPECT_LE(mostUnheld, CSWMod::kHardWater + CSWMod::kBatchNodes);
}

}  // namespace
