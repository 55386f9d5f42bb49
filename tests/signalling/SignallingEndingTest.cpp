// Connections that end: by the server (a newer login, a logout) or by the
// peer. The end must be prompt, reported like any close, and leave no socket
// of the server in CLOSE-WAIT. Real Signalling processes, a real redis-server
// with a password where a newer login must end an older one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"
#include "SocketStates.h"
#include "support/RedisTestServer.h"

using namespace sigtest;

namespace {

constexpr uint16_t kLoginNty = 0x0002, kLogoutRsp = 0x8003, kLogoutNty = 0x0004, kMessage = 0x2000;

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

std::string LoginIdOf(const std::string& rspPkt)
{
    std::shared_ptr<CSigLoginRsp> rsp;
    return Body(rspPkt, &CSigPkg::ParseLoginRsp, rsp) ? rsp->LoginId : std::string();
}

// Stream transports have sockets that could stay in CLOSE-WAIT.
bool HasTcpSocket(SigTransport t)
{
    return t != SigTransport::Kcp;
}

uint16_t PortOf(const SignallingProcess& s, SigTransport t)
{
    return s.PortFor(t == SigTransport::Tcp ? 0 : t == SigTransport::Kcp ? 1 : 2);
}

// One server with the default idle time-out (20 s): anything that ends
// within a few seconds ended because the server ended it, not because the
// connection fell silent. Redis (with a password) carries the login notices.
class SignallingEnding : public ::testing::TestWithParam<SigTransport> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(redis.Start());
        s.UseRedis(redis.Port(), redis.Password());
        s.logTags = "  <DLTAG_DISCONNECT DLLV_INFO=\"1\"/>\n";
        ASSERT_TRUE(s.Start()) << s.Stdout();
        ASSERT_TRUE(Eventually([&] { return redis.NumSub("B:Broadcast") == 1; }));
    }
    void TearDown() override
    {
        clients.clear();
        EXPECT_EQ(0, s.Stop());
    }

    SigTestClient* User(const std::string& user, std::string* loginId = nullptr)
    {
        std::string pkt;
        auto c = LoggedIn(GetParam(), PortOf(s, GetParam()), user, ++seq, pkt);
        if (loginId)
            *loginId = LoginIdOf(pkt);
        EXPECT_TRUE(c->WaitCmd(kLoginNty, pkt)) << user;
        c->StartKeepalive(300);
        clients.push_back(std::move(c));
        return clients.back().get();
    }

    RedisTestServer redis;
    SignallingProcess s;
    std::vector<std::unique_ptr<SigTestClient>> clients;
    uint32_t seq = 1;
};

TEST_P(SignallingEnding, ANewerLoginEndsTheOlderAtOnce)
{
    std::string firstId, secondId;
    SigTestClient* first = User("twice", &firstId);
    SigTestClient* second = User("twice", &secondId);
    ASSERT_FALSE(firstId.empty());
    ASSERT_NE(firstId, secondId);

    // The older connection hears of the newer login first ...
    std::string pkt;
    ASSERT_TRUE(first->WaitCmd(kLoginNty, pkt, 3000));
    std::shared_ptr<CSigLoginNty> nty;
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseLoginNty, nty));
    EXPECT_EQ(secondId, nty->LoginId);
    // ... then the server closes it, long before any idle time-out.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(first->WaitClosed(3000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));

    // Its loss reaches the remaining login as a lost connection.
    ASSERT_TRUE(second->WaitCmd(kLogoutNty, pkt, 3000));
    std::shared_ptr<CSigLogoutNty> out;
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseLogoutNty, out));
    EXPECT_EQ("twice", out->UserId);
    EXPECT_EQ(firstId, out->LoginId);
    EXPECT_EQ(3u, out->OffReason);
    EXPECT_FALSE(second->Closed());

    // The remaining login keeps its messages and their acknowledgements.
    SigTestClient* other = User("writer");
    ASSERT_TRUE(other->Send(Message(Spec("writer", "twice", "still yours", "e-1"))));
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_NO_FATAL_FAILURE(NextAck(other, ack));
    EXPECT_EQ(0u, ack->Code);
    auto got = NextMessage(second, 3000);
    ASSERT_TRUE(got);
    EXPECT_EQ("still yours", got->Content);

    // One disconnect record for the ended connection (the start-up probes
    // of the test's port checks leave records of their own).
    int records = 0;
    for (const auto& line : s.LogLines())
        if (line.find("\"ELog\":\"Disconnect!\"") != std::string::npos &&
            line.find("\"user_id\":\"twice\"") != std::string::npos)
            ++records;
    EXPECT_EQ(1, records);
    if (HasTcpSocket(GetParam())) {
        first->Close();
        EXPECT_EQ(0, CloseWaitAfter(PortOf(s, GetParam()), 2000));
    }
}

TEST_P(SignallingEnding, ALogoutIsAnsweredThenTheConnectionCloses)
{
    std::string id;
    SigTestClient* a = User("leaving", &id);
    SigTestClient* w = User("watching");
    ASSERT_TRUE(a->Send(Logout("leaving", id, 7001)));
    std::string pkt;
    ASSERT_TRUE(a->WaitCmd(kLogoutRsp, pkt));
    EXPECT_TRUE(a->WaitClosed(3000));
    if (HasTcpSocket(GetParam())) {
        a->Close();
        EXPECT_EQ(0, CloseWaitAfter(PortOf(s, GetParam()), 2000));
    }
    // The server goes on serving the others.
    ASSERT_TRUE(w->Send(Message(Spec("watching", "watching", "me", "w-1"))));
    auto got = NextMessage(w, 3000);
    ASSERT_TRUE(got);
}

// A client that goes away is noticed at once: the server writes its
// disconnect record long before the idle time-out, and its socket does not
// wait in CLOSE-WAIT. (A KCP peer has no close of its own.)
class SignallingPeerClose : public SignallingEnding {};

TEST_P(SignallingPeerClose, APeersCloseIsNoticedAtOnce)
{
    for (int round = 0; round < 5; ++round) {
        const std::string n = std::to_string(round);
        SigTestClient* watcher = User("watch" + n);
        SigTestClient* a = User("goner" + n);
        ASSERT_TRUE(watcher->Send(Message(Spec("watch" + n, "goner" + n, "hello", "p-" + n))));
        ASSERT_TRUE(NextMessage(a, 3000));
        a->Close();
        EXPECT_EQ(0, CloseWaitAfter(PortOf(s, GetParam()), 1000)) << round;
        EXPECT_TRUE(Eventually([&] {
            const auto t = s.LogTexts();
            return std::count(t.begin(), t.end(), std::string("Disconnect!")) >= round + 1;
        }, 3000)) << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SignallingPeerClose, ::testing::Values(SigTransport::Tcp, SigTransport::Ws),
                         [](const ::testing::TestParamInfo<SigTransport>& i) {
                             return std::string(SigTransportName(i.param));
                         });

INSTANTIATE_TEST_SUITE_P(Transports, SignallingEnding,
                         ::testing::Values(SigTransport::Tcp, SigTransport::Kcp, SigTransport::Ws),
                         [](const ::testing::TestParamInfo<SigTransport>& i) {
                             return std::string(SigTransportName(i.param));
                         });

}  // namespace
