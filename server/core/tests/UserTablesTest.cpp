// Users, connections and memberships in memory, and their fan-outs.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/FakeConn.h"
#include "user/CSUserMgr.h"

namespace {

// The send interface of a user module: records every send.
class RecordingSender : public CSUConnCb {
public:
    struct Sent {
        uint64_t ConnId;      // from the identity handed over
        uint64_t NetConnId;   // of the network connection
        std::shared_ptr<CZDataBuf> Pkg;
    };
    int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>&) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        sent.push_back({idx.ConnId, conn ? conn->GetConnId() : 0, pkg});
        return Result;
    }
    std::vector<uint64_t> ConnIds()
    {
        std::lock_guard<std::mutex> lock(mtx);
        std::vector<uint64_t> out;
        for (const auto& s : sent)
            out.push_back(s.NetConnId);
        return out;
    }
    int Result = 0;
    std::mutex mtx;
    std::vector<Sent> sent;
};

// A connection whose id can be chosen (0 included).
class IdConn : public FakeConn {
public:
    explicit IdConn(uint64_t id) { m_connId = id; }
};

CSUInfoPtr Info(const std::string& user, const std::string& login)
{
    auto info = std::make_shared<CSUInfo>();
    info->UserId = user;
    info->LoginId = login;
    return info;
}

CSUGroupPtr Group(const std::string& id, const std::string& ext = std::string(), uint64_t state = CSubState::kAll)
{
    return std::make_shared<CSUGroup>(id, ext, state);
}

struct CoreUserTables : ::testing::Test {
    CSUConnPtr Conn(uint64_t id, const std::string& user, const std::string& login)
    {
        auto net = std::make_shared<IdConn>(id);
        nets.push_back(net);
        return std::make_shared<CSUConn>(Info(user, login), net, &sender);
    }
    std::shared_ptr<CZDataBuf> Pkg()
    {
        auto p = std::make_shared<CZDataBuf>(4);
        p->Length = 4;
        return p;
    }
    RecordingSender sender;
    CSUserMgr users;
    std::vector<std::shared_ptr<IdConn>> nets;
    CNetPkgIdx idx;
    std::shared_ptr<CNetSendRule> rule = std::make_shared<CNetSendRule>();
};

TEST_F(CoreUserTables, GroupSetAddKeepsStoredObjectAndCopiesValues)
{
    CSUGroupMgr set;
    EXPECT_EQ(-1, set.AddGroup(nullptr));
    EXPECT_EQ(-1, set.AddGroup(Group("")));
    auto first = Group("g", "a", 1);
    ASSERT_EQ(0, set.AddGroup(first));
    ASSERT_EQ(0, set.AddGroup(Group("g", "b", 0)));
    CSUGroupPtr stored;
    ASSERT_EQ(0, set.GetGroup("g", stored));
    EXPECT_EQ(first, stored);
    EXPECT_EQ("b", stored->GUExtInfo);
    uint64_t state = 9;
    EXPECT_EQ(0, set.GetSubState("g", state));
    EXPECT_EQ(0u, state);
    EXPECT_EQ(-1, set.GetSubState("x", state));
    EXPECT_EQ(0u, state);
}

TEST_F(CoreUserTables, ConnTableKeepsItsObjectForAnUsedId)
{
    CSUConnMgr table;
    CSUConnPtr a = Conn(5, "u", "L1");
    CSUConnPtr b = std::make_shared<CSUConn>(Info("u", "L2"), nets[0], &sender);  // same network connection
    ASSERT_EQ(0, table.AddConn(a));
    ASSERT_EQ(0, table.AddConn(b));
    EXPECT_EQ(nullptr, b);
    CSUConnPtr again = a;
    ASSERT_EQ(0, table.AddConn(again));
    EXPECT_EQ(a, again);
    CSUConnPtr out;
    ASSERT_EQ(0, table.GetConn(5, out));
    EXPECT_EQ("L1", out->LoginId());

    CSUConnPtr noInfo = std::make_shared<CSUConn>(nullptr, nets[0], &sender);
    CSUConnPtr noNet = std::make_shared<CSUConn>(Info("u", "L"), nullptr, &sender);
    EXPECT_EQ(-1, table.AddConn(noInfo));
    EXPECT_EQ(-1, table.AddConn(noNet));
}

TEST_F(CoreUserTables, ReconnectionUnderTheSameLoginInheritsGroupsAnotherLoginStartsEmpty)
{
    CSUConnPtr c1 = Conn(1, "u", "L1");
    ASSERT_EQ(0, users.AddUserConn("u", c1));
    ASSERT_EQ(0, users.AddConnGroup("u", 1, Group("g1")));
    CSUConnPtr same = Conn(2, "u", "L1");
    CSUConnPtr other = Conn(3, "u", "L2");
    ASSERT_EQ(0, users.AddUserConn("u", same));
    ASSERT_EQ(0, users.AddUserConn("u", other));
    EXPECT_TRUE(same->Groups.HasGroup("g1"));
    EXPECT_FALSE(other->Groups.HasGroup("g1"));
}

TEST_F(CoreUserTables, GroupConnsCopiesOnlyJoinedConnectionsAndLeavesTheTable)
{
    CSUConnPtr c1 = Conn(1, "u", "L1");
    CSUConnPtr c2 = Conn(2, "u", "L2");
    users.AddUserConn("u", c1);
    users.AddUserConn("u", c2);
    users.AddConnGroup("u", 2, Group("g"));
    CSUserPtr user;
    ASSERT_EQ(0, users.GetUser("u", user));
    CSUConnMap out;
    out[99] = c1;  // entries already there stay
    user->Conns.GetGroupConns("g", out);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(c2, out[2]);
    EXPECT_EQ(c1, out[99]);
    EXPECT_EQ(2u, user->Conns.Count());
}

TEST_F(CoreUserTables, GroupSendNeedsTheMembershipWithNonZeroState)
{
    CSUConnPtr on = Conn(1, "u", "L");
    CSUConnPtr off = Conn(2, "u", "L");
    CSUConnPtr none = Conn(3, "u", "L");
    on->Groups.AddGroup(Group("g", "", CSubState::kAll));
    off->Groups.AddGroup(Group("g", "", 0));
    auto pkg = Pkg();
    EXPECT_EQ(0, on->SendGroupPacket("g", idx, pkg, rule));
    EXPECT_EQ(0, off->SendGroupPacket("g", idx, pkg, rule));
    EXPECT_EQ(0, none->SendGroupPacket("g", idx, pkg, rule));
    EXPECT_EQ(std::vector<uint64_t>({1}), sender.ConnIds());
    // Any non-zero pattern lets the traffic through.
    off->Groups.AddGroup(Group("g", "", 4));
    off->SendGroupPacket("g", idx, pkg, rule);
    EXPECT_EQ(std::vector<uint64_t>({1, 2}), sender.ConnIds());
}

TEST_F(CoreUserTables, SendPathsByCallbackAndConnectionId)
{
    auto pkg = Pkg();
    // With a callback: the identity takes the connection's id.
    CSUConnPtr c = Conn(42, "u", "L");
    sender.Result = 7;
    idx.ConnId = 1;
    EXPECT_EQ(7, c->SendPacket(idx, pkg, rule));
    EXPECT_EQ(42u, idx.ConnId);
    // Id 0: nothing sent, 0, and the identity carries 0.
    CSUConnPtr zero = Conn(0, "u", "L");
    EXPECT_EQ(0, zero->SendPacket(idx, pkg, rule));
    EXPECT_EQ(0u, idx.ConnId);
    EXPECT_EQ(1u, sender.sent.size());
    // No network connection: -1.
    CSUConn bare(Info("u", "L"), nullptr, &sender);
    EXPECT_EQ(-1, bare.SendPacket(idx, pkg, rule));
    EXPECT_EQ(-1, bare.SendGroupPacket("g", idx, pkg, rule));
    // Without a callback: straight on the connection, its result, identity kept.
    auto net = std::make_shared<IdConn>(9);
    net->SendResult = 11;
    CSUConn direct(Info("u", "L"), net, nullptr);
    idx.ConnId = 5;
    EXPECT_EQ(11, direct.SendPacket(idx, pkg, rule));
    EXPECT_EQ(5u, idx.ConnId);
    ASSERT_EQ(1u, net->Packets().size());
    EXPECT_EQ(pkg, net->Packets()[0]);
}

TEST_F(CoreUserTables, RemovingConnectionsRebuildsGroupsAndDropsTheEmptyUser)
{
    CSUConnPtr c1 = Conn(1, "u", "L1");
    CSUConnPtr c2 = Conn(2, "u", "L2");
    users.AddUserConn("u", c1);
    users.AddUserConn("u", c2);
    users.AddConnGroup("u", 1, Group("a"));
    users.AddConnGroup("u", 2, Group("b"));
    CSUGroupMap groups;
    users.GetUserGroups("u", groups);
    EXPECT_EQ(2u, groups.size());

    // An id the user does not hold changes nothing but the rebuild.
    EXPECT_EQ(0, users.DelUserConn("u", 77));
    users.GetUserGroups("u", groups);
    EXPECT_EQ(2u, groups.size());

    EXPECT_EQ(0, users.DelUserConn("u", 1));
    users.GetUserGroups("u", groups);
    ASSERT_EQ(1u, groups.size());
    EXPECT_EQ("b", groups.begin()->first);
    EXPECT_TRUE(users.HasUser("u"));

    EXPECT_EQ(0, users.DelUserConn("u", 2));
    EXPECT_FALSE(users.HasUser("u"));
    EXPECT_EQ(-1, users.DelUserConn("u", 2));
}

TEST_F(CoreUserTables, RebuildTakesTheValuesOfTheLargerConnectionId)
{
    CSUConnPtr c1 = Conn(10, "u", "L1");
    CSUConnPtr c2 = Conn(20, "u", "L2");
    users.AddUserConn("u", c2);
    users.AddUserConn("u", c1);
    users.AddConnGroup("u", 20, Group("g", "from20"));
    users.AddConnGroup("u", 10, Group("g", "from10"));
    CSUserPtr user;
    users.GetUser("u", user);
    user->RebuildGroups();
    CSUGroupMap groups;
    users.GetUserGroups("u", groups);
    ASSERT_EQ(1u, groups.count("g"));
    EXPECT_EQ("from20", groups["g"]->GUExtInfo);
    // Fresh copies: changing the user's copy leaves the connection's alone.
    groups["g"]->GUExtInfo = "changed";
    CSUGroupPtr connGroup;
    c2->Groups.GetGroup("g", connGroup);
    EXPECT_EQ("from20", connGroup->GUExtInfo);
}

TEST_F(CoreUserTables, SendToAllSkipsExcludedUsersWithAllTheirConnections)
{
    CSUConnPtr a1 = Conn(1, "a", "La");
    users.AddUserConn("a", a1);
    CSUConnPtr a2 = Conn(2, "a", "La");
    CSUConnPtr b1 = Conn(3, "b", "Lb");
    CSUConnPtr c1 = Conn(4, "c", "Lc");
    users.AddUserConn("a", a2);
    users.AddUserConn("b", b1);
    users.AddUserConn("c", c1);
    auto pkg = Pkg();
    EXPECT_EQ(0, users.SendToAll(idx, pkg, rule, {}));
    EXPECT_EQ(std::vector<uint64_t>({1, 2, 3, 4}), sender.ConnIds());
    sender.sent.clear();
    EXPECT_EQ(0, users.SendToAll(idx, pkg, rule, {"a"}));
    EXPECT_EQ(std::vector<uint64_t>({3, 4}), sender.ConnIds());
    sender.sent.clear();
    // A failing send does not stop the fan-out.
    sender.Result = -1;
    EXPECT_EQ(0, users.SendToUser("a", idx, pkg, rule));
    EXPECT_EQ(std::vector<uint64_t>({1, 2}), sender.ConnIds());
    EXPECT_EQ(-1, users.SendToUser("nobody", idx, pkg, rule));
    EXPECT_EQ(-1, users.SendToConn("a", 3, idx, pkg, rule));
}

TEST_F(CoreUserTables, DisconnectOtherLogins)
{
    CSUConnPtr keep = Conn(1, "u", "L1");
    CSUConnPtr drop = Conn(2, "u", "L2");
    CSUConnPtr bare = std::make_shared<CSUConn>(nullptr, std::make_shared<IdConn>(3), &sender);
    CSUConnMgr table;
    table.AddConn(keep);
    table.AddConn(drop);
    table.DisconnectOtherLogins("L1");
    EXPECT_EQ(0, nets[0]->Disconnects());
    EXPECT_EQ(1, nets[1]->Disconnects());
    EXPECT_EQ(2u, table.Count());  // entries stay until the loss is handled
    table.DisconnectOtherLogins("");
    EXPECT_EQ(1, nets[0]->Disconnects());
    EXPECT_EQ(2, nets[1]->Disconnects());
}

TEST_F(CoreUserTables, MembershipAddedAndRemovedThroughTheUser)
{
    CSUConnPtr c1 = Conn(1, "u", "L1");
    CSUConnPtr c2 = Conn(2, "u", "L2");
    users.AddUserConn("u", c1);
    users.AddUserConn("u", c2);
    // For every connection.
    ASSERT_EQ(0, users.AddUserGroup("u", Group("g"), true));
    EXPECT_TRUE(c1->Groups.HasGroup("g"));
    EXPECT_TRUE(c2->Groups.HasGroup("g"));
    // The user's set only: a rebuild brings back what the connections hold.
    ASSERT_EQ(0, users.AddUserGroup("u", Group("only-user"), false));
    EXPECT_FALSE(c1->Groups.HasGroup("only-user"));
    ASSERT_EQ(0, users.DelUserGroup("u", "g", false));
    CSUGroupMap groups;
    users.GetUserGroups("u", groups);
    EXPECT_EQ(1u, groups.count("g"));
    EXPECT_EQ(0u, groups.count("only-user"));
    ASSERT_EQ(0, users.DelUserGroup("u", "g", true));
    users.GetUserGroups("u", groups);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(-1, users.AddConnGroup("u", 9, Group("x")));
    EXPECT_EQ(-1, users.DelConnGroup("u", 9, "x"));
    EXPECT_EQ(-1, users.AddUserGroup("nobody", Group("x"), true));
}

TEST_F(CoreUserTables, SharedGroupsFollowTheUser)
{
    auto user = std::make_shared<CSUser>("s", CSUserConf(true, true));
    ASSERT_EQ(0, users.AddUser(user));
    EXPECT_EQ(-1, users.AddUser(nullptr));
    CSUConnPtr c1 = Conn(1, "s", "L1");
    users.AddUserConn("s", c1);
    users.AddConnGroup("s", 1, Group("g"));
    CSUConnPtr c2 = Conn(2, "s", "L2");  // another login still gets the user's groups
    users.AddUserConn("s", c2);
    EXPECT_TRUE(c2->Groups.HasGroup("g"));
    users.AddConnGroup("s", 2, Group("h"));
    EXPECT_TRUE(c1->Groups.HasGroup("h"));
    users.DelUserGroup("s", "h", false);
    EXPECT_FALSE(c1->Groups.HasGroup("h"));
    EXPECT_FALSE(c2->Groups.HasGroup("h"));
}

TEST_F(CoreUserTables, AnyUserConnIsTheFirstById)
{
    CSUConnPtr c9 = Conn(9, "u", "L");
    CSUConnPtr c4 = Conn(4, "u", "L");
    users.AddUserConn("u", c9);
    users.AddUserConn("u", c4);
    CSUConnPtr out;
    ASSERT_EQ(0, users.GetAnyUserConn("u", out));
    EXPECT_EQ(c4, out);
    EXPECT_EQ(-1, users.GetAnyUserConn("x", out));
}

}  // namespace
