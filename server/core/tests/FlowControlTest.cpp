// Group flow control on a real event loop with short periods.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "config/CConfig.h"
#include "flow/CBGAttrMgr.h"
#include "support/LogCapture.h"
#include "support/LoopThread.h"

namespace {

using namespace std::chrono_literals;

class PushRecorder : public CBGAttrMgrCb {
public:
    void PushGroupUserCount(CBGAttr*, const std::string& groupId, uint32_t count) override
    {
        {
            std::lock_guard<std::mutex> lock(mtx);
            pushes.emplace_back(groupId, count);
        }
        cv.notify_all();
    }
    bool Wait(size_t n, int ms = 3000)
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pushes.size() >= n; });
    }
    std::vector<std::pair<std::string, uint32_t>> All()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return pushes;
    }
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<std::pair<std::string, uint32_t>> pushes;
};

struct CoreFlowControl : ::testing::Test {
    void SetUp() override
    {
        CConfig* conf = CConfig::GetInstance();
        savedPush = conf->GUserCountPushIntervalMS;
        savedCheck = conf->GMsgCountCheckIntervalMS;
        conf->GUserCountPushIntervalMS = 40;
        conf->GMsgCountCheckIntervalMS = 150;
        mgr->Init(&rec, loop.Base(), 5, 100);
    }
    void TearDown() override
    {
        mgr->Uninit();
        CConfig::GetInstance()->GUserCountPushIntervalMS = savedPush;
        CConfig::GetInstance()->GMsgCountCheckIntervalMS = savedCheck;
    }
    // n ordinary members u0..u(n-1), one connection each, count stored.
    void Fill(const std::string& group, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            mgr->AddUser(group, "u" + std::to_string(i), 0, 1000 + i);
        mgr->SetUserCount(group, n);
    }
    // Judges the senders in one go on the loop thread, so that no tick of
    // the check timer falls between them.
    std::vector<int> JudgeOnLoop(const std::string& group, const std::vector<std::string>& senders,
                                 bool startCheck = false)
    {
        std::vector<int> out;
        loop.RunOnLoop([&] {
            if (startCheck)
                mgr->StartMsgCheck(group);
            for (const auto& s : senders)
                out.push_back(mgr->JudgeDropMessage(group, s));
        });
        return out;
    }

    LoopThread loop;
    PushRecorder rec;
    CBGAttrMgr* mgr = CBGAttrMgr::Instance();
    uint32_t savedPush = 0;
    uint32_t savedCheck = 0;
};

TEST_F(CoreFlowControl, LargeGroupPassesFivePerPeriodThenDrops)
{
    Fill("big", 101);
    ASSERT_TRUE(mgr->IsOverThreshold("big", 101));
    const std::vector<std::string> six(6, "u7");
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0, 0, 1}), JudgeOnLoop("big", six, true));
    // The check timer clears the counter: five pass again.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0, 0, 1}), JudgeOnLoop("big", six));
}

TEST_F(CoreFlowControl, HundredMembersAreNeverDropped)
{
    Fill("hundred", 100);
    EXPECT_FALSE(mgr->IsOverThreshold("hundred", 100));
    const std::vector<int> got = JudgeOnLoop("hundred", std::vector<std::string>(20, "u3"), true);
    EXPECT_EQ(std::vector<int>(20, 0), got);
}

TEST_F(CoreFlowControl, RoleHoldersPassButCount)
{
    Fill("big", 101);
    mgr->AddUser("big", "teacher", 2, 5000);
    mgr->SetUserCount("big", 102);
    std::vector<std::string> senders(5, "teacher");
    senders.push_back("u1");       // sixth counted message of the period: dropped
    senders.push_back("teacher");  // the role still passes
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0, 0, 1, 0}), JudgeOnLoop("big", senders, true));
    // A role set to 0 makes the member ordinary again.
    ASSERT_EQ(0, mgr->SetUserRole("big", "teacher", 0));
    EXPECT_EQ(std::vector<int>({1}), JudgeOnLoop("big", {"teacher"}));
}

TEST_F(CoreFlowControl, NonMembersAreDroppedAndLogged)
{
    LogCapture cap("<DLTAG_SENDPACKET DLLV_INFO=\"1\"/>");
    Fill("small", 3);
    EXPECT_EQ(std::vector<int>({1, 0}), JudgeOnLoop("small", {"stranger", "u0"}));
    auto lines = cap.WaitText("User Not In Group Attr When Judge Drop Message!", 1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("stranger", lines[0]["user_id"].asString());
    EXPECT_EQ(-1, mgr->JudgeDropMessage("no-such-group", "u0"));
}

TEST_F(CoreFlowControl, CountIsPushedOnlyWhenItChanged)
{
    Fill("big", 101);
    mgr->StartCountPush("big");
    ASSERT_TRUE(rec.Wait(1));
    std::this_thread::sleep_for(250ms);  // several ticks, count unchanged
    ASSERT_EQ(1u, rec.All().size());
    EXPECT_EQ(std::make_pair(std::string("big"), 101u), rec.All()[0]);
    mgr->SetUserCount("big", 102);
    ASSERT_TRUE(rec.Wait(2));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(2u, rec.All().size());
    EXPECT_EQ(102u, rec.All()[1].second);
    // Switched off: changes are not pushed.
    ASSERT_EQ(0, mgr->StopCountPush("big"));
    mgr->SetUserCount("big", 103);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(2u, rec.All().size());
}

TEST_F(CoreFlowControl, InactiveCheckTimerDoesNotClearTheCounter)
{
    Fill("big", 101);
    // Never started: six judged, then time passes, the seventh is still dropped.
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0, 0, 1}), JudgeOnLoop("big", std::vector<std::string>(6, "u1")));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(std::vector<int>({1}), JudgeOnLoop("big", {"u1"}));
    // Stopping clears it.
    ASSERT_EQ(0, mgr->StopMsgCheck("big"));
    EXPECT_EQ(std::vector<int>({0}), JudgeOnLoop("big", {"u1"}));
}

TEST_F(CoreFlowControl, LastMemberRemovalFreesAttributeAndTimers)
{
    const int before = loop.AddedEvents();
    mgr->AddUser("g", "a", 0, 1);
    mgr->AddUser("g", "a", 0, 2);  // same user, second connection: still one member
    mgr->AddUser("g", "b", 0, 3);
    uint32_t count = 0;
    ASSERT_EQ(0, mgr->GetMemberCount("g", count));
    EXPECT_EQ(2u, count);
    // Both timers are off: neither waits on the loop.
    EXPECT_EQ(before, loop.AddedEvents());
    mgr->SetUserCount("g", 2);
    mgr->StartCountPush("g");
    EXPECT_EQ(before + 1, loop.AddedEvents());
    ASSERT_TRUE(rec.Wait(1));

    std::weak_ptr<CBGAttr> weak;
    {
        CBGAttrPtr attr;
        ASSERT_EQ(0, mgr->FindAttr("g", attr));
        weak = attr;
    }
    mgr->RemoveUser("g", "a", 1);
    mgr->GetMemberCount("g", count);
    EXPECT_EQ(2u, count);  // a keeps its second connection
    mgr->RemoveUser("g", "a", 2);
    mgr->GetMemberCount("g", count);
    EXPECT_EQ(1u, count);
    mgr->RemoveUser("g", "nobody", 9);  // absent member: nothing changes
    mgr->RemoveUser("g", "b", 3);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(-1, mgr->GetMemberCount("g", count));
    EXPECT_EQ(before, loop.AddedEvents());
    const size_t pushes = rec.All().size();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(pushes, rec.All().size());
}

TEST_F(CoreFlowControl, AbsentGroupAndMember)
{
    uint32_t count = 77;
    EXPECT_EQ(-1, mgr->SetUserRole("x", "a", 1));
    EXPECT_EQ(-1, mgr->StopCountPush("x"));
    EXPECT_EQ(-1, mgr->StopMsgCheck("x"));
    EXPECT_EQ(-1, mgr->GetMemberCount("x", count));
    EXPECT_EQ(77u, count);
    EXPECT_FALSE(mgr->IsOverThreshold("x", 1000));
    EXPECT_EQ(0, mgr->RemoveUser("x", "a", 1));
    mgr->SetUserCount("x", 5);
    mgr->StartCountPush("x");
    mgr->StartMsgCheck("x");
    EXPECT_EQ(0u, mgr->GroupCount());
    mgr->AddUser("g", "a", 0, 1);
    EXPECT_EQ(-1, mgr->SetUserRole("g", "b", 1));
}

TEST_F(CoreFlowControl, RoleOfAPresentMemberIsReplacedOnAdd)
{
    Fill("big", 101);
    mgr->AddUser("big", "u5", 3, 1005);
    EXPECT_EQ(std::vector<int>(8, 0), JudgeOnLoop("big", std::vector<std::string>(8, "u5"), true));
    mgr->AddUser("big", "u5", 0, 1005);
    EXPECT_EQ(std::vector<int>({1}), JudgeOnLoop("big", {"u5"}));
}

TEST_F(CoreFlowControl, InitRefreshesLimitsOfPresentAttributes)
{
    Fill("g", 11);
    mgr->Init(&rec, loop.Base(), 2, 10);
    EXPECT_TRUE(mgr->IsOverThreshold("g", 11));
    EXPECT_EQ(std::vector<int>({0, 0, 1}), JudgeOnLoop("g", {"u0", "u0", "u0"}, true));
}

TEST_F(CoreFlowControl, ZeroPeriodLeavesTimersUnarmed)
{
    CConfig::GetInstance()->GUserCountPushIntervalMS = 0;
    const int before = loop.AddedEvents();
    mgr->AddUser("g", "a", 0, 1);
    CBGAttrPtr attr;
    ASSERT_EQ(0, mgr->FindAttr("g", attr));
    // The push timer could not be armed, so the check timer was not made.
    EXPECT_FALSE(attr->HasCheckTimer());
    EXPECT_EQ(before, loop.AddedEvents());
}

// Members come and go on worker threads while both timers of every group
// tick on the loop: attributes and their timers are made and freed under
// the running loop.
TEST_F(CoreFlowControl, ChurnWhileTimersRun)
{
    CConfig::GetInstance()->GUserCountPushIntervalMS = 1;
    CConfig::GetInstance()->GMsgCountCheckIntervalMS = 1;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            int round = 0;
            while (!stop) {
                const std::string group = "g" + std::to_string(round % 3);
                const std::string user = "w" + std::to_string(w);
                mgr->AddUser(group, user, 0, static_cast<uint64_t>(w));
                mgr->SetUserCount(group, static_cast<uint32_t>(round));
                mgr->StartCountPush(group);
                mgr->StartMsgCheck(group);
                mgr->JudgeDropMessage(group, user);
                mgr->RemoveUser(group, user, static_cast<uint64_t>(w));
                ++round;
            }
        });
    }
    std::this_thread::sleep_for(500ms);
    stop = true;
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(0u, mgr->GroupCount());
}

}  // namespace
