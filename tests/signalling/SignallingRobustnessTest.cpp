// Malformed and hostile input against the real server, over each transport:
// the server stays up and still serves a fresh login afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SignallingProcess.h"

using namespace sigtest;

namespace {

constexpr uint16_t kLoginRsp = 0x8001;

class SignallingRobustness : public ::testing::TestWithParam<SigTransport> {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.Stdout(); }
    void TearDown() override
    {
        EXPECT_TRUE(server.Running());
        EXPECT_EQ(0, server.Stop());
    }
    uint16_t Port() const { return server.PortFor(static_cast<int>(GetParam())); }

    std::unique_ptr<SigTestClient> Fresh()
    {
        auto c = SigTestClient::Make(GetParam());
        EXPECT_TRUE(c->Connect(Port()));
        return c;
    }

    // A login on c is answered for user.
    static bool LoginWorks(SigTestClient* c, const std::string& user, uint32_t seq, int waitMs = 3000)
    {
        if (!c->Send(Login(user, seq)))
            return false;
        std::string pkt;
        if (!c->WaitCmd(kLoginRsp, pkt, waitMs))
            return false;
        std::shared_ptr<CSigLoginRsp> rsp;
        return Body(pkt, &CSigPkg::ParseLoginRsp, rsp) && rsp->Code == 0 && rsp->UserId == user;
    }

    SignallingProcess server;
};

TEST_P(SignallingRobustness, BadTotalLengthsDoNotHurtTheServer)
{
    struct Case {
        const char* what;
        uint32_t totalLen;
    };
    const std::vector<Case> cases = {
        {"total length 0", 0u}, {"total length 19", 19u}, {"total length 4097", 4097u},
        {"total length 0xFFFFFFFF", 0xFFFFFFFFu},
    };
    uint32_t seq = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = Fresh();
        // A header claiming the length, then some bytes, then a real login.
        std::string bytes = Raw(0x0001, std::string(64, 'x'), seq, c.totalLen);
        if (c.totalLen == 0)
            bytes.replace(0, 4, std::string(4, '\0'));
        ASSERT_TRUE(bad->SendBytes(bytes));
        bad->Send(Login("after-bad", ++seq));
        // Whatever the bad connection gets, a new one is served.
        auto good = Fresh();
        EXPECT_TRUE(LoginWorks(good.get(), "fresh", ++seq));
        bad->Close();
        good->Close();
    }
}

TEST_P(SignallingRobustness, GarbageBodiesAndUnknownCommandsAreDroppedAndTheConnectionGoesOn)
{
    auto c = Fresh();
    const std::string garbage(40, '\xff');
    ASSERT_TRUE(c->SendBytes(Raw(0x0001, garbage, 1)));            // Login_Req, undecodable
    ASSERT_TRUE(c->SendBytes(Raw(0x2000, garbage, 2)));            // Message, undecodable
    ASSERT_TRUE(c->SendBytes(Raw(0x0003, "", 3)));                 // Logout_Req without body
    ASSERT_TRUE(c->SendBytes(Raw(0x1234, "\x0a\x01x", 4)));        // unknown command
    ASSERT_TRUE(c->SendBytes(Raw(0x8001, "\x0a\x01x", 5)));        // an answer, from a client
    ASSERT_TRUE(c->SendBytes(Raw(0x0006, "\x12\x01u\x1a\x01g", 6)));  // a notice, from a client
    EXPECT_FALSE(c->Sees(kLoginRsp, 300));
    EXPECT_TRUE(LoginWorks(c.get(), "survivor", 7));
    auto other = Fresh();
    EXPECT_TRUE(LoginWorks(other.get(), "fresh", 8));
}

TEST_P(SignallingRobustness, APacketWrittenOneByteAtATimeIsUnderstood)
{
    auto c = Fresh();
    CZDataBufPtr pkg = Login("slow", 4711);
    const std::string bytes(reinterpret_cast<const char*>(pkg->Data), pkg->Length);
    for (char b : bytes) {
        ASSERT_TRUE(c->SendBytes(std::string(1, b)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string pkt;
    ASSERT_TRUE(c->WaitCmd(kLoginRsp, pkt, 5000));
    EXPECT_EQ(4711u, Head(pkt).Sequence);
}

TEST_P(SignallingRobustness, TwoHundredConcurrentLoginsAreAllAnswered)
{
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<SigTestClient>> clients(kClients);
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            clients[i] = SigTestClient::Make(GetParam());
            if (!clients[i]->Connect(Port(), 10000))
                return;
            // All at once from 200 threads: on a machine with every core
            // busy an answer (over KCP, after a resend or two) may take
            // seconds. What counts is that none is lost.
            if (LoginWorks(clients[i].get(), "many-" + std::to_string(i), static_cast<uint32_t>(1000 + i), 15000))
                ++answered;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(kClients, answered.load());
    auto late = Fresh();
    EXPECT_TRUE(LoginWorks(late.get(), "late", 99));
    for (auto& c : clients)
        if (c)
            c->Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, SignallingRobustness,
                         ::testing::Values(SigTransport::Tcp, SigTransport::Kcp, SigTransport::Ws),
                         [](const ::testing::TestParamInfo<SigTransport>& i) { return SigTransportName(i.param); });

}  // namespace
