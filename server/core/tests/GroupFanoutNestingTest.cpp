// A group message handed to its modules one by one, while one of those
// hand-overs ends the network thread's pass (a full queue) and a task of
// that pass pushes group data of another group: the message still reaches
// every module it was routed to, and no other.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/CLoopPass.h"
#include "gengine/CSGEngine.h"
#include "support/FakeConn.h"
#include "support/GroupMember.h"
#include "support/Nodes.h"
#include "support/QuietGroupCb.h"
#include "work/CSWMod.h"

namespace {

using namespace std::chrono_literals;

// Sends nothing until opened: holds the worker that sends on it.
class GateConn : public FakeConn {
public:
    int SendData(std::shared_ptr<CZDataBuf>& buf) override
    {
        {
            std::unique_lock<std::mutex> lock(m_gateMtx);
            entered = true;
            m_gateCond.notify_all();
            m_gateCond.wait(lock, [&] { return open; });
        }
        return FakeConn::SendData(buf);
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_gateMtx);
        return m_gateCond.wait_for(lock, 3s, [&] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_gateMtx);
        open = true;
        m_gateCond.notify_all();
    }

private:
    std::mutex m_gateMtx;
    std::condition_variable m_gateCond;
    bool entered = false;
    bool open = false;
};

// Pushes one group message when the pass it was registered in ends.
struct PushAtPassEnd : CLoopPassTask {
    void OnPassEnd() override
    {
        ++runs;
        engine->PushNode(msg);
    }
    CSGEngine* engine = nullptr;
    CSWNodePtr msg;
    int runs = 0;
};

TEST(CoreGroupFanoutNesting, APushMadeWhileAMessageIsHandedOverLeavesItsModuleListAlone)
{
    QuietGroupCb cb;
    DirectSender sender;
    CSGEngine engine(&cb, 8, true);
    ASSERT_EQ(0, engine.Init());
    ASSERT_EQ(0, engine.Start());
    constexpr uint32_t kShare = CSGEngine::kGroupShare;

    // "abc" and "cba" live in module 6 (abc spills into 7), "zz" in 4 and 5.
    auto gate = std::make_shared<GateConn>();
    GroupMember held(&sender, "held", {"cba"}, gate);
    ASSERT_EQ(0, held.Join(engine, "cba"));
    std::vector<std::unique_ptr<GroupMember>> abc;
    std::vector<std::unique_ptr<GroupMember>> zz;
    for (uint32_t i = 0; i <= kShare; ++i) {
        abc.emplace_back(new GroupMember(&sender, "a" + std::to_string(i), {"abc"}));
        ASSERT_EQ(0, abc.back()->Join(engine, "abc"));
        zz.emplace_back(new GroupMember(&sender, "z" + std::to_string(i), {"zz"}));
        ASSERT_EQ(0, zz.back()->Join(engine, "zz"));
    }
    ASSERT_TRUE(WaitServed(engine));
    ASSERT_EQ((uint64_t{1} << 6) | (uint64_t{1} << 7), engine.ServingMods("abc"));
    ASSERT_EQ((uint64_t{1} << 4) | (uint64_t{1} << 5), engine.ServingMods("zz"));

    // Module 6's worker is held in a send, and its queue is full.
    CSWNodePtr first = MessageNode(2, "x", "cba", "first");
    ASSERT_EQ(0, engine.PushNode(first));
    ASSERT_TRUE(gate->WaitEntered());
    for (size_t i = 0; i < CSWMod::kHighWater; ++i) {
        CSWNodePtr fill = MessageNode(2, "x", "cba", "queued");
        ASSERT_EQ(0, engine.PushNode(fill));
    }

    CSWNodePtr msg = MessageNode(2, "x", "abc", "m");
    PushAtPassEnd task;
    task.engine = &engine;
    task.msg = MessageNode(2, "x", "zz", "nested");
    OnNetworkThread([&] {
        CLoopPass::Scope pass;
        CLoopPass::AtEnd(&task, nullptr);
        for (size_t i = 0; i + 1 < CSWMod::kBatchNodes; ++i) {
            CSWNodePtr fill = MessageNode(2, "x", "cba", "gathered");
            ASSERT_EQ(0, engine.PushNode(fill));
        }
        // Its hand-over to 6 completes a batch and finds 6 full: the pass
        // ends there (the nested push runs) before the hand-over to 7.
        ASSERT_EQ(0, engine.PushNode(msg));
        EXPECT_EQ(1, task.runs) << "the pass did not end inside the push";
    });
    gate->Open();
    ASSERT_TRUE(WaitServed(engine, 20000ms));

    for (const auto& m : abc)
        EXPECT_EQ(1u, m->Got(msg)) << m->user->UserId;
    for (const auto& m : zz)
        EXPECT_EQ(1u, m->Got(task.msg)) << m->user->UserId;
    engine.Stop();
    engine.Uninit();
}

}  // namespace
