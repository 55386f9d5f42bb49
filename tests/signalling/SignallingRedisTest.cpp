// Two Signalling processes sharing one real redis-server with a password.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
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

constexpr uint16_t kLoginNty = 0x0002, kLogoutNty = 0x0004, kJoinRsp = 0x8005,
                   kJoinNty = 0x0006, kMessage = 0x2000, kAck = 0xA000;

bool Eventually(const std::function<bool()>& pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

class SignallingRedisSharing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(redis.Start());
        for (SignallingProcess* s : {&s1, &s2}) {
            s->UseRedis(redis.Port(), redis.Password());
            s->logTags = "  <DLTAG_MQPUB DLLV_DEBUG=\"1\"/><DLTAG_MQSUB DLLV_DEBUG=\"1\"/>"
                         "<DLTAG_MQMSG DLLV_DEBUG=\"1\"/>\n";
            ASSERT_TRUE(s->Start()) << s->Stdout();
        }
        // Both subscribers are ready once both hold the broadcast channel.
        ASSERT_TRUE(Eventually([&] { return redis.NumSub("B:Broadcast") == 2; }));
    }
    void TearDown() override
    {
        clients.clear();
        EXPECT_EQ(0, s1.Stop());
        EXPECT_EQ(0, s2.Stop());
    }

    SigTestClient* User(SignallingProcess& s, const std::string& user)
    {
        std::string pkt;
        auto c = LoggedIn(SigTransport::Tcp, s.TcpPort(), user, ++seq, pkt);
        EXPECT_TRUE(c->WaitCmd(kLoginNty, pkt));  // back from the user's channel
        EXPECT_TRUE(Eventually([&] { return redis.NumSub("U:" + user) >= 1; }));
        clients.push_back(std::move(c));
        return clients.back().get();
    }

    // Messages between the servers go through Redis: allow them longer.
    static std::shared_ptr<CSigMessage> Relayed(SigTestClient* c) { return NextMessage(c, 5000); }

    // Each of the clients gets a message with that content next.
    static void EachGets(std::initializer_list<SigTestClient*> cs, const std::string& content)
    {
        for (SigTestClient* x : cs) {
            auto m = Relayed(x);
            ASSERT_TRUE(m);
            EXPECT_EQ(content, m->Content);
        }
    }

    RedisTestServer redis;
    SignallingProcess s1, s2;
    std::vector<std::unique_ptr<SigTestClient>> clients;
    uint32_t seq = 1;
};

TEST_F(SignallingRedisSharing, UserGroupAndBroadcastTrafficCrossesBetweenServers)
{
    SigTestClient* a = User(s1, "ra");
    SigTestClient* b = User(s2, "rb");
    SigTestClient* c = User(s1, "rc");

    MsgSpec m = Spec("ra", "rb", std::string("across\0the wire", 15), "u-1");
    m.seq = 77;
    ASSERT_TRUE(a->Send(Message(m)));
    auto got = Relayed(b);
    ASSERT_TRUE(got);
    EXPECT_EQ(m.content, got->Content);
    std::string pkt;
    ASSERT_TRUE(a->WaitCmd(kAck, pkt));
    EXPECT_EQ(77u, Head(pkt).Sequence);

    for (auto [cl, user] : std::vector<std::pair<SigTestClient*, std::string>>{{a, "ra"}, {b, "rb"}, {c, "rc"}}) {
        ASSERT_TRUE(cl->Send(Join(user, user, "shared", ++seq)));
        ASSERT_TRUE(cl->WaitCmd(kJoinRsp, pkt));
    }
    ASSERT_TRUE(Eventually([&] { return redis.NumSub("G:shared") == 2; }));
    // The join of the user on the other server is announced here too.
    EXPECT_TRUE(a->WaitCmd(kJoinNty, pkt));

    ASSERT_TRUE(b->Send(Message(Spec("rb", "shared", "group across", "g-1", 2))));
    ASSERT_NO_FATAL_FAILURE(EachGets({a, c}, "group across"));
    ASSERT_TRUE(b->WaitCmd(kAck, pkt));

    ASSERT_TRUE(c->Send(Message(Spec("rc", "", "to all servers", "b-1", 3))));
    ASSERT_NO_FATAL_FAILURE(EachGets({a, b}, "to all servers"));
    EXPECT_FALSE(c->Sees(kMessage, 300));

    // The Redis texts are printed; the password appears nowhere.
    for (SignallingProcess* s : {&s1, &s2}) {
        EXPECT_NE(std::string::npos, s->Stdout().find("Auth Success!OK"));
        EXPECT_EQ(std::string::npos, s->AllOutput().find(redis.Password()));
    }
}

// The server of the older login ends it at once, long before the idle
// time-out (20 s by default), and the live clients send keepalives.
TEST_F(SignallingRedisSharing, ASecondLoginOnTheOtherServerEndsTheFirst)
{
    SigTestClient* first = User(s1, "twice");
    first->StartKeepalive(300);
    SigTestClient* second = User(s2, "twice");
    second->StartKeepalive(300);
    EXPECT_TRUE(first->WaitClosed(3000));
    // The ended login is announced to the remaining one, as a lost connection.
    std::string pkt;
    ASSERT_TRUE(second->WaitCmd(kLogoutNty, pkt, 5000));
    std::shared_ptr<CSigLogoutNty> nty;
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseLogoutNty, nty));
    EXPECT_EQ("twice", nty->UserId);
    EXPECT_EQ(3u, nty->OffReason);
    EXPECT_FALSE(second->Closed());

    // The remaining login still gets its messages.
    SigTestClient* other = User(s1, "sender");
    other->StartKeepalive(300);
    ASSERT_TRUE(other->Send(Message(Spec("sender", "twice", "still there?", "t-1"))));
    auto got = Relayed(second);
    ASSERT_TRUE(got);
    EXPECT_EQ("still there?", got->Content);
}

TEST_F(SignallingRedisSharing, TrafficResumesAfterRedisRestarts)
{
    SigTestClient* a = User(s1, "pa");
    SigTestClient* b = User(s2, "pb");
    redis.Stop(true);
    ASSERT_TRUE(redis.Start());
    // Both servers reconnect and subscribe their channels again.
    ASSERT_TRUE(Eventually([&] { return redis.NumSub("B:Broadcast") == 2 && redis.NumSub("U:pb") == 1; }, 20000));
    ASSERT_TRUE(a->Send(Message(Spec("pa", "pb", "after restart", "r-1"))));
    auto got = Relayed(b);
    ASSERT_TRUE(got);
    EXPECT_EQ("after restart", got->Content);
}

}  // namespace
