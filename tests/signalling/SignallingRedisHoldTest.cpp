// Two Signalling processes on one real redis-server with a password, while
// Redis goes away and comes back: nothing acknowledged with Code 0 is lost,
// what cannot be published in time says so, and a group join is answered
// only once the joiner's server receives the group's channel.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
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

constexpr uint16_t kLoginNty = 0x0002, kJoinRsp = 0x8005, kJoinNty = 0x0006, kAck = 0xA000;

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

class SignallingRedisHold : public ::testing::Test {
protected:
    // holdMs: RedisHoldMsec of both servers.
    void StartAll(uint32_t holdMs = 5000)
    {
        ASSERT_TRUE(redis.Start());
        for (SignallingProcess* s : {&s1, &s2}) {
            s->UseRedis(redis.Port(), redis.Password());
            s->keys["RedisHoldMsec"] = std::to_string(holdMs);
            ASSERT_TRUE(s->Start()) << s->Stdout();
        }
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
        EXPECT_TRUE(c->WaitCmd(kLoginNty, pkt)) << user;
        EXPECT_TRUE(Eventually([&] { return redis.NumSub("U:" + user) >= 1; }));
        c->StartKeepalive(500);
        clients.push_back(std::move(c));
        return clients.back().get();
    }

    // Every acknowledgement that arrives within timeoutMs, by MsgId.
    static std::map<std::string, uint32_t> Acks(SigTestClient* c, size_t want, int timeoutMs)
    {
        std::map<std::string, uint32_t> acks;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string pkt;
        while (acks.size() < want && std::chrono::steady_clock::now() < end) {
            if (!c->WaitCmd(kAck, pkt, 200))
                continue;
            std::shared_ptr<CSigMessageAck> ack;
            if (Body(pkt, &CSigPkg::ParseMessageAck, ack))
                acks[ack->MsgId] = ack->Code;
        }
        return acks;
    }

    // The contents of every message that arrives until none came for quietMs.
    static std::vector<std::string> Drain(SigTestClient* c, int quietMs)
    {
        std::vector<std::string> got;
        while (auto m = NextMessage(c, quietMs))
            got.push_back(m->Content);
        return got;
    }

    RedisTestServer redis;
    SignallingProcess s1, s2;
    std::vector<std::unique_ptr<SigTestClient>> clients;
    uint32_t seq = 1;
};

TEST_F(SignallingRedisHold, ARedisRestartAmid200MessagesLosesNoneAcknowledged)
{
    StartAll();
    SigTestClient* a = User(s1, "sender");
    SigTestClient* b = User(s2, "receiver");
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        if (i == 60)
            redis.Stop(true);
        if (i == 90) {
            ASSERT_TRUE(redis.Start());
        }
        const std::string id = "m" + std::to_string(i);
        ASSERT_TRUE(a->Send(Message(Spec("sender", "receiver", id, id))));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto acks = Acks(a, count, 20000);
    EXPECT_EQ(static_cast<size_t>(count), acks.size()) << "every message is acknowledged";
    const std::vector<std::string> got = Drain(b, 3000);
    const std::set<std::string> received(got.begin(), got.end());
    int zero = 0;
    for (const auto& kv : acks) {
        if (kv.second != 0)
            continue;
        ++zero;
        EXPECT_EQ(1u, received.count(kv.first)) << kv.first << " was acknowledged with Code 0 but never arrived";
    }
    EXPECT_GT(zero, count / 2);
    // In the order sent (a message sent twice around the loss counts once).
    std::vector<int> order;
    std::set<std::string> seen;
    for (const auto& c : got)
        if (seen.insert(c).second)
            order.push_back(std::stoi(c.substr(1)));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(SignallingRedisHold, WhileRedisStaysAwayOnlyLocalRecipientsAreServed)
{
    StartAll(800);
    SigTestClient* a = User(s1, "near");
    SigTestClient* here = User(s1, "neighbour");
    SigTestClient* far = User(s2, "far");
    redis.Stop(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // A recipient on the same server needs no Redis.
    ASSERT_TRUE(a->Send(Message(Spec("near", "neighbour", "next door", "h-1"))));
    auto acks = Acks(a, 1, 3000);
    ASSERT_EQ(1u, acks.count("h-1"));
    EXPECT_EQ(0u, acks["h-1"]);
    auto m = NextMessage(here, 2000);
    ASSERT_TRUE(m);
    EXPECT_EQ("next door", m->Content);

    // One on the other server cannot be reached: after RedisHoldMsec the
    // acknowledgement says so, with its text.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(a->Send(Message(Spec("near", "far", "far away", "h-2"))));
    std::string pkt;
    ASSERT_TRUE(a->WaitCmd(kAck, pkt, 5000));
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMessageAck, ack));
    EXPECT_EQ("h-2", ack->MsgId);
    EXPECT_EQ(36u, ack->Code);
    EXPECT_EQ("Message Not Delivered Through Redis!", ack->EMsg);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(700));
    EXPECT_FALSE(NextMessage(far, 500));
}

// A join answered on s2 before s2 holds the group's channel would let the
// next join on s1 go unheard on s2.
TEST_F(SignallingRedisHold, AJoinIsAnsweredOnceTheGroupsChannelIsHeld)
{
    StartAll();
    SigTestClient* first = User(s1, "gfirst");
    SigTestClient* joiner = User(s2, "gjoiner");
    SigTestClient* late = User(s1, "glate");
    std::string pkt;
    for (int g = 0; g < 10; ++g) {
        const std::string group = "room" + std::to_string(g);
        ASSERT_TRUE(first->Send(Join("gfirst", "gfirst", group, ++seq)));
        ASSERT_TRUE(first->WaitCmd(kJoinRsp, pkt));
        ASSERT_TRUE(joiner->Send(Join("gjoiner", "gjoiner", group, ++seq)));
        ASSERT_TRUE(joiner->WaitCmd(kJoinRsp, pkt));
        // Answered means both servers hold the channel already.
        EXPECT_EQ(2, redis.NumSub("G:" + group)) << group;
        // At once after the answer: the late joiner on the other server.
        ASSERT_TRUE(late->Send(Join("glate", "glate", group, ++seq)));
        bool heard = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!heard && std::chrono::steady_clock::now() < end) {
            if (!joiner->WaitCmd(kJoinNty, pkt, 200))
                continue;
            std::shared_ptr<CSigGroupJoinNty> nty;
            heard = Body(pkt, &CSigPkg::ParseGroupJoinNty, nty) && nty->UserId == "glate" && nty->GroupId == group;
        }
        EXPECT_TRUE(heard) << group;
    }
}

}  // namespace
