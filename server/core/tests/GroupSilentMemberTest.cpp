// A group fan-out passes over members whose connections have closed, and
// leaves a member with nothing but closed connections out of later
// fan-outs until it changes: when a large group leaves at once, each leave
// notice would otherwise go to every member still listed. The fake
// connections record every send asked of them, closed or not, so a send
// that reached a closed one shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gengine/CSGroupMgr.h"
#include "node/SWSendRule.h"
#include "support/GroupMember.h"

namespace {

const char* kGroup = "g";

struct Fanout : ::testing::Test {
    void SetUp() override
    {
        for (const char* id : {"a", "b", "c"}) {
            members.emplace_back(std::make_unique<GroupMember>(&sender, id, std::vector<std::string>{kGroup}));
            Add(*members.back());
        }
    }
    void Add(GroupMember& m)
    {
        for (auto& kv : m.user->Conns.Snapshot())
            m.user->GroupConns.AddConn(kv);
        groups.AddUser(kGroup, m.user, 0);
    }
    CSGroupPtr Group()
    {
        CSGroupPtr g;
        groups.GetGroup(kGroup, g);
        return g;
    }
    // One group packet to the group; the packet sent.
    std::shared_ptr<CZDataBuf> Send(const std::string* excluded = nullptr)
    {
        auto pkg = std::make_shared<CZDataBuf>();
        pkg->Data = new uint8_t[24]();
        pkg->Length = 24;
        CNetPkgIdx idx;
        std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
        groups.SendToGroup(kGroup, idx, pkg, rule, excluded);
        return pkg;
    }
    static size_t Got(const FakeConnPtr& net, const std::shared_ptr<CZDataBuf>& pkg)
    {
        size_t n = 0;
        for (const auto& p : net->Packets())
            n += p == pkg ? 1 : 0;
        return n;
    }
    static void Close(const FakeConnPtr& net) { net->SetConnState(ENConnState_Disconnected); }
    // A further connection of userId on net, holding the group.
    CSUConnPtr ConnOf(const std::string& userId, const FakeConnPtr& net)
    {
        auto info = std::make_shared<CSUInfo>();
        info->UserId = userId;
        auto uconn = std::make_shared<CSUConn>(info, net, &sender);
        uconn->Groups.AddGroup(std::make_shared<CSUGroup>(kGroup, "", CSubState::kAll));
        return uconn;
    }

    DirectSender sender;
    CSGroupMgr groups;
    std::vector<std::unique_ptr<GroupMember>> members;
};

TEST_F(Fanout, AClosedMemberIsNotSentToAndLeavesTheAudience)
{
    GroupMember& b = *members[1];
    Close(b.net);
    const auto first = Send();
    EXPECT_EQ(1u, Got(members[0]->net, first));
    EXPECT_EQ(0u, b.net->Packets().size()) << "no send asked of a closed connection";
    EXPECT_EQ(1u, Got(members[2]->net, first));
    EXPECT_TRUE(Group()->IsSilent("b"));
    EXPECT_FALSE(Group()->IsSilent("a"));

    const auto second = Send();
    EXPECT_EQ(1u, Got(members[0]->net, second));
    EXPECT_EQ(1u, Got(members[2]->net, second));
    EXPECT_EQ(0u, b.net->Packets().size());
    EXPECT_TRUE(Group()->Members.HasUser("b")) << "still a member until its departure is served";
}

TEST_F(Fanout, AnExcludedClosedMemberIsNotMarked)
{
    // The excluded member is not looked at: the one a notice is about.
    Close(members[1]->net);
    const std::string b = "b";
    Send(&b);
    EXPECT_FALSE(Group()->IsSilent("b"));
}

TEST_F(Fanout, AMemberWithOneOpenConnectionStaysInTheAudience)
{
    GroupMember& b = *members[1];
    auto second = std::make_shared<FakeConn>();
    CSUConnPtr added = ConnOf("b", second);
    ASSERT_EQ(0, Group()->AddUserConn("b", added));
    Close(b.net);
    const auto pkg = Send();
    EXPECT_EQ(1u, Got(second, pkg));
    EXPECT_EQ(0u, b.net->Packets().size());
    EXPECT_FALSE(Group()->IsSilent("b"));
}

// How a silent member comes back: each of these is a node its group module
// serves, and the member is reached again at the next fan-out.
enum class Back { NewConnection, JoinsAgain, LeavesAndJoins };

class SilentComesBack : public Fanout, public ::testing::WithParamInterface<Back> {
};

TEST_P(SilentComesBack, ReachedAgain)
{
    GroupMember& b = *members[1];
    Close(b.net);
    Send();
    ASSERT_TRUE(Group()->IsSilent("b"));

    auto fresh = std::make_shared<FakeConn>();
    CSUConnPtr added = ConnOf("b", fresh);
    switch (GetParam()) {
    case Back::NewConnection:
        ASSERT_EQ(0, Group()->AddUserConn("b", added));
        break;
    case Back::JoinsAgain:
        // A join installs the connection, then adds the member again.
        b.user->GroupConns.AddConn(added);
        groups.AddUser(kGroup, b.user, 0);
        break;
    case Back::LeavesAndJoins:
        groups.DelUser(kGroup, "b");
        b.user->GroupConns.AddConn(added);
        groups.AddUser(kGroup, b.user, 0);
        break;
    }
    EXPECT_FALSE(Group()->IsSilent("b"));
    const auto pkg = Send();
    EXPECT_EQ(1u, Got(fresh, pkg));
    EXPECT_EQ(1u, Got(members[0]->net, pkg));
}

INSTANTIATE_TEST_SUITE_P(Ways, SilentComesBack,
                         ::testing::Values(Back::NewConnection, Back::JoinsAgain, Back::LeavesAndJoins));

TEST_F(Fanout, AKcpConnectionIsNeverJudgedClosedHere)
{
    // A KCP connection keeps no open state outside its send path (its base
    // state never says connected): it is always handed the packet.
    auto kcp = std::make_shared<FakeConn>(ENetProto_KCP);
    Close(kcp);
    GroupMember d(&sender, "d", {kGroup}, kcp);
    Add(d);
    const auto first = Send();
    const auto second = Send();
    EXPECT_EQ(1u, Got(kcp, first));
    EXPECT_EQ(1u, Got(kcp, second));
    EXPECT_FALSE(Group()->IsSilent("d"));
}

TEST_F(Fanout, AStormOfDeparturesStillReachesTheOneWhoStays)
{
    // Every member but "a" closes; each departure's notice goes out before
    // the member's own departure is served, as in a crowd that leaves at
    // once. "a" gets every notice; the closed ones are asked for none.
    std::vector<std::unique_ptr<GroupMember>> crowd;
    for (int i = 0; i < 200; ++i) {
        crowd.emplace_back(std::make_unique<GroupMember>(&sender, "m" + std::to_string(1000 + i),
                                                         std::vector<std::string>{kGroup}));
        Add(*crowd.back());
    }
    for (auto& m : crowd)
        Close(m->net);
    size_t toA = 0;
    for (auto& m : crowd) {
        const std::string who = m->user->UserId;
        const auto notice = Send(&who);
        toA += Got(members[0]->net, notice);
        groups.DelUser(kGroup, who);
    }
    EXPECT_EQ(crowd.size(), toA);
    for (auto& m : crowd)
        EXPECT_EQ(0u, m->net->Packets().size()) << m->user->UserId;
    EXPECT_EQ(3u, Group()->Members.Count());
}

}  // namespace
