// Routing keys, work-node kinds and the send rule of the work modules.
#include <gtest/gtest.h>

#include "node/SWKeyRoute.h"
#include "node/SWSendRule.h"
#include "work/SWNType.h"

namespace {

struct RouteCase {
    std::string key;
    uint32_t count;
    uint32_t index;
};

TEST(CoreKeyRoute, SignedByteSumModuloCount)
{
    const RouteCase cases[] = {
        {"u1", 8, 6},                  // 0x75 + 0x31 = 166
        {"1001", 8, 2},                // 0x31 0x30 0x30 0x31 = 194
        {"abc", 8, 6},                 // 294
        {"\xC3\xA9", 8, 4},            // -61 + -87 = -148 -> 4294967148
        {"\xC3\xA9", 3, 0},            // unsigned bytes (364) would give 1
        {"a", 1, 0},
        {std::string(1, '\x80'), 8, 0},  // -128 -> 4294967168
        {std::string(1, '\xFF'), 7, 4294967295u % 7},
    };
    for (const auto& c : cases) {
        uint32_t index = 99;
        EXPECT_EQ(0, SWKeyIndex(c.key, c.count, index)) << c.key;
        EXPECT_EQ(c.index, index) << "key of " << c.key.size() << " bytes, count " << c.count;
    }
}

TEST(CoreKeyRoute, EmptyKeyOrNoModulesRefused)
{
    uint32_t index = 7;
    EXPECT_EQ(-1, SWKeyIndex("", 8, index));
    EXPECT_EQ(-1, SWKeyIndex("u1", 0, index));
    EXPECT_EQ(7u, index);
}

TEST(CoreKeyRoute, SumWrapsAsUnsigned32)
{
    // 40 million bytes of 0xFF would be slow; the wrap shows with a few.
    EXPECT_EQ(static_cast<uint32_t>(-3), SWKeySum(std::string(3, '\xFF')));
    EXPECT_EQ(166u, SWKeySum("u1"));
}

TEST(CoreWorkNodeType, Names)
{
    const char* names[] = {"None",          "Net_GData",     "Net_UData",     "Net_BData",     "Net_Disconn",
                           "Group_UserIn",  "Group_UserOut", "Group_UConnIn", "Group_UConnOut"};
    for (uint32_t i = 0; i < 9; ++i) {
        std::string name;
        EXPECT_EQ(0, SWNTypeName(i, name));
        EXPECT_EQ(names[i], name);
    }
    std::string name;
    EXPECT_EQ(-1, SWNTypeName(9, name));
    EXPECT_EQ("UnKnown", name);
}

TEST(CoreSendRule, SentOnceWithTheIdentityOfThePacket)
{
    CNetPkgIdx idx;
    idx.Flag = 1;
    idx.Sequence = 77;
    idx.SendTime = 123456789;
    auto rule = MakeSendRule(idx);
    ASSERT_TRUE(rule);
    EXPECT_EQ(1, rule->Flag);
    EXPECT_EQ(77u, rule->Sequence);
    EXPECT_EQ(123456789u, rule->PacketTime);
    EXPECT_FALSE(rule->Retry);
    EXPECT_FALSE(rule->Ack);
    EXPECT_FALSE(rule->Sent);
    EXPECT_EQ(100u, rule->RetryIntervalMsec);
    EXPECT_EQ(0u, rule->RetryCount);
    EXPECT_EQ(5u, rule->RetryMax);
    EXPECT_EQ(0u, rule->AckTimeoutMsec);
    EXPECT_EQ(0u, rule->LastSendMsec);
}

}  // namespace
