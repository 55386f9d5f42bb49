// The member count that join and leave notices carry, through the real
// program with its store on: a server alone with its groups counts its
// members (a user with two connections once), and servers that share their
// groups through Redis and one store count each other's members too.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"
#include "support/RedisTestServer.h"

using namespace sigtest;

namespace {

constexpr uint16_t kJoinRsp = 0x8005, kJoinNty = 0x0006, kLeaveNty = 0x0008;

class SignallingGroupCount : public ::testing::Test {
protected:
    void TearDown() override { clients.clear(); }

    static void StoreOn(SignallingProcess& s, const std::string& file)
    {
        s.keys["EnableDBEngine"] = "1";
        s.keys["RDBType"] = "2";
        s.keys["SQLiteDBFile"] = file;
    }

    SigTestClient* Connected(SignallingProcess& s, const std::string& user)
    {
        std::string pkt;
        clients.push_back(LoggedIn(SigTransport::Tcp, s.TcpPort(), user, ++seq, pkt));
        return clients.back().get();
    }

    void JoinRoom(SigTestClient* c, const std::string& user)
    {
        ASSERT_TRUE(c->Send(Join(user, user, "room", ++seq)));
        std::string pkt;
        ASSERT_TRUE(c->WaitCmd(kJoinRsp, pkt, 5000));
        std::shared_ptr<CSigGroupJoinRsp> rsp;
        ASSERT_TRUE(Body(pkt, &CSigPkg::ParseGroupJoinRsp, rsp));
        EXPECT_EQ(0u, rsp->Code);
    }

    // The notice of type cmd about user that c gets next (others are passed
    // over): its member count, or -1 when none comes.
    template <typename Nty>
    static long CountSeen(SigTestClient* c, uint16_t cmd,
                          int (CSigPkg::*parse)(const CZDataBufPtr&, std::shared_ptr<Nty>&), const std::string& user)
    {
        std::string pkt;
        while (c->WaitCmd(cmd, pkt, 5000)) {
            std::shared_ptr<Nty> n;
            if (Body(pkt, parse, n) && n->UserId == user)
                return n->GMemberCount;
        }
        return -1;
    }

    // The member count in the next join notice about user; in the next
    // leave notice about user.
    static long JoinCountSeen(SigTestClient* c, const std::string& user)
    {
        return CountSeen(c, kJoinNty, &CSigPkg::ParseGroupJoinNty, user);
    }
    static long LeaveCountSeen(SigTestClient* c, const std::string& user)
    {
        return CountSeen(c, kLeaveNty, &CSigPkg::ParseGroupLeaveNty, user);
    }

    std::vector<std::unique_ptr<SigTestClient>> clients;
    uint32_t seq = 1;
};

TEST_F(SignallingGroupCount, AServerAloneCountsEachMemberOnce)
{
    SignallingProcess s;
    StoreOn(s, "store.db");
    ASSERT_TRUE(s.Start()) << s.AllOutput();
    SigTestClient* a = Connected(s, "a1");
    SigTestClient* b = Connected(s, "b1");
    SigTestClient* a2 = Connected(s, "a1");  // a second connection of a1
    SigTestClient* c = Connected(s, "c1");

    JoinRoom(a, "a1");
    EXPECT_EQ(1, JoinCountSeen(a, "a1"));
    JoinRoom(b, "b1");
    EXPECT_EQ(2, JoinCountSeen(a, "b1"));
    JoinRoom(a2, "a1");
    EXPECT_EQ(2, JoinCountSeen(b, "a1")) << "a second connection is no second member";
    JoinRoom(c, "c1");
    EXPECT_EQ(3, JoinCountSeen(b, "c1"));

    // c1's connection goes: the others hear of it with the count after it.
    c->Close();
    EXPECT_EQ(2, LeaveCountSeen(b, "c1"));
    // b1 leaves by request: one member is left.
    ASSERT_TRUE(b->Send(Leave("b1", "b1", "room", ++seq)));
    EXPECT_EQ(1, LeaveCountSeen(a, "b1"));
    EXPECT_EQ(0, s.Stop());
}

TEST_F(SignallingGroupCount, ServersSharingTheirGroupsCountEachOthersMembers)
{
    RedisTestServer redis;
    ASSERT_TRUE(redis.Start());
    SignallingProcess s1, s2;
    for (SignallingProcess* s : {&s1, &s2}) {
        s->UseRedis(redis.Port(), redis.Password());
    }
    // One store file for both, in the first server's folder.
    const std::string file = s1.Dir() + "/shared.db";
    StoreOn(s1, file);
    StoreOn(s2, file);
    ASSERT_TRUE(s1.Start()) << s1.AllOutput();
    ASSERT_TRUE(s2.Start()) << s2.AllOutput();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (redis.NumSub("B:Broadcast") < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(2, redis.NumSub("B:Broadcast"));

    SigTestClient* a = Connected(s1, "a1");
    SigTestClient* b = Connected(s2, "b1");
    JoinRoom(a, "a1");
    EXPECT_EQ(1, JoinCountSeen(a, "a1"));
    JoinRoom(b, "b1");
    // b1's server holds one member itself; the store holds both.
    EXPECT_EQ(2, JoinCountSeen(b, "b1"));
    EXPECT_EQ(2, JoinCountSeen(a, "b1"));
    clients.clear();
    EXPECT_EQ(0, s1.Stop());
    EXPECT_EQ(0, s2.Stop());
}

}  // namespace
