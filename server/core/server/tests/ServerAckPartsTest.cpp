// The small pieces behind honest acknowledgements and quiet logs: the
// acknowledgement that waits for every part of a message's road, the sends
// that wait for a condition, and the rate gate of the protobuf log route.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "event/CEvEngine.h"
#include "server/CMsgAck.h"
#include "server/CParkedSends.h"
#include "server/CRateGate.h"
#include "server/MsgAckCode.h"
#include "server/ProtobufLogRoute.h"

namespace {

struct AckCase {
    const char* name;
    bool save, publish;
    uint32_t route, saveCode, publishCode;
    uint32_t want;
};

class MsgAckCases : public ::testing::TestWithParam<AckCase> {};

// Sent once, after the last part, with the most telling code.
TEST_P(MsgAckCases, SendsOnceAfterEveryPartWithTheFirstFailure)
{
    const AckCase& c = GetParam();
    std::vector<uint32_t> sent;
    auto ack = std::make_shared<CMsgAck>([&](uint32_t code) { sent.push_back(code); });
    if (c.save)
        ack->Expect(CMsgAck::Part_Save);
    if (c.publish)
        ack->Expect(CMsgAck::Part_Publish);
    ack->Finish(CMsgAck::Part_Route, c.route);
    if (c.save) {
        EXPECT_TRUE(sent.empty()) << "waits for the save";
        ack->Finish(CMsgAck::Part_Save, c.saveCode);
        ack->Finish(CMsgAck::Part_Save, 99);  // a second report counts nothing
    }
    if (c.publish) {
        EXPECT_TRUE(sent.empty()) << "waits for the publication";
        ack->Finish(CMsgAck::Part_Publish, c.publishCode);
    }
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(c.want, sent[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MsgAckCases,
    ::testing::Values(AckCase{"plain", false, false, 0, 0, 0, 0},
                      AckCase{"dropped", false, false, MsgAck_FlowDropped, 0, 0, MsgAck_FlowDropped},
                      AckCase{"saved", true, false, 0, 0, 0, 0},
                      AckCase{"saveFailed", true, false, 0, MsgAck_IdOfOther, 0, MsgAck_IdOfOther},
                      AckCase{"published", false, true, 0, 0, 0, 0},
                      AckCase{"notPublished", false, true, 0, 0, MsgAck_NotPublished, MsgAck_NotPublished},
                      AckCase{"bothFailPublishWins", true, true, 0, MsgAck_SaveFailed, MsgAck_QueueFull,
                              MsgAck_QueueFull},
                      AckCase{"saveFailsPublishOk", true, true, 0, MsgAck_NotStorable, 0, MsgAck_NotStorable}),
    [](const ::testing::TestParamInfo<AckCase>& i) { return std::string(i.param.name); });

TEST(MsgAck, CancelledSendsNothingAndPartsFromManyThreadsSendOnce)
{
    std::atomic<int> sends{0};
    auto refused = std::make_shared<CMsgAck>([&](uint32_t) { ++sends; });
    refused->Cancel();
    refused->Finish(CMsgAck::Part_Route, 0);
    EXPECT_EQ(0, sends.load());

    for (int round = 0; round < 200; ++round) {
        auto ack = std::make_shared<CMsgAck>([&](uint32_t) { ++sends; });
        ack->Expect(CMsgAck::Part_Save);
        ack->Expect(CMsgAck::Part_Publish);
        std::thread a([&] { ack->Finish(CMsgAck::Part_Save, 0); });
        std::thread b([&] { ack->Finish(CMsgAck::Part_Publish, 0); });
        ack->Finish(CMsgAck::Part_Route, 0);
        a.join();
        b.join();
    }
    EXPECT_EQ(200, sends.load());
}

TEST(MsgAckText, NewCodesHaveTheirTexts)
{
    EXPECT_STREQ("Message Id Of Another Sender!", MsgAckText(MsgAck_IdOfOther));
    EXPECT_STREQ("Message Content Cannot Be Saved!", MsgAckText(MsgAck_NotStorable));
    EXPECT_STREQ("Message Not Delivered Through Redis!", MsgAckText(MsgAck_NotPublished));
    EXPECT_STREQ("Message Queue Full!", MsgAckText(MsgAck_QueueFull));
}

TEST(ParkedSends, ASendGoesWhenReadyOrAtItsDeadline)
{
    event_base* base = CEvEngine::NewBase();
    ASSERT_NE(nullptr, base);
    {
        int64_t now = 1000;
        CParkedSends parked(base, [&] { return now; });
        ASSERT_EQ(0, parked.Init());
        bool ready = false;
        int sentA = 0, sentB = 0;
        parked.Park([&] { return ready; }, [&] { ++sentA; }, 500);
        parked.Park([] { return false; }, [&] { ++sentB; }, 800);
        parked.Poll();
        EXPECT_EQ(0, sentA);
        ready = true;
        parked.Poll();
        EXPECT_EQ(1, sentA);
        now += 799;
        parked.Poll();
        EXPECT_EQ(0, sentB) << "not yet at its deadline";
        now += 1;
        parked.Poll();
        parked.Poll();
        EXPECT_EQ(1, sentB);
        EXPECT_EQ(1, sentA);
        EXPECT_EQ(0u, parked.Count());
    }
    event_base_free(base);
}

TEST(RateGate, LetsAFixedNumberPerWindowAndCountsTheRest)
{
    int64_t now = 0;
    CRateGate gate(3, 1000, [&] { return now; });
    uint64_t dropped = 77;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gate.Pass(dropped));
        EXPECT_EQ(0u, dropped);
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(gate.Pass(dropped));
    now = 999;
    EXPECT_FALSE(gate.Pass(dropped));
    now = 1000;
    ASSERT_TRUE(gate.Pass(dropped));
    EXPECT_EQ(11u, dropped) << "the first line of the new window says how many went unlogged";
    EXPECT_TRUE(gate.Pass(dropped));
    EXPECT_EQ(0u, dropped);
    EXPECT_EQ("Protobuf: bad field (11 earlier lines not logged)", protolog::LineText("bad field", 11));
    EXPECT_EQ("Protobuf: bad field", protolog::LineText("bad field", 0));
}

}  // namespace
