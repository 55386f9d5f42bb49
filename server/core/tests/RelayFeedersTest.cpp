// The decider of one recipient's push-back, on its own clock: who is light,
// the share a crowd gets, who is cut, and its bounds.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/FakeConn.h"
#include "user/CRelayFeeders.h"

namespace {

using F = CRelayFeeders;

TEST(RelayFeeders, TheShareIsTheRoomDividedAmongTheSendersWithinItsBounds)
{
    struct Row {
        size_t feeders;
        int64_t share;
    };
    for (const Row& r : {Row{0, F::kMaxShareBytes}, Row{1, F::kMaxShareBytes}, Row{4, F::kMaxShareBytes},
                         Row{7, F::kRoomBytes / 7}, Row{64, F::kRoomBytes / 64}, Row{200, F::kMinShareBytes},
                         Row{100000, F::kMinShareBytes}}) {
        SCOPED_TRACE(r.feeders);
        EXPECT_EQ(r.share, F::Share(r.feeders));
    }
}

TEST(RelayFeeders, ACrowdCountsEverySenderAndEachRateIsItsOwn)
{
    F feeders;
    std::vector<FakeConnPtr> crowd;
    for (int k = 0; k < 150; ++k)
        crowd.push_back(std::make_shared<FakeConn>());
    F::Note last;
    for (int tick = 0; tick < 10; ++tick)
        for (auto& c : crowd)
            last = feeders.Count(c, 3200, 1000 + tick * 100);
    EXPECT_EQ(150u, last.Feeders);
    EXPECT_EQ(32000, last.Rate);
    EXPECT_TRUE(last.Light);
    // Each of them is over the share of a crowd that size: held together.
    EXPECT_GT(last.Rate, F::Share(last.Feeders));
}

TEST(RelayFeeders, ALightSenderStaysLightAfterAHoldAndAFlooderIsHeavyAtOnce)
{
    F feeders;
    auto light = std::make_shared<FakeConn>();
    auto flooder = std::make_shared<FakeConn>();
    int64_t now = 0;
    // 30 kB a second for 5 s, then held for 9 s, then what it sent
    // meanwhile read at once.
    for (; now < 5000; now += 100)
        feeders.Count(light, 3000, now);
    now = 14000;
    const F::Note released = feeders.Count(light, 9 * 30000, now);
    EXPECT_TRUE(released.Light);
    EXPECT_TRUE(feeders.IsLight(*light, now));
    // 1 MB within its first 100 ms.
    F::Note flood;
    for (int k = 0; k < 320; ++k)
        flood = feeders.Count(flooder, 3200, now);
    EXPECT_FALSE(flood.Light);
    EXPECT_FALSE(feeders.IsLight(*flooder, now));
    // A sender the recipient never heard from is light.
    FakeConn stranger;
    EXPECT_TRUE(feeders.IsLight(stranger, now));
}

TEST(RelayFeeders, TheLargestHeavySenderIsCutNeverALightOneNorOneGone)
{
    F feeders;
    auto light = std::make_shared<FakeConn>();
    auto big = std::make_shared<FakeConn>();
    auto bigger = std::make_shared<FakeConn>();
    for (int k = 0; k < 100; ++k) {
        feeders.Count(light, 600, 10 * k);
        feeders.Count(big, 3000, 10 * k);
        feeders.Count(bigger, 5000, 10 * k);
    }
    EXPECT_EQ(bigger, feeders.Largest(999));
    bigger.reset();  // gone
    EXPECT_EQ(big, feeders.Largest(999));
    big.reset();
    EXPECT_EQ(nullptr, feeders.Largest(999)) << "the light sender was picked";
}

TEST(RelayFeeders, RelayedMessagesLeaveRoomForTheServerAndLightSenders)
{
    const size_t limit = 1048576;
    EXPECT_EQ(limit - F::kServerRoomBytes, F::RelayCap(limit, true));
    EXPECT_EQ(limit - F::kServerRoomBytes - F::kLightRoomBytes, F::RelayCap(limit, false));
    EXPECT_LT(F::kHoldBytes, F::kHoldAllBytes);
    EXPECT_LE(F::kHoldAllBytes, F::RelayCap(limit, false));
    EXPECT_EQ(1000u, F::RelayCap(2000, false)) << "a bound smaller than the reserves";
}

TEST(RelayFeeders, SendersThatWentQuietOrAwayArePrunedAndTheTableIsBounded)
{
    F feeders;
    std::vector<FakeConnPtr> conns;
    for (size_t k = 0; k < F::kMaxFeeders + 500; ++k) {
        conns.push_back(std::make_shared<FakeConn>());
        feeders.Count(conns.back(), 100 + static_cast<int64_t>(k), 0);
    }
    EXPECT_LE(feeders.Size(), F::kMaxFeeders);
    // Sixteen quiet seconds later, one message prunes the rest.
    auto late = std::make_shared<FakeConn>();
    feeders.Count(late, 100, (F::kLightWindows + 1) * F::kWindowMs);
    EXPECT_EQ(1u, feeders.Size());
}

TEST(RelayFeeders, OneDropRecordAWindow)
{
    F feeders;
    EXPECT_TRUE(feeders.NoteDrop(0));
    EXPECT_FALSE(feeders.NoteDrop(500));
    EXPECT_TRUE(feeders.NoteDrop(1000));
}

}  // namespace
