// The user and group engines on their own: routing of nodes to modules,
// group delivery rules and the module lifecycle.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <mutex>
#include <thread>

#include "gengine/CSGEngine.h"
#include "node/SWKeyRoute.h"
#include "sig/PacketHeader.h"
#include "support/FakeConn.h"
#include "support/LogCapture.h"
#include "support/Nodes.h"
#include "uengine/CSUEngine.h"

namespace {

using namespace std::chrono_literals;

// Records the group engine's reports; sends straight on the connection.
class GroupCb : public CSGEngineCb {
public:
    void OnGroupGone(CSGEngine*, const std::string& g) override { Add("gone " + g); }
    void OnGroupExist(CSGEngine*, const std::string& g) override { Add("exist " + g); }
    int OnSendPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                     std::shared_ptr<CNetSendRule>&) override
    {
        return conn ? conn->SendData(pkg) : -1;
    }
    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mtx);
        events.push_back(e);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return events;
    }
    std::mutex mtx;
    std::vector<std::string> events;
};

// The send side of the connections' user module.
class DirectSender : public CSUConnCb {
public:
    int SendPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>&) override
    {
        return conn->SendData(pkg);
    }
};

struct CoreGroupEngine : ::testing::Test {
    CoreGroupEngine() : engine(&cb, 8, false) { engine.Init(); }

    // A member with one connection that holds the group with the given state.
    struct Member {
        CSUserPtr user;
        CSUConnPtr uconn;
        FakeConnPtr net;
    };
    Member Add(const std::string& userId, const std::string& groupId, uint64_t state = CSubState::kAll)
    {
        Member m;
        m.net = std::make_shared<FakeConn>();
        auto info = std::make_shared<CSUInfo>();
        info->UserId = userId;
        info->LoginId = "L-" + userId;
        m.uconn = std::make_shared<CSUConn>(info, m.net, &sender);
        m.user = std::make_shared<CSUser>(userId, CSUserConf());
        m.user->Conns.AddConn(m.uconn);
        if (!groupId.empty())
            m.uconn->Groups.AddGroup(std::make_shared<CSUGroup>(groupId, "", state));
        auto node = std::make_shared<CSWNode>(SWNType_Group_UserIn, userId);
        node->Data.UserId = userId;
        node->Data.GroupId = groupId;
        node->Data.User = m.user;
        m.user->Conns.GetGroupConns(groupId, node->Data.GroupConns);
        EXPECT_EQ(0, engine.PushNode(node));
        EXPECT_TRUE(node->Data.GroupConns.empty());
        return m;
    }
    CSWNodePtr Notice(ECmdType cmd, const std::string& userId, const std::string& groupId)
    {
        auto node = std::make_shared<CSWNode>(SWNType_Net_GData, userId);
        node->PkgIdx.Command = Cmd(cmd);
        node->Data.UserId = userId;
        node->Data.GroupId = groupId;
        // A header of that command is all the delivery needs.
        auto pkg = std::make_shared<CZDataBuf>(SIG_HEAD_LEN);
        PacketHeader h{};
        h.TotalLen = SIG_HEAD_LEN;
        h.Version = 1;
        h.Command = Cmd(cmd);
        PacketHeaderWrite(h, pkg->Data);
        pkg->Length = SIG_HEAD_LEN;
        node->Data.Packet = pkg;
        return node;
    }
    int Push(const CSWNodePtr& n)
    {
        CSWNodePtr node = n;
        return engine.PushNode(node);
    }
    // The member's departure from the group.
    int Leave(const std::string& userId, const std::string& groupId)
    {
        auto out = std::make_shared<CSWNode>(SWNType_Group_UserOut, userId);
        out->Data.UserId = userId;
        out->Data.GroupId = groupId;
        return Push(out);
    }
    // A further connection of userId holding the groups, announced to the
    // engine; its network side.
    FakeConnPtr NewConn(const std::string& userId, std::initializer_list<const char*> groups)
    {
        auto net = std::make_shared<FakeConn>();
        auto info = std::make_shared<CSUInfo>();
        info->UserId = userId;
        auto uconn = std::make_shared<CSUConn>(info, net, &sender);
        for (const char* g : groups)
            uconn->Groups.AddGroup(std::make_shared<CSUGroup>(g, "", CSubState::kAll));
        auto in = std::make_shared<CSWNode>(SWNType_Group_UConnIn, userId);
        in->Data.UserId = userId;
        in->Data.UConn = uconn;
        EXPECT_EQ(0, Push(in));
        return net;
    }

    GroupCb cb;
    DirectSender sender;
    CSGEngine engine;
};

TEST_F(CoreGroupEngine, ASmallGroupLivesWholeInTheModuleOfItsId)
{
    // "abc" sums to 294 (module 6), the two bytes C3 A9 to -148, read as
    // 4294967148 (module 4).
    const std::string latin(std::string("\xC3\xA9"));
    Add("u1", "abc");
    Add("u2", "abc");
    Add("u1", latin);
    EXPECT_TRUE(engine.GetMod(6)->GetGroups().HasGroup("abc"));
    EXPECT_TRUE(engine.GetMod(4)->GetGroups().HasGroup(latin));
    for (uint32_t i = 0; i < 8; ++i) {
        if (i != 6) {
            EXPECT_FALSE(engine.GetMod(i)->GetGroups().HasGroup("abc")) << i;
        }
        if (i != 4) {
            EXPECT_FALSE(engine.GetMod(i)->GetGroups().HasGroup(latin)) << i;
        }
    }
    CSGroupPtr abc;
    ASSERT_EQ(0, engine.GetMod(6)->GetGroups().GetGroup("abc", abc));
    EXPECT_EQ(2u, abc->Members.Count());
    EXPECT_TRUE(engine.HasGroup("abc"));

    auto empty = std::make_shared<CSWNode>(SWNType_Group_UserOut, "");
    empty->Data.GroupId = "abc";
    EXPECT_EQ(-1, Push(empty));
    auto noGroup = std::make_shared<CSWNode>(SWNType_Group_UserIn, "u3");
    noGroup->Data.UserId = "u3";
    EXPECT_EQ(-1, Push(noGroup));
    for (uint32_t type : {SWNType_Group_UConnIn, SWNType_Group_UConnOut})
        EXPECT_EQ(-1, Push(std::make_shared<CSWNode>(type, ""))) << type;
    CSGEngine none(&cb, 0, false);
    none.Init();
    CSWNodePtr n = std::make_shared<CSWNode>(SWNType_Group_UserIn, "abc");
    n->Data.GroupId = "g";
    EXPECT_EQ(-1, none.PushNode(n));
    CSWNodePtr c = std::make_shared<CSWNode>(SWNType_Group_UConnIn, "abc");
    EXPECT_EQ(-1, none.PushNode(c));
    // Group data is accepted where nobody holds the group.
    EXPECT_EQ(0, Push(Notice(ECmdType::GroupJoin_Nty, "x", "nowhere")));
}

TEST_F(CoreGroupEngine, GoneAndExistReports)
{
    Add("abc", "g");
    Add("abc", "g");  // every join reports, also for a group already held
    Leave("abc", "g");
    Leave("abc", "never-held");
    EXPECT_EQ(std::vector<std::string>({"exist g", "exist g", "gone g", "gone never-held"}), cb.Events());
    EXPECT_FALSE(engine.HasGroup("g"));
}

TEST_F(CoreGroupEngine, AUserInGroupsOfTwoModulesIsServedByBoth)
{
    // "abc" lives in module 6, "zz" (244) in module 4.
    Member m = Add("u", "abc");
    m.uconn->Groups.AddGroup(std::make_shared<CSUGroup>("zz", "", CSubState::kAll));
    auto join = std::make_shared<CSWNode>(SWNType_Group_UserIn, "u");
    join->Data.UserId = "u";
    join->Data.GroupId = "zz";
    join->Data.User = m.user;
    m.user->Conns.GetGroupConns("zz", join->Data.GroupConns);
    ASSERT_EQ(0, Push(join));
    Push(MessageNode(2, "x", "abc", "a"));
    Push(MessageNode(2, "x", "zz", "z"));
    EXPECT_EQ(2u, m.net->CountCmd(Cmd(ECmdType::Message)));

    // A second connection that holds both groups reaches both modules.
    FakeConnPtr second = NewConn("u", {"abc", "zz"});
    Push(MessageNode(2, "x", "abc", "a2"));
    Push(MessageNode(2, "x", "zz", "z2"));
    EXPECT_EQ(2u, second->CountCmd(Cmd(ECmdType::Message)));

    // Leaving one group keeps the other.
    Leave("u", "abc");
    EXPECT_FALSE(engine.HasGroup("abc"));
    EXPECT_TRUE(engine.HasGroup("zz"));
    Push(MessageNode(2, "x", "abc", "a3"));
    Push(MessageNode(2, "x", "zz", "z3"));
    EXPECT_EQ(5u, m.net->CountCmd(Cmd(ECmdType::Message)));

    // A lost connection is forgotten in every module.
    auto lost = std::make_shared<CSWNode>(SWNType_Group_UConnOut, "u");
    lost->Data.UserId = "u";
    lost->Data.ConnId = second->GetConnId();
    Push(lost);
    Push(MessageNode(2, "x", "zz", "z4"));
    EXPECT_EQ(3u, second->CountCmd(Cmd(ECmdType::Message)));
    EXPECT_EQ(6u, m.net->CountCmd(Cmd(ECmdType::Message)));
}

TEST_F(CoreGroupEngine, GroupDataIsMarkedWithTheModuleThatHoldsItsGroup)
{
    const uint64_t six = uint64_t{1} << 6;  // the module of "abc"
    auto leave = [&](const std::string& user) { Leave(user, "abc"); };
    auto marks = [&] {
        CSWNodePtr msg = MessageNode(2, "x", "abc", "m");
        Push(msg);
        return msg->ServingMods;
    };
    EXPECT_EQ(0u, marks());
    Add("u1", "abc");
    EXPECT_EQ(six, marks());
    Add("u2", "abc");
    Add("u1", "abc");  // a second join where the group is held changes nothing
    EXPECT_EQ(six, marks());
    leave("u1");
    EXPECT_EQ(six, marks());
    leave("u2");
    EXPECT_EQ(0u, marks());
    EXPECT_EQ(0u, engine.ServingMods("abc"));
}

TEST_F(CoreGroupEngine, ALargeGroupIsSpreadAndEveryMemberGetsEachMessageOnce)
{
    const uint32_t share = CSGEngine::kGroupShare;
    std::vector<Member> members;
    for (uint32_t i = 0; i < 2 * share + 3; ++i)
        members.push_back(Add("u" + std::to_string(i), "abc"));
    // From the home module on, one share each.
    auto served = [&](uint32_t mod) {
        CSGroupPtr g;
        return engine.GetMod(mod)->GetGroups().GetGroup("abc", g) == 0 ? g->Members.Count() : 0;
    };
    EXPECT_EQ(share, served(6));
    EXPECT_EQ(share, served(7));
    EXPECT_EQ(3u, served(0));
    EXPECT_EQ((uint64_t{1} << 6) | (uint64_t{1} << 7) | 1u, engine.ServingMods("abc"));

    Push(MessageNode(2, "x", "abc", "m"));
    for (const Member& m : members)
        EXPECT_EQ(1u, m.net->CountCmd(Cmd(ECmdType::Message))) << m.user->UserId;

    // A member of the second module leaves from there; a newcomer takes its
    // room.
    ASSERT_EQ(0, Leave("u20", "abc"));
    EXPECT_EQ(share - 1, served(7));
    members.push_back(Add("late", "abc"));
    EXPECT_EQ(share, served(7));
    EXPECT_EQ(3u, served(0));
    Push(MessageNode(2, "x", "abc", "m2"));
    EXPECT_EQ(1u, members[20].net->CountCmd(Cmd(ECmdType::Message)));
    EXPECT_EQ(1u, members.back().net->CountCmd(Cmd(ECmdType::Message)));
    EXPECT_EQ(2u, members[0].net->CountCmd(Cmd(ECmdType::Message)));
}

TEST_F(CoreGroupEngine, DeliveryRules)
{
    Member sender1 = Add("s", "g");
    Member on = Add("on", "g");
    Member off = Add("off", "g", 0);        // membership state 0
    Member notJoined = Add("nj", "other");  // member of another group only
    const uint16_t msg = Cmd(ECmdType::Message);

    Push(MessageNode(2, "s", "g", "no-self"));
    Push(MessageNode(2, "s", "g", "self", true));
    Push(MessageNode(1, "s", "g", "user-kind"));  // not a group message: nobody
    EXPECT_EQ(1u, sender1.net->CountCmd(msg));
    EXPECT_EQ(2u, on.net->CountCmd(msg));
    EXPECT_EQ(0u, off.net->CountCmd(msg));
    EXPECT_EQ(0u, notJoined.net->CountCmd(msg));

    // A notice skips the user it names.
    Push(Notice(ECmdType::GroupLeave_Nty, "on", "g"));
    Push(Notice(ECmdType::GroupJoin_Nty, "s", "g"));
    EXPECT_EQ(1u, on.net->CountCmd(Cmd(ECmdType::GroupJoin_Nty)));
    EXPECT_EQ(0u, on.net->CountCmd(Cmd(ECmdType::GroupLeave_Nty)));
    EXPECT_EQ(1u, sender1.net->CountCmd(Cmd(ECmdType::GroupLeave_Nty)));
    EXPECT_EQ(0u, sender1.net->CountCmd(Cmd(ECmdType::GroupJoin_Nty)));
}

TEST_F(CoreGroupEngine, ConnectionsComeAndGo)
{
    Member m = Add("abc", "g");
    FakeConnPtr second = NewConn("abc", {"g"});
    Push(MessageNode(2, "x", "g", "both"));
    EXPECT_EQ(1u, second->CountCmd(Cmd(ECmdType::Message)));
    EXPECT_EQ(1u, m.net->CountCmd(Cmd(ECmdType::Message)));
    auto out = std::make_shared<CSWNode>(SWNType_Group_UConnOut, "abc");
    out->Data.UserId = "abc";
    out->Data.ConnId = m.net->GetConnId();
    Push(out);
    Push(MessageNode(2, "x", "g", "second-only"));
    EXPECT_EQ(2u, second->CountCmd(Cmd(ECmdType::Message)));
    EXPECT_EQ(1u, m.net->CountCmd(Cmd(ECmdType::Message)));
}

// A member of groupId in a threaded engine, with one connection holding it.
struct ThreadedMember {
    CSUserPtr user;
    FakeConnPtr net;
};
ThreadedMember JoinThreaded(CSGEngine& engine, CSUConnCb* sender, const std::string& userId,
                            const std::string& groupId)
{
    ThreadedMember m;
    m.net = std::make_shared<FakeConn>();
    auto info = std::make_shared<CSUInfo>();
    info->UserId = userId;
    auto uconn = std::make_shared<CSUConn>(info, m.net, sender);
    uconn->Groups.AddGroup(std::make_shared<CSUGroup>(groupId, "", CSubState::kAll));
    m.user = std::make_shared<CSUser>(userId, CSUserConf());
    m.user->Conns.AddConn(uconn);
    auto node = std::make_shared<CSWNode>(SWNType_Group_UserIn, userId);
    node->Data.UserId = userId;
    node->Data.GroupId = groupId;
    node->Data.User = m.user;
    m.user->Conns.GetGroupConns(groupId, node->Data.GroupConns);
    EXPECT_EQ(0, engine.PushNode(node));
    return m;
}

TEST(CoreGroupEngineThreads, DataGoesToItsGroupsModuleAndStopLeavesItQueued)
{
    GroupCb cb;
    CSGEngine engine(&cb, 8, true);
    ASSERT_EQ(0, engine.Init());
    ASSERT_EQ(0, engine.Start());
    DirectSender sender;
    ThreadedMember m = JoinThreaded(engine, &sender, "u", "abc");  // module 6
    auto node = MessageNode(2, "x", "abc", "m");
    EXPECT_EQ(0, engine.PushNode(node));
    for (int i = 0; i < 200 && node.use_count() > 1; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(1, node.use_count());
    EXPECT_TRUE(m.net->WaitCmd(Cmd(ECmdType::Message), 1));
    engine.Stop();
    // After the stop a new node stays queued in the module of its group.
    auto late = MessageNode(2, "x", "abc", "late");
    EXPECT_EQ(0, engine.PushNode(late));
    for (auto& kv : engine.GetMods())
        EXPECT_EQ(kv.first == 6 ? 1u : 0u, kv.second->QueuedCount()) << kv.first;
    engine.Uninit();
    EXPECT_EQ(1, late.use_count());
    EXPECT_EQ(0u, engine.ServingMods("abc"));  // the placements went with the modules
}

TEST(CoreGroupEngineThreads, GroupDataWakesOnlyTheModuleHoldingTheGroup)
{
    GroupCb cb;
    DirectSender sender;
    CSGEngine engine(&cb, 8, true);
    ASSERT_EQ(0, engine.Init());
    ASSERT_EQ(0, engine.Start());
    ThreadedMember m = JoinThreaded(engine, &sender, "u", "abc");  // module 6
    for (int i = 0; i < 200 && !engine.GetMod(6)->GetGroups().HasGroup("abc"); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(engine.GetMod(6)->GetGroups().HasGroup("abc"));
    std::map<uint32_t, uint64_t> wakes;
    for (auto& kv : engine.GetMods())
        wakes[kv.first] = kv.second->WakeCount();

    constexpr size_t kMsgs = 30;
    std::vector<CSWNodePtr> sent;
    for (size_t i = 0; i < kMsgs; ++i) {
        sent.push_back(MessageNode(2, "x", "abc", "m" + std::to_string(i)));
        EXPECT_EQ(0, engine.PushNode(sent.back()));
        // Group data for nobody, and no group message at all.
        CSWNodePtr other = MessageNode(2, "x", "zz", "o");
        EXPECT_EQ(0, engine.PushNode(other));
        CSWNodePtr userKind = MessageNode(1, "x", "abc", "u");
        EXPECT_EQ(0, engine.PushNode(userKind));
    }
    ASSERT_TRUE(m.net->WaitCmd(Cmd(ECmdType::Message), kMsgs));
    for (auto& kv : engine.GetMods()) {
        if (kv.first != 6) {
            EXPECT_EQ(wakes[kv.first], kv.second->WakeCount()) << kv.first;
        }
        EXPECT_EQ(0u, kv.second->QueuedCount()) << kv.first;
    }
    for (int i = 0; i < 200 && sent.back().use_count() > 1; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(1, sent.back().use_count());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(kMsgs, m.net->CountCmd(Cmd(ECmdType::Message)));
    engine.Stop();
}

TEST(CoreGroupEngineThreads, DataRightAfterAQueuedArrivalReachesTheNewMember)
{
    // The member's arrival may still wait in its module's queue when the
    // group's first message comes: the message must not be left out.
    GroupCb cb;
    DirectSender sender;
    CSGEngine engine(&cb, 8, true);
    ASSERT_EQ(0, engine.Init());
    ASSERT_EQ(0, engine.Start());
    constexpr int kGroups = 200;
    std::vector<ThreadedMember> members;
    for (int i = 0; i < kGroups; ++i) {
        const std::string group = "g" + std::to_string(i);
        members.push_back(JoinThreaded(engine, &sender, "u" + std::to_string(i), group));
        CSWNodePtr msg = MessageNode(2, "x", group, "first");
        EXPECT_EQ(0, engine.PushNode(msg));
    }
    for (int i = 0; i < kGroups; ++i)
        EXPECT_TRUE(members[i].net->WaitCmd(Cmd(ECmdType::Message), 1)) << i;
    engine.Stop();
}

// ---- user engine ----

class UserCb : public CSUEngineCb {
public:
    void OnGroupUserOut(CSUEngine*, const std::string&, const std::string&, const CSUConnPtr&) override {}
    void OnGroupUserIn(CSUEngine*, const std::string&, CSUserPtr&) override {}
    void OnGroupUConnOut(CSUEngine*, const std::string&, uint64_t) override {}
    void OnGroupUConnIn(CSUEngine*, const std::string&, CSUConnPtr&) override {}
    void UnsubscribeUser(CSUEngine*, const std::string&) override {}
    void SubscribeUser(CSUEngine*, const std::string&) override {}
    int PublishUser(CSUEngine*, const std::string&, std::shared_ptr<CZDataBuf>&) override { return -1; }
    int PublishGroup(CSUEngine*, const std::string&, std::shared_ptr<CZDataBuf>&) override { return -1; }
    int PushUserData(CSUEngine*, const std::string&, CNetPkgIdx&, std::shared_ptr<CZDataBuf>&) override
    {
        return -1;
    }
    int PushGroupData(CSUEngine*, const std::string&, const std::string&, CNetPkgIdx&,
                      std::shared_ptr<CZDataBuf>&) override
    {
        return 0;
    }
    int SendPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>&) override
    {
        return conn->SendData(pkg);
    }
    void PushLoginStatus(CSUEngine*, CSWNodePtr&) override {}
    void PushLogoutStatus(CSUEngine*, CSWNodePtr&) override {}
    void DisconnectConn(CSUEngine*, std::shared_ptr<CNetConn>&) override {}
    void PushDisconnStatus(CSUEngine*, CSWNodePtr&) override {}
    void PushGroupJoinStatus(CSUEngine*, CSWNodePtr&) override {}
    void PushGroupLeaveStatus(CSUEngine*, CSWNodePtr&) override {}
};

TEST(CoreUserEngine, UsersLiveInTheModuleOfTheirKey)
{
    UserCb cb;
    CSUEngineConf conf;
    conf.BThread = false;
    CSUEngine engine(&cb, conf);
    engine.Init();
    const std::pair<std::string, uint32_t> cases[] = {{"u1", 6}, {"1001", 2}, {"abc", 6}, {"\xC3\xA9", 4}};
    for (const auto& c : cases) {
        auto conn = std::make_shared<FakeConn>();
        CSWNodePtr node = LoginNode(conn, c.first);
        ASSERT_EQ(0, engine.PushNode(node));
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(i == c.second, engine.GetMod(i)->GetUsers().HasUser(c.first)) << c.first << " " << i;
    }
    CSWNodePtr empty = LoginNode(std::make_shared<FakeConn>(), "");
    EXPECT_EQ(-1, engine.PushNode(empty));
}

TEST(CoreUserEngine, BroadcastsReachEveryModuleAndAreTraced)
{
    LogCapture cap("<DLTAG_PROCSWORK DLLV_INFO=\"1\"/>");
    UserCb cb;
    CSUEngineConf conf;
    conf.BThread = false;
    CSUEngine engine(&cb, conf);
    engine.Init();
    std::vector<FakeConnPtr> conns;
    for (int i = 0; i < 8; ++i) {
        // "a".."h" route to eight different modules.
        const std::string user(1, static_cast<char>('a' + i));
        conns.push_back(std::make_shared<FakeConn>());
        CSWNodePtr login = LoginNode(conns.back(), user);
        engine.PushNode(login);
    }
    CSWNodePtr bcast = MessageNode(3, "a", "", "all");
    ASSERT_EQ(0, engine.PushNode(bcast));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i == 0 ? 0u : 1u, conns[i]->CountCmd(Cmd(ECmdType::Message))) << i;
    EXPECT_EQ(1u, cap.WaitText("Broadcast Message!", 1).size());

    // No module at all: the broadcast is still accepted and traced.
    CSUEngineConf zero;
    zero.ModCount = 0;
    CSUEngine none(&cb, zero);
    none.Init();
    CSWNodePtr b2 = MessageNode(3, "a", "", "x");
    EXPECT_EQ(0, none.PushNode(b2));
    EXPECT_EQ(2u, cap.WaitText("Broadcast Message!", 2).size());
    CSWNodePtr u = LoginNode(std::make_shared<FakeConn>(), "u1");
    EXPECT_EQ(-1, none.PushNode(u));
}

TEST(CoreUserEngine, NodesAfterStopAreDroppedByUninit)
{
    UserCb cb;
    CSUEngine engine(&cb, CSUEngineConf());
    engine.Init();
    ASSERT_EQ(0, engine.Start());
    auto conn = std::make_shared<FakeConn>();
    engine.Stop();
    CSWNodePtr node = LoginNode(conn, "u1");
    ASSERT_EQ(0, engine.PushNode(node));
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(0u, conn->Packets().size());
    EXPECT_EQ(1u, engine.GetMod(6)->QueuedCount());
    engine.Uninit();
    EXPECT_EQ(1, node.use_count());
}

}  // namespace
