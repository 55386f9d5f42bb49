// Two Signalling processes sharing one real redis-server with a password.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SignallingProcess.h"
#include "support/RedisTestServer.h"

using namespace sigtest;

namespace {

constexpr uint16_t kLoginRsp = 0x8001, kLoginNty = 0x0002, kLogoutNty = 0x0004, kJoinRsp = 0x8005,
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
            s->keys["EnableRedisSub"] = "1";
            s->keys["EnableRedisPub"] = "1";
            s->keys["RedisHost"] = "127.0.0.1";
            s->keys["RedisPort"] = std::to_string(redis.Port());
            s->keys["RedisPswd"] = redis.Password();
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
        auto c = SigTestClient::Make(SigTransport::Tcp);
        EXPECT_TRUE(c->Connect(s.TcpPort()));
        EXPECT_TRUE(c->Send(Login(user, ++seq)));
        std::string pkt;
        EXPECT_TRUE(c->WaitCmd(kLoginRsp, pkt));
        EXPECT_TRUE(c->WaitCmd(kLoginNty, pkt));  // back from the user's channel
        EXPECT_TRUE(Eventually([&] { return redis.NumSub("U:" + user) >= 1; }));
        clients.push_back(std::move(c));
        return clients.back().get();
    }

    std::shared_ptr<CSigMessage> NextMessage(SigTestClient* c, int ms = 5000)
    {
        std::string pkt;
        if (!c->WaitCmd(kMessage, pkt, ms))
            return nullptr;
        std::shared_ptr<CSigMessage> m;
        Body(pkt, &CSigPkg::ParseMessage, m);
        return m;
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

    MsgSpec m;
    m.sender = "ra";
    m.recver = "rb";
    m.content = std::string("across\0the wire", 15);
    m.msgId = "u-1";
    m.seq = 77;
    ASSERT_TRUE(a->Send(Message(m)));
    auto got = NextMessage(b);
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

    MsgSpec g;
    g.sender = "rb";
    g.recver = "shared";
    g.type = 2;
    g.content = "group across";
    g.msgId = "g-1";
    ASSERT_TRUE(b->Send(Message(g)));
    for (SigTestClient* x : {a, c}) {
        auto gm = NextMessage(x);
        ASSERT_TRUE(gm);
        EXPECT_EQ("group across", gm->Content);
    }
    ASSERT_TRUE(b->WaitCmd(kAck, pkt));

    MsgSpec bc;
    bc.sender = "rc";
    bc.type = 3;
    bc.content = "to all servers";
    bc.msgId = "b-1";
    ASSERT_TRUE(c->Send(Message(bc)));
    for (SigTestClient* x : {a, b}) {
        auto bm = NextMessage(x);
        ASSERT_TRUE(bm);
        EXPECT_EQ("to all servers", bm->Content);
    }
    EXPECT_FALSE(c->Sees(kMessage, 300));

    // The Redis texts are printed; the password appears nowhere.
    for (SignallingProcess* s : {&s1, &s2}) {
        EXPECT_NE(std::string::npos, s->Stdout().find("Auth Success!OK"));
        EXPECT_EQ(std::string::npos, s->AllOutput().find(redis.Password()));
    }
}

// Closing the older login stops reading on its connection; the engine then
// ends it once it has been silent for NetActiveSvrTimeoutMsec. The servers
// of this test use a short time-out, and the live clients send keepalives.
class SignallingRedisSecondLogin : public SignallingRedisSharing {
protected:
    void SetUp() override
    {
        s1.keys["NetActiveSvrTimeoutMsec"] = "1500";
        s2.keys["NetActiveSvrTimeoutMsec"] = "1500";
        SignallingRedisSharing::SetUp();
    }
};

TEST_F(SignallingRedisSecondLogin, ASecondLoginOnTheOtherServerEndsTheFirst)
{
    SigTestClient* first = User(s1, "twice");
    first->StartKeepalive(300);
    SigTestClient* second = User(s2, "twice");
    second->StartKeepalive(300);
    EXPECT_TRUE(first->WaitClosed(8000));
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
    MsgSpec m;
    m.sender = "sender";
    m.recver = "twice";
    m.content = "still there?";
    m.msgId = "t-1";
    ASSERT_TRUE(other->Send(Message(m)));
    auto got = NextMessage(second);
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
    MsgSpec m;
    m.sender = "pa";
    m.recver = "pb";
    m.content = "after restart";
    m.msgId = "r-1";
    ASSERT_TRUE(a->Send(Message(m)));
    auto got = NextMessage(b, 5000);
    ASSERT_TRUE(got);
    EXPECT_EQ("after restart", got->Content);
}

}  // namespace
