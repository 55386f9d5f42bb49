// Group members that leave and come back while group data is on its way:
// a message is handed to the modules serving its group one at a time, and
// a member that moves from one module to another between two of those
// hand-overs must not get it from both. Every member present over a
// message's whole hand-over gets it exactly once; nobody gets it twice.
// The group's presence reports reach the server in the order the modules'
// tables changed, so that its subscription follows the members.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/CLoopPass.h"
#include "gengine/CSGEngine.h"
#include "support/FakeConn.h"
#include "support/GroupMember.h"
#include "support/Nodes.h"
#include "work/CSWMod.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The engine's reports, with the server's check on a gone group: the
// channel is dropped only when no module holds the group. The report hook
// runs between that check and the channel change.
class SubscriptionCb : public CSGEngineCb {
public:
    void OnGroupGone(CSGEngine* src, const std::string& g) override
    {
        if (src->HasGroup(g))
            return;
        if (goneHook)
            goneHook();
        std::lock_guard<std::mutex> lock(mtx);
        subscribed[g] = false;
        cond.notify_all();
    }
    void OnGroupExist(CSGEngine*, const std::string& g) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        subscribed[g] = true;
        ++exists[g];
        cond.notify_all();
    }
    int OnSendPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                     std::shared_ptr<CNetSendRule>&) override
    {
        return conn ? conn->SendData(pkg) : -1;
    }
    bool Subscribed(const std::string& g)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return subscribed[g];
    }
    // Waits until the group was reported present n times.
    bool WaitExists(const std::string& g, int n, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cond.wait_for(lock, limit, [&] { return exists[g] >= n; });
    }

    std::function<void()> goneHook;
    std::mutex mtx;
    std::condition_variable cond;
    std::map<std::string, bool> subscribed;
    std::map<std::string, int> exists;
};

constexpr uint32_t kShare = CSGEngine::kGroupShare;

// "abc" and "cba" both sum to 294: home module 6 of 8, then 7.
struct CoreGroupMemberMove : ::testing::Test {
    CoreGroupMemberMove() : engine(&cb, 8, true) { engine.Init(); }
    ~CoreGroupMemberMove() override
    {
        engine.Stop();
        engine.Uninit();
    }
    GroupMember& Add(const std::string& id, std::vector<std::string> groups = {"abc"})
    {
        members.emplace_back(new GroupMember(&sender, id, groups));
        return *members.back();
    }
    CSGroupPtr Group(uint32_t mod, const std::string& groupId)
    {
        CSGroupPtr g;
        engine.GetMod(mod)->GetGroups().GetGroup(groupId, g);
        return g;
    }

    SubscriptionCb cb;
    DirectSender sender;
    CSGEngine engine;
    std::vector<std::unique_ptr<GroupMember>> members;
};

// The interleavings are built with the modules stopped, so that everything
// stays queued in push order and is served in that order once they start.
// A network thread hands its message to module 6 in the middle of its pass
// (a full batch for 6 goes at once) and to module 7 only at the pass's end;
// the member moves in between, on another thread.
TEST_F(CoreGroupMemberMove, AMemberThatMovesBetweenTwoHandOversGetsTheMessageOnce)
{
    const struct {
        const char* name;
        bool startsInSix;   // the mover lives in module 6 (else in 7)
    } cases[] = {
        {"from the module handed to first", true},
        {"from the module handed to last", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        members.clear();
        engine.Stop();
        engine.Uninit();
        ASSERT_EQ(0, engine.Init());

        GroupMember& feeder = Add("feeder", {"cba"});   // holds "cba" in module 6
        ASSERT_EQ(0, feeder.Join(engine, "cba"));
        std::vector<GroupMember*> six;
        GroupMember* mover = nullptr;
        for (uint32_t i = 0; i < kShare; ++i) {
            GroupMember& m = Add("s" + std::to_string(i));
            ASSERT_EQ(0, m.Join(engine, "abc"));
            six.push_back(&m);
        }
        GroupMember& seven = Add("seven");   // the share of 6 is full
        ASSERT_EQ(0, seven.Join(engine, "abc"));
        if (c.startsInSix) {
            mover = six.front();
        } else {
            mover = &Add("mover");
            ASSERT_EQ(0, mover->Join(engine, "abc"));   // 7 as well
        }
        ASSERT_EQ((uint64_t{1} << 6) | (uint64_t{1} << 7), engine.ServingMods("abc"));
        GroupMember& late = Add("late");

        CSWNodePtr msg = MessageNode(2, "x", "abc", "moved");
        std::vector<CSWNodePtr> sent{msg};
        OnNetworkThread([&] {
            CLoopPass::Scope pass;
            for (size_t i = 0; i + 1 < CSWMod::kBatchNodes; ++i) {
                sent.push_back(MessageNode(2, "x", "cba", "fill"));
                ASSERT_EQ(0, engine.PushNode(sent.back()));
            }
            const size_t queued6 = engine.GetMod(6)->QueuedCount();
            const size_t queued7 = engine.GetMod(7)->QueuedCount();
            ASSERT_EQ(0, engine.PushNode(msg));
            ASSERT_EQ(queued6 + CSWMod::kBatchNodes, engine.GetMod(6)->QueuedCount()) << "handed to 6 at once";
            ASSERT_EQ(queued7, engine.GetMod(7)->QueuedCount()) << "7 only at the pass's end";
            // The mover leaves and comes back while 7 still waits for the
            // message; a newcomer takes the room it left in 6 meanwhile, so
            // that it lands in 7, or (starting in 7) one of 6 leaves, so that
            // it lands in 6.
            std::thread user([&] {
                ASSERT_EQ(0, mover->Leave(engine, "abc"));
                if (c.startsInSix) {
                    ASSERT_EQ(0, late.Join(engine, "abc"));
                } else {
                    ASSERT_EQ(0, six.back()->Leave(engine, "abc"));
                }
                ASSERT_EQ(0, mover->Join(engine, "abc"));
            });
            user.join();
        });
        ASSERT_EQ(0, engine.Start());
        ASSERT_TRUE(WaitServed(engine));
        // Where the mover lives now.
        const uint32_t now = c.startsInSix ? 7 : 6;
        CSGroupPtr g = Group(now, "abc");
        ASSERT_TRUE(g && g->Members.HasUser(mover->user->UserId));

        EXPECT_LE(mover->Got(msg), 1u) << "the message reached the mover from both modules";
        EXPECT_EQ(1u, seven.Got(msg));
        for (GroupMember* m : six) {
            if (m != mover && m != six.back()) {
                EXPECT_EQ(1u, m->Got(msg)) << m->user->UserId;
            }
        }
        EXPECT_EQ(0u, late.Got(msg));

        // What is routed after the move reaches every member once.
        CSWNodePtr after = MessageNode(2, "x", "abc", "after");
        ASSERT_EQ(0, engine.PushNode(after));
        ASSERT_TRUE(WaitServed(engine));
        EXPECT_EQ(1u, mover->Got(after));
        EXPECT_EQ(1u, seven.Got(after));
    }
}

TEST_F(CoreGroupMemberMove, AMessageRoutedBeforeAMemberArrivedIsNotGivenToItByALaterHandOver)
{
    // The group's members are all in module 6; the message goes there. A
    // member that arrives after it was routed, in the same module, is not
    // one it was meant for, whichever of the two is served first.
    GroupMember& first = Add("first");
    ASSERT_EQ(0, first.Join(engine, "abc"));
    CSWNodePtr msg = MessageNode(2, "x", "abc", "early");
    GroupMember& next = Add("next");
    OnNetworkThread([&] {
        CLoopPass::Scope pass;
        ASSERT_EQ(0, engine.PushNode(msg));   // gathered: handed over at the end
        std::thread user([&] { ASSERT_EQ(0, next.Join(engine, "abc")); });
        user.join();
    });
    ASSERT_EQ(0, engine.Start());
    ASSERT_TRUE(WaitServed(engine));
    EXPECT_EQ(1u, first.Got(msg));
    EXPECT_EQ(0u, next.Got(msg));
}

// The server drops a group's channel only when no module holds the group:
// a module that found the engine empty must not drop it after another
// module gained the group and subscribed.
TEST_F(CoreGroupMemberMove, TheSubscriptionFollowsTheMembersWhenTheGroupChangesModulesAtOnce)
{
    ASSERT_EQ(0, engine.Start());
    // 16 members fill module 6 and one more lives in 7; then 6 empties, so
    // that only 7 holds the group.
    std::vector<GroupMember*> six;
    for (uint32_t i = 0; i < kShare; ++i) {
        six.push_back(&Add("s" + std::to_string(i)));
        ASSERT_EQ(0, six.back()->Join(engine, "abc"));
    }
    GroupMember& last = Add("last");
    ASSERT_EQ(0, last.Join(engine, "abc"));
    for (GroupMember* m : six)
        ASSERT_EQ(0, m->Leave(engine, "abc"));
    ASSERT_TRUE(WaitServed(engine));
    ASSERT_FALSE(engine.GetMod(6)->GetGroups().HasGroup("abc"));
    ASSERT_TRUE(cb.Subscribed("abc"));

    // Module 7 loses the group's last member and finds no module holding
    // it; just then a newcomer arrives in 6 (which has room again).
    GroupMember& newcomer = Add("new");
    std::mutex mtx;
    std::condition_variable cond;
    bool goneDecided = false;
    std::atomic<bool> armed{true};
    cb.goneHook = [&] {
        if (!armed.exchange(false))
            return;
        {
            // Notified under the lock: the test may end as soon as it sees
            // the flag, and the condition variable with it.
            std::lock_guard<std::mutex> lock(mtx);
            goneDecided = true;
            cond.notify_all();
        }
        // Module 6 may serve the arrival now and report the group present.
        // It must not get through before this report is done.
        cb.WaitExists("abc", kShare + 2, 300ms);
    };
    ASSERT_EQ(0, last.Leave(engine, "abc"));
    {
        std::unique_lock<std::mutex> lock(mtx);
        ASSERT_TRUE(cond.wait_for(lock, 3s, [&] { return goneDecided; }));
    }
    ASSERT_EQ(0, newcomer.Join(engine, "abc"));
    ASSERT_TRUE(cb.WaitExists("abc", kShare + 2, 3000ms));
    ASSERT_TRUE(WaitServed(engine));
    EXPECT_TRUE(engine.HasGroup("abc"));
    EXPECT_TRUE(cb.Subscribed("abc")) << "the channel was dropped while module 6 holds the group";
}

// Keeps the movers and the senders within a few steps of each other, so
// that the moves fall among the hand-overs however the threads are
// scheduled, and neither side's work grows with the other's slowness: a
// user thread makes kMovesPerPass moves for every pass sent, and a sender
// starts a pass only once every user thread has made the moves of the
// passes before it, each side at most kLead passes ahead of the other.
class MovePace {
public:
    static constexpr int kMovesPerPass = 2;
    static constexpr int kLead = 4;

    MovePace(int userThreads, int movesPerThread) : m_moves(userThreads, 0), m_movesPerThread(movesPerThread) {}

    // A sender before its next pass; false when the movers stalled.
    bool BeforePass()
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        return m_cond.wait_for(lock, kStall, [&] {
            for (int moves : m_moves) {
                if (moves < m_movesPerThread && moves < (m_passes - kLead) * kMovesPerPass)
                    return false;
            }
            return true;
        });
    }
    void PassSent()
    {
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            ++m_passes;
        }
        m_cond.notify_all();
    }
    // A user thread before its next move; false when the senders stalled.
    // Once every pass is sent nothing holds the movers back.
    bool BeforeMove(int user, int totalPasses)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        const int move = m_moves[user];
        return m_cond.wait_for(lock, kStall, [&] {
            return m_passes >= totalPasses || move < (m_passes + kLead) * kMovesPerPass;
        });
    }
    void Moved(int user)
    {
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            ++m_moves[user];
        }
        m_cond.notify_all();
    }

private:
    static constexpr std::chrono::seconds kStall{60};
    std::mutex m_mtx;
    std::condition_variable m_cond;
    std::vector<int> m_moves;
    const int m_movesPerThread;
    int m_passes = 0;
};

// Members leave and come back on their user threads while network threads
// send group messages in passes; every message reaches every member that
// was present over its whole hand-over exactly once, and nobody twice. The
// work is fixed: so many messages, so many moves, paced against each other.
TEST(CoreGroupMemberMoveStress, EveryMessageReachesEachPresentMemberOnce)
{
    SubscriptionCb cb;
    DirectSender sender;
    CSGEngine engine(&cb, 8, true);
    ASSERT_EQ(0, engine.Init());
    ASSERT_EQ(0, engine.Start());

    // One clock for both sides: a member is present over a message's
    // hand-over when its arrival was pushed before the message's push began
    // and its departure only after the message's pass ended.
    std::atomic<uint64_t> clock{0};
    constexpr int kUserThreads = 4;
    constexpr int kMoversPerThread = 6;
    constexpr int kStayers = 30;   // with the movers: over three modules
    constexpr int kNetThreads = 3;
    constexpr int kMsgsPerThread = 3000;
    constexpr int kMsgsPerPass = 7;
    constexpr int kPassesPerThread = (kMsgsPerThread + kMsgsPerPass - 1) / kMsgsPerPass;
    constexpr int kPasses = kNetThreads * kPassesPerThread;
    constexpr int kMovesPerThread = kPasses * MovePace::kMovesPerPass;
    MovePace pace(kUserThreads, kMovesPerThread);

    struct Stint {
        uint64_t in;
        uint64_t out;   // UINT64_MAX while present
    };
    struct Tracked {
        std::unique_ptr<GroupMember> m;
        std::vector<Stint> stints;   // in time order; written by its user thread only
    };
    std::vector<Tracked> stayers(kStayers);
    for (int i = 0; i < kStayers; ++i) {
        stayers[i].m.reset(new GroupMember(&sender, "st" + std::to_string(i), {"big"}));
        ASSERT_EQ(0, stayers[i].m->Join(engine, "big"));
        stayers[i].stints.push_back({++clock, UINT64_MAX});
    }
    std::vector<Tracked> movers(kUserThreads * kMoversPerThread);
    for (size_t i = 0; i < movers.size(); ++i)
        movers[i].m.reset(new GroupMember(&sender, "mv" + std::to_string(i), {"big"}));

    struct Sent {
        CSWNodePtr msg;
        uint64_t begin;
        uint64_t end;
    };
    std::vector<std::vector<Sent>> sent(kNetThreads);
    std::atomic<int> stalls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kNetThreads; ++t) {
        threads.emplace_back([&, t] {
            CLoopPass::MarkIntake();
            for (int i = 0; i < kMsgsPerThread;) {
                if (!pace.BeforePass())
                    ++stalls;
                std::vector<Sent> pass;
                const uint64_t begin = ++clock;
                {
                    CLoopPass::Scope scope;
                    for (int k = 0; k < kMsgsPerPass && i < kMsgsPerThread; ++k, ++i) {
                        CSWNodePtr msg = MessageNode(2, "x", "big", "m");
                        EXPECT_EQ(0, engine.PushNode(msg));
                        pass.push_back({msg, begin, 0});
                    }
                }
                const uint64_t end = ++clock;
                for (Sent& s : pass) {
                    s.end = end;
                    sent[t].push_back(s);
                }
                pace.PassSent();
            }
        });
    }
    for (int u = 0; u < kUserThreads; ++u) {
        threads.emplace_back([&, u] {
            std::mt19937 rng(u);
            bool in[kMoversPerThread] = {};
            for (int j = 0; j < kMovesPerThread; ++j) {
                if (!pace.BeforeMove(u, kPasses))
                    ++stalls;
                const int k = static_cast<int>(rng() % kMoversPerThread);
                Tracked& tr = movers[u * kMoversPerThread + k];
                if (in[k]) {
                    tr.stints.back().out = ++clock;
                    EXPECT_EQ(0, tr.m->Leave(engine, "big"));
                }
                EXPECT_EQ(0, tr.m->Join(engine, "big"));
                tr.stints.push_back({++clock, UINT64_MAX});
                in[k] = true;
                pace.Moved(u);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, stalls.load()) << "one side waited a minute for the other";

    ASSERT_TRUE(WaitServed(engine, 60000ms));

    // Per member: how often each packet came, and for each message the one
    // stint that could cover it (the last one begun before the message).
    size_t checkedPresent = 0;
    size_t failures = 0;
    auto check = [&](Tracked& tr) {
        std::unordered_map<const CZDataBuf*, size_t> got;
        for (const auto& p : tr.m->net->Packets())
            ++got[p.get()];
        for (const auto& list : sent) {
            for (const Sent& s : list) {
                auto g = got.find(s.msg->Data.Packet.get());
                const size_t n = g == got.end() ? 0 : g->second;
                auto after = std::lower_bound(tr.stints.begin(), tr.stints.end(), s.begin,
                                              [](const Stint& st, uint64_t at) { return st.in < at; });
                const bool present = after != tr.stints.begin() && std::prev(after)->out > s.end;
                if (present)
                    ++checkedPresent;
                if (present ? n != 1 : n > 1) {
                    if (++failures <= 5) {
                        ADD_FAILURE() << tr.m->user->UserId << (present ? " present over the hand-over" : "")
                                      << " got a message " << n << " times";
                    }
                }
            }
        }
    };
    for (Tracked& tr : stayers)
        check(tr);
    for (Tracked& tr : movers)
        check(tr);
    EXPECT_EQ(0u, failures);
    // The stayers alone were present for every message.
    EXPECT_GE(checkedPresent, static_cast<size_t>(kStayers) * kNetThreads * kMsgsPerThread);
    engine.Stop();
    engine.Uninit();
}

}  // namespace
