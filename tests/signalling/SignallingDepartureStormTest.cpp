// A large group whose members all go at once, through the real program with
// its store on SQLite: every member who stays hears of every departure once
// (a leave notice each, with the member count after it), none of the gone
// is told of anything, and a bystander in another group is answered
// meanwhile, both a fresh login and a group message to its partner.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"

using namespace sigtest;

namespace {

constexpr uint16_t kJoinRsp = 0x8005, kLeaveNty = 0x0008;

// Above the group's threshold (100), so joins send no notices and only the
// departures' leave notices go round.
constexpr int kCrowd = 240;
constexpr int kStayers = 3;

class SignallingDepartureStorm : public ::testing::Test {
protected:
    void TearDown() override
    {
        stayers.clear();
        crowd.clear();
    }

    std::unique_ptr<SigTestClient> Member(const std::string& user, const std::string& group)
    {
        std::string pkt;
        auto c = LoggedIn(SigTransport::Tcp, server.TcpPort(), user, ++seq, pkt);
        EXPECT_TRUE(c->Send(Join(user, user, group, ++seq))) << user;
        std::shared_ptr<CSigGroupJoinRsp> rsp;
        EXPECT_TRUE(c->WaitCmd(kJoinRsp, pkt, 10000)) << user;
        EXPECT_TRUE(Body(pkt, &CSigPkg::ParseGroupJoinRsp, rsp) && rsp->Code == 0) << user;
        return c;
    }

    SignallingProcess server;
    std::vector<std::unique_ptr<SigTestClient>> stayers, crowd;
    uint32_t seq = 1;
};

TEST_F(SignallingDepartureStorm, EveryoneWhoStaysHearsOfEveryDepartureOnceAndABystanderIsAnswered)
{
    server.keys["EnableDBEngine"] = "1";
    server.keys["RDBType"] = "2";
    server.keys["SQLiteDBFile"] = "store.db";
    ASSERT_TRUE(server.Start()) << server.AllOutput();

    for (int i = 0; i < kStayers; ++i)
        stayers.push_back(Member("stay" + std::to_string(i), "crowd"));
    for (int i = 0; i < kCrowd; ++i)
        crowd.push_back(Member("m" + std::to_string(i), "crowd"));
    auto partnerA = Member("calm-a", "calm");
    auto partnerB = Member("calm-b", "calm");
    ASSERT_FALSE(HasFailure());

    for (auto& c : crowd)
        c->Close();

    // Meanwhile, the bystander: a fresh login, and a message to its group.
    std::string pkt;
    auto fresh = LoggedIn(SigTransport::Tcp, server.TcpPort(), "calm-new", ++seq, pkt);
    ASSERT_TRUE(fresh);
    MsgSpec m = Spec("calm-a", "calm", "still here", "calm-1", 2);
    ASSERT_TRUE(partnerA->Send(Message(m)));
    std::shared_ptr<CSigMessage> got = NextMessage(partnerB.get(), 20000);
    ASSERT_TRUE(got);
    EXPECT_EQ("still here", got->Content);

    for (int s = 0; s < kStayers; ++s) {
        SigTestClient* c = stayers[static_cast<size_t>(s)].get();
        std::map<std::string, int> notices;
        uint32_t lowest = UINT32_MAX, highest = 0;
        while (static_cast<int>(notices.size()) < kCrowd && c->WaitCmd(kLeaveNty, pkt, 20000)) {
            std::shared_ptr<CSigGroupLeaveNty> n;
            ASSERT_TRUE(Body(pkt, &CSigPkg::ParseGroupLeaveNty, n));
            EXPECT_EQ("crowd", n->GroupId);
            EXPECT_EQ(3u, n->OffReason) << "a lost connection";
            ++notices[n->UserId];
            lowest = std::min(lowest, n->GMemberCount);
            highest = std::max(highest, n->GMemberCount);
        }
        ASSERT_EQ(static_cast<size_t>(kCrowd), notices.size()) << "stayer " << s;
        for (int i = 0; i < kCrowd; ++i)
            EXPECT_EQ(1, notices["m" + std::to_string(i)]) << "m" << i << " at stayer " << s;
        // The last departure counted leaves the stayers alone; none
        // counted more than were there.
        EXPECT_EQ(static_cast<uint32_t>(kStayers), lowest);
        EXPECT_LE(highest, static_cast<uint32_t>(kStayers + kCrowd - 1));
        // Nothing more: no second notice of anyone.
        EXPECT_FALSE(c->Sees(kLeaveNty, 300)) << "stayer " << s;
    }
    // The stayers are still served after the storm.
    MsgSpec after = Spec("stay0", "crowd", "after", "crowd-1", 2);
    ASSERT_TRUE(stayers[0]->Send(Message(after)));
    for (int s = 1; s < kStayers; ++s) {
        std::shared_ptr<CSigMessage> msg = NextMessage(stayers[static_cast<size_t>(s)].get(), 10000);
        ASSERT_TRUE(msg) << "stayer " << s;
        EXPECT_EQ("after", msg->Content);
    }
    fresh.reset();
    partnerA.reset();
    partnerB.reset();
    TearDown();
    EXPECT_EQ(0, server.Stop());
}

}  // namespace
