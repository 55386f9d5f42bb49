// Group flow control through the real server: a group over the size
// threshold gets its user count pushed, and messages over the rate are
// dropped with a non-zero Message_Ack code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"

using namespace sigtest;

namespace {

constexpr uint16_t kLoginRsp = 0x8001, kJoinRsp = 0x8005, kMessage = 0x2000;

TEST(SignallingFlow, ALargeGroupGetsItsCountAndMessagesOverTheRateAreRefused)
{
    SignallingProcess s;
    s.keys["GUserCountThreshold"] = "3";
    s.keys["GMsgCountPerInterval"] = "2";
    s.keys["GMsgCountCheckIntervalMS"] = "60000";  // no reset during the test
    s.keys["GUserCountPushIntervalMS"] = "200";
    ASSERT_TRUE(s.Start()) << s.Stdout();

    std::vector<std::unique_ptr<SigTestClient>> cs;
    for (int i = 0; i < 4; ++i) {
        auto c = SigTestClient::Make(SigTransport::Tcp);
        ASSERT_TRUE(c->Connect(s.TcpPort()));
        const std::string user = "f" + std::to_string(i);
        ASSERT_TRUE(c->Send(Login(user, 1)));
        std::string pkt;
        ASSERT_TRUE(c->WaitCmd(kLoginRsp, pkt));
        ASSERT_TRUE(c->Send(Join(user, user, "big", 2)));
        ASSERT_TRUE(c->WaitCmd(kJoinRsp, pkt));
        cs.push_back(std::move(c));
    }

    // The count notice: a group Message of service type 4 from nobody.
    std::string pkt;
    std::shared_ptr<CSigMessage> count;
    for (int tries = 0; tries < 20 && !count; ++tries) {
        ASSERT_TRUE(cs[1]->WaitCmd(kMessage, pkt, 2000));
        std::shared_ptr<CSigMessage> m;
        ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMessage, m));
        if (m->SrvType == 4)
            count = m;
    }
    ASSERT_TRUE(count);
    EXPECT_EQ("", count->SenderId);
    EXPECT_EQ("big", count->RecverId);
    EXPECT_EQ("4", count->Content);
    EXPECT_EQ(2u, count->MsgType);

    // Two messages pass, the rest of the interval is refused with code 31.
    std::vector<uint32_t> codes;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(cs[0]->Send(Message(Spec("f0", "big", "n" + std::to_string(i), "f-" + std::to_string(i), 2))));
        std::shared_ptr<CSigMessageAck> ack;
        ASSERT_NO_FATAL_FAILURE(NextAck(cs[0].get(), ack));
        EXPECT_EQ("f-" + std::to_string(i), ack->MsgId);
        codes.push_back(ack->Code);
        if (ack->Code == 31) {
            EXPECT_EQ("Message Dropped By Flow Control!", ack->EMsg);
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 31, 31}), codes);
    // Only the two that passed reach the others.
    std::vector<std::string> seen;
    while (cs[2]->WaitCmd(kMessage, pkt, 500)) {
        std::shared_ptr<CSigMessage> m;
        ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMessage, m));
        if (m->SrvType != 4)
            seen.push_back(m->Content);
    }
    EXPECT_EQ((std::vector<std::string>{"n0", "n1"}), seen);
    cs.clear();
    EXPECT_EQ(0, s.Stop());
}

}  // namespace
