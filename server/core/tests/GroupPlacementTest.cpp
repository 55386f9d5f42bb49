// Which group module serves which member of a group: small groups stay
// whole in their home module, large ones fill one module after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gengine/CSGPlacement.h"

namespace {

// "abc" sums to 294: home module 2 of 4.
constexpr uint32_t kMods = 4;
constexpr uint32_t kShare = 2;

uint32_t JoinAt(CSGPlacement& p, const std::string& group, const std::string& user)
{
    uint32_t index = 99;
    uint64_t seq = 0;
    bool added = false;
    EXPECT_EQ(0, p.Join(group, user, index, seq, added)) << user;
    EXPECT_TRUE(added) << user;
    return index;
}

std::vector<uint32_t> Mods(const CSGPlacement& p, const std::string& group)
{
    std::vector<uint32_t> out{42};
    p.Modules(group, out);
    return out;
}

TEST(GroupPlacement, FillsFromTheHomeModuleShareByShareThenTheLeastServed)
{
    CSGPlacement p(kMods, kShare);
    const struct {
        const char* user;
        uint32_t index;
    } joins[] = {
        {"a", 2}, {"b", 2},  // home first
        {"c", 3}, {"d", 3},  // then on, wrapping round
        {"e", 0}, {"f", 0}, {"g", 1}, {"h", 1},
        {"i", 2},            // every module full: the least served from home
        {"j", 3},
    };
    for (const auto& j : joins)
        EXPECT_EQ(j.index, JoinAt(p, "abc", j.user)) << j.user;
    EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 3}), Mods(p, "abc"));
    // Another group has its own home and counts.
    EXPECT_EQ(0u, JoinAt(p, "x", "a"));  // 'x' is 120
    EXPECT_EQ(std::vector<uint32_t>({0}), Mods(p, "x"));
}

TEST(GroupPlacement, AMemberStaysWhereItWasPlacedUntilItLeaves)
{
    CSGPlacement p(kMods, kShare);
    for (const char* u : {"a", "b", "c"})
        JoinAt(p, "abc", u);  // 2, 2, 3
    uint32_t index = 99;
    uint64_t seq = 0;
    bool added = true;
    ASSERT_EQ(0, p.Join("abc", "c", index, seq, added));
    EXPECT_EQ(3u, index);
    EXPECT_FALSE(added);

    ASSERT_EQ(0, p.Leave("abc", "b", index));
    EXPECT_EQ(2u, index);
    // The room it left is the first from home again.
    EXPECT_EQ(2u, JoinAt(p, "abc", "d"));
    // Someone never placed leaves through the home module.
    index = 99;
    ASSERT_EQ(0, p.Leave("abc", "nobody", index));
    EXPECT_EQ(2u, index);
    ASSERT_EQ(0, p.Leave("unknown", "a", index));
    EXPECT_EQ(0u, index);  // "unknown" sums to 784

    for (const char* u : {"a", "c", "d"})
        ASSERT_EQ(0, p.Leave("abc", u, index)) << u;
    EXPECT_TRUE(Mods(p, "abc").empty());
}

TEST(GroupPlacement, EveryNewPlacementIsNumberedAfterAllEarlierOnes)
{
    CSGPlacement p(kMods, kShare);
    uint64_t routed = 99;
    std::vector<uint32_t> mods;
    p.Modules("abc", mods, &routed);
    EXPECT_EQ(0u, routed);

    struct Step {
        const char* group;
        const char* user;
        bool leaveFirst;   // the member leaves, then comes back
        bool added;
        uint64_t seq;
        uint64_t latest;   // what a message routed next is numbered
    };
    const Step steps[] = {
        {"abc", "a", false, true, 1, 1},
        {"abc", "b", false, true, 2, 2},
        {"x", "a", false, true, 3, 3},     // numbers are counted over every group
        {"abc", "a", false, false, 1, 3},  // still placed: keeps its number
        {"abc", "a", true, true, 4, 4},    // placed anew
        {"abc", "b", false, false, 2, 4},
    };
    for (const Step& st : steps) {
        uint32_t index = 0;
        if (st.leaveFirst) {
            ASSERT_EQ(0, p.Leave(st.group, st.user, index));
        }
        uint64_t seq = 0;
        bool added = !st.added;
        ASSERT_EQ(0, p.Join(st.group, st.user, index, seq, added)) << st.user;
        EXPECT_EQ(st.added, added) << st.group << " " << st.user;
        EXPECT_EQ(st.seq, seq) << st.group << " " << st.user;
        p.Modules("abc", mods, &routed);
        EXPECT_EQ(st.latest, routed) << st.group << " " << st.user;
    }
    p.Modules("nogroup", mods, &routed);
    EXPECT_TRUE(mods.empty());
    EXPECT_EQ(4u, routed);  // the latest number whatever the group
}

TEST(GroupPlacement, UnjoinTakesBackOnlyThatMember)
{
    CSGPlacement p(kMods, kShare);
    JoinAt(p, "abc", "a");
    JoinAt(p, "abc", "b");
    p.Unjoin("abc", "b");
    p.Unjoin("abc", "never");
    p.Unjoin("nogroup", "a");
    EXPECT_EQ(2u, JoinAt(p, "abc", "c"));  // b's room is free again
    EXPECT_EQ(3u, JoinAt(p, "abc", "d"));
    p.Unjoin("abc", "a");
    p.Unjoin("abc", "c");
    EXPECT_EQ(std::vector<uint32_t>({3}), Mods(p, "abc"));
}

TEST(GroupPlacement, RefusesAnEmptyGroupOrNoModules)
{
    CSGPlacement none(0, kShare);
    CSGPlacement p(kMods, kShare);
    uint32_t index = 0;
    uint64_t seq = 0;
    bool added = true;
    EXPECT_EQ(-1, none.Join("abc", "a", index, seq, added));
    EXPECT_FALSE(added);
    EXPECT_EQ(-1, none.Leave("abc", "a", index));
    EXPECT_EQ(-1, p.Join("", "a", index, seq, added));
    EXPECT_EQ(-1, p.Leave("", "a", index));
    EXPECT_TRUE(Mods(none, "abc").empty());
    EXPECT_TRUE(Mods(p, "").empty());
}

}  // namespace
