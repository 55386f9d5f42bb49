// Logins, logouts, lost connections, group membership and delivery through
// the work engine, with fake connections recording what reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <map>
#include <thread>

#include "config/CConfig.h"
#include "engine/CLoopPass.h"
#include "flow/CBGAttrMgr.h"
#include "gengine/CSGEngine.h"
#include "node/SWKeyRoute.h"
#include "support/FakeStore.h"
#include "support/LogCapture.h"
#include "support/WorkFixture.h"
#include "uengine/CSUEngine.h"

namespace {

using namespace std::chrono_literals;

const uint16_t kLoginRsp = Cmd(ECmdType::Login_Rsp);
const uint16_t kLoginNty = Cmd(ECmdType::Login_Nty);
const uint16_t kLogoutRsp = Cmd(ECmdType::Logout_Rsp);
const uint16_t kLogoutNty = Cmd(ECmdType::Logout_Nty);
const uint16_t kJoinRsp = Cmd(ECmdType::GroupJoin_Rsp);
const uint16_t kJoinNty = Cmd(ECmdType::GroupJoin_Nty);
const uint16_t kLeaveRsp = Cmd(ECmdType::GroupLeave_Rsp);
const uint16_t kLeaveNty = Cmd(ECmdType::GroupLeave_Nty);
const uint16_t kMessage = Cmd(ECmdType::Message);

// Ids that route to different user and group modules of 8.
uint32_t ModOf(const std::string& key)
{
    uint32_t i = 0;
    SWKeyIndex(key, 8, i);
    return i;
}

using CoreWorkEngine = WorkFixture;

TEST_F(CoreWorkEngine, LoginAnswersThenNotifiesEveryConnectionOfTheUser)
{
    auto a = NewConn();
    auto b = NewConn();
    auto login = LoginNode(a, "u1", 41);
    ASSERT_EQ(0, Push(login));
    ASSERT_TRUE(a->WaitCmd(kLoginNty, 1));
    // The answer first, echoing the request's identity, then the notice.
    ASSERT_EQ(std::vector<uint16_t>({kLoginRsp, kLoginNty}), a->Commands());
    auto rsp = LastLoginRsp(a);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(0u, rsp->Code);
    EXPECT_EQ("", rsp->EMsg);
    EXPECT_EQ("u1", rsp->UserId);
    EXPECT_EQ(0u, rsp->LoginId.rfind("U:u1|T:", 0)) << rsp->LoginId;
    const CNetPkgIdx head = PacketIdx(a->LastOf(kLoginRsp));
    EXPECT_EQ(41u, head.Sequence);
    EXPECT_EQ(login->PkgIdx.SendTime, head.SendTime);
    EXPECT_EQ(1, head.Flag);
    EXPECT_EQ(rsp->LoginId, a->GetLoginId());
    EXPECT_EQ("u1", a->GetUserId());
    auto nty = LastLoginNty(a);
    ASSERT_TRUE(nty);
    EXPECT_EQ(rsp->LoginId, nty->LoginId);
    EXPECT_EQ("name-u1", nty->UserName);
    EXPECT_EQ(3u, nty->DeviceType);

    const std::string second = Login(b, "u1");
    ASSERT_TRUE(a->WaitCmd(kLoginNty, 2));
    ASSERT_TRUE(b->WaitCmd(kLoginNty, 1));
    EXPECT_EQ(second, LastLoginNty(a)->LoginId);
    EXPECT_EQ(second, LastLoginNty(b)->LoginId);
    EXPECT_NE(rsp->LoginId, second);
    // Subscribed at every login; without a publisher nobody is closed.
    EXPECT_EQ(2u, cb.CountEvent("sub U:u1"));
    EXPECT_EQ(0, a->Disconnects());
    // Every packet goes out once.
    for (const auto& rule : cb.Rules()) {
        EXPECT_FALSE(rule.Retry);
        EXPECT_EQ(100u, rule.RetryIntervalMsec);
        EXPECT_EQ(5u, rule.RetryMax);
        EXPECT_EQ(0u, rule.RetryCount);
    }
}

TEST_F(CoreWorkEngine, LogoutAnswersNotifiesReasonOneAndCloses)
{
    auto a = NewConn();
    auto b = NewConn();
    const std::string loginA = Login(a, "u1");
    Login(b, "u1");
    ASSERT_EQ(0, Push(LogoutNode(a, "u1", "any-login-id")));
    ASSERT_TRUE(a->WaitCmd(kLogoutRsp, 1));
    auto rsp = LastLogoutRsp(a);
    EXPECT_EQ(0u, rsp->Code);
    EXPECT_EQ("u1", rsp->UserId);
    ASSERT_TRUE(b->WaitCmd(kLogoutNty, 1));
    auto nty = LastLogoutNty(b);
    EXPECT_EQ(1u, nty->OffReason);
    EXPECT_EQ(loginA, nty->LoginId);
    EXPECT_TRUE(cb.WaitEvent("close " + std::to_string(a->GetConnId()), 1));
    // The loss that follows the close finds nothing left to remove.
    Settle();
    EXPECT_EQ(1u, b->CountCmd(kLogoutNty));
    EXPECT_EQ(0u, a->CountCmd(kLogoutNty));
    EXPECT_EQ(0u, cb.CountEvent("unsub U:u1"));
}

TEST_F(CoreWorkEngine, LastLogoutUnsubscribesTheUser)
{
    auto a = NewConn();
    Login(a, "u1");
    Push(LogoutNode(a, "u1"));
    EXPECT_TRUE(cb.WaitEvent("unsub U:u1", 1));
}

TEST_F(CoreWorkEngine, LostConnectionSendsLeaveAndLogoutWithReasonThree)
{
    auto a = NewConn();
    auto b = NewConn();
    auto c = NewConn();
    const std::string loginA = Login(a, "u1");
    Login(b, "u1");
    Login(c, "u2");
    ASSERT_EQ(0u, Join(a, "u1", "room"));
    ASSERT_EQ(0u, Join(c, "u2", "room"));
    Settle();
    ASSERT_EQ(0, Push(DisconnNode(a)));
    ASSERT_TRUE(c->WaitCmd(kLeaveNty, 1));
    auto leave = LastLeaveNty(c);
    EXPECT_EQ("u1", leave->UserId);
    EXPECT_EQ("u1", leave->OperId);
    EXPECT_EQ("room", leave->GroupId);
    EXPECT_EQ(3u, leave->OffReason);
    EXPECT_EQ(loginA, leave->LoginId);
    EXPECT_EQ(1u, leave->GMemberCount);
    ASSERT_TRUE(b->WaitCmd(kLogoutNty, 1));
    EXPECT_EQ(3u, LastLogoutNty(b)->OffReason);
    EXPECT_EQ(loginA, LastLogoutNty(b)->LoginId);
    EXPECT_TRUE(b->WaitCmd(kLeaveNty, 1));
    // The lost connection itself gets nothing more.
    Settle();
    EXPECT_EQ(0u, a->CountCmd(kLogoutNty));
    EXPECT_EQ(0u, a->CountCmd(kLeaveNty));
    // u1 is no member now: a message of u2 reaches nobody of u1.
    Push(MessageNode(2, "u2", "room", "after"));
    Settle();
    EXPECT_TRUE(Messages(b).empty());
}

TEST_F(CoreWorkEngine, JoinAndLeaveAnswersAndNoticesReachTheRightConnections)
{
    auto a = NewConn();
    auto c = NewConn();
    auto other = NewConn();
    Login(a, "u1");
    Login(c, "u2");
    Login(other, "u3");
    ASSERT_EQ(0u, Join(a, "u1", "room"));
    ASSERT_TRUE(a->WaitCmd(kJoinNty, 1));  // the joiner hears of its own join
    EXPECT_EQ(1u, LastJoinNty(a)->GMemberCount);
    ASSERT_EQ(0u, Join(c, "u2", "room"));
    ASSERT_TRUE(a->WaitCmd(kJoinNty, 2));
    ASSERT_TRUE(c->WaitCmd(kJoinNty, 1));
    auto nty = LastJoinNty(a);
    EXPECT_EQ("u2", nty->UserId);
    EXPECT_EQ("u2", nty->OperId);
    EXPECT_EQ(2u, nty->GMemberCount);
    EXPECT_EQ("room", nty->GroupId);
    auto rsp = LastJoinRsp(c);
    EXPECT_EQ("u2", rsp->UserId);
    EXPECT_EQ("room", rsp->GroupId);

    ASSERT_EQ(0u, Leave(c, "u2", "room"));
    ASSERT_TRUE(a->WaitCmd(kLeaveNty, 1));
    ASSERT_TRUE(c->WaitCmd(kLeaveNty, 1));
    EXPECT_EQ(2u, LastLeaveNty(a)->OffReason);
    EXPECT_EQ(1u, LastLeaveNty(a)->GMemberCount);
    // A leave of a group the user does not have: Code 0, no notice.
    ASSERT_EQ(0u, Leave(c, "u2", "never"));
    Settle();
    EXPECT_EQ(1u, c->CountCmd(kLeaveNty));
    EXPECT_EQ(1u, a->CountCmd(kLeaveNty));
    EXPECT_TRUE(other->CountCmd(kJoinNty) == 0 && other->CountCmd(kLeaveNty) == 0);
    // A join without a group id is refused.
    auto bad = JoinNode(a, "u1", "");
    Push(bad);
    ASSERT_TRUE(a->WaitCmd(kJoinRsp, 2));
    EXPECT_EQ(8u, LastJoinRsp(a)->Code);
    EXPECT_EQ("Process Packet Failed!", LastJoinRsp(a)->EMsg);
    EXPECT_TRUE(cb.WaitEvent("sub G:room", 1));
}

TEST_F(CoreWorkEngine, JoinNoticeStopsAboveTheThreshold)
{
    std::vector<FakeConnPtr> conns;
    for (int i = 0; i < 101; ++i) {
        conns.push_back(NewConn());
        Login(conns.back(), "m" + std::to_string(i));
    }
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(0u, Join(conns[i], "m" + std::to_string(i), "big"));
    Settle();
    // 100 members: every join was announced; the first member heard all.
    EXPECT_EQ(100u, conns[0]->CountCmd(kJoinNty));
    EXPECT_EQ(100u, LastJoinNty(conns[0])->GMemberCount);
    CBGAttrPtr attr;
    ASSERT_EQ(0, CBGAttrMgr::Instance()->FindAttr("big", attr));
    EXPECT_FALSE(attr->IsPushActive());
    EXPECT_FALSE(attr->IsCheckActive());

    // The 101st join: answered, announced to nobody, flow control on.
    ASSERT_EQ(0u, Join(conns[100], "m100", "big"));
    Settle();
    EXPECT_EQ(0u, conns[100]->CountCmd(kJoinNty));
    EXPECT_EQ(100u, conns[0]->CountCmd(kJoinNty));
    EXPECT_TRUE(attr->IsPushActive());
    EXPECT_TRUE(attr->IsCheckActive());
    EXPECT_EQ(101u, attr->GetUserCount());

    // Back to 100: the leave is announced and flow control stops.
    ASSERT_EQ(0u, Leave(conns[100], "m100", "big"));
    ASSERT_TRUE(conns[0]->WaitCmd(kLeaveNty, 1));
    EXPECT_EQ(100u, LastLeaveNty(conns[0])->GMemberCount);
    EXPECT_FALSE(attr->IsPushActive());
    EXPECT_FALSE(attr->IsCheckActive());
}

TEST_F(CoreWorkEngine, MemberWithItsJoinAnswerGetsEveryLaterGroupMessage)
{
    auto host = NewConn();
    Login(host, "host");
    ASSERT_EQ(0u, Join(host, "host", "class"));
    std::vector<FakeConnPtr> joiners;
    for (int i = 0; i < 40; ++i) {
        auto conn = NewConn();
        joiners.push_back(conn);
        const std::string user = "s" + std::to_string(i);
        Login(conn, user);
        // As soon as the answer is there, another member sends.
        ASSERT_EQ(0u, Join(conn, user, "class"));
        ASSERT_EQ(0, Push(MessageNode(2, "host", "class", "msg" + std::to_string(i))));
    }
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(joiners[i]->WaitCmd(kMessage, static_cast<size_t>(40 - i))) << i;
        const auto got = Messages(joiners[i]);
        // Joiner i gets msg i and every later one, in order.
        std::vector<std::string> want;
        for (int k = i; k < 40; ++k)
            want.push_back("msg" + std::to_string(k));
        EXPECT_EQ(want, got) << "joiner " << i;
    }
    Settle();
    EXPECT_TRUE(Messages(host).empty());  // BSendSelf off
}

TEST_F(CoreWorkEngine, GroupMessagesANetworkThreadGathersReachEveryMemberInOrder)
{
    // As a network loop hands them over: each pass carries two messages of
    // the host with a login of a newcomer (a node that is not gathered)
    // between them, and each pass starts only once the previous joiner has
    // its answer.
    auto host = NewConn();
    Login(host, "host");
    ASSERT_EQ(0u, Join(host, "host", "class"));
    constexpr int kJoiners = 30;
    std::vector<FakeConnPtr> joiners;
    std::vector<FakeConnPtr> newcomers;
    for (int i = 0; i < kJoiners; ++i) {
        auto conn = NewConn();
        joiners.push_back(conn);
        const std::string user = "s" + std::to_string(i);
        Login(conn, user);
        ASSERT_EQ(0u, Join(conn, user, "class"));
        newcomers.push_back(NewConn());
        std::thread intake([&, i] {
            CLoopPass::MarkIntake();
            CLoopPass::Scope pass;
            EXPECT_EQ(0, Push(MessageNode(2, "host", "class", "m" + std::to_string(i) + "a")));
            EXPECT_EQ(0, Push(LoginNode(newcomers.back(), "n" + std::to_string(i))));
            EXPECT_EQ(0, Push(MessageNode(2, "host", "class", "m" + std::to_string(i) + "b")));
        });
        intake.join();
    }
    for (int i = 0; i < kJoiners; ++i) {
        const size_t want = static_cast<size_t>(2 * (kJoiners - i));
        ASSERT_TRUE(joiners[i]->WaitCmd(kMessage, want)) << i;
        std::vector<std::string> expected;
        for (int k = i; k < kJoiners; ++k) {
            expected.push_back("m" + std::to_string(k) + "a");
            expected.push_back("m" + std::to_string(k) + "b");
        }
        EXPECT_EQ(expected, Messages(joiners[i])) << "joiner " << i;
        ASSERT_TRUE(newcomers[i]->WaitCmd(kLoginRsp, 1)) << i;
    }
    Settle();
    EXPECT_TRUE(Messages(host).empty());
}

TEST_F(CoreWorkEngine, AMemberThatLeavesWhileAMessageWaitsInItsGroupModuleGetsItOnce)
{
    // The group module serving the group is held still, so that a message
    // handed to it waits in its queue while the member leaves (and maybe
    // comes back) through its user module. The member was there over the
    // message's whole hand-over: it gets the message exactly once. What is
    // handed over after its last leave does not reach it.
    struct Case {
        const char* name;
        // What the member does while the first message waits: 'L' leave,
        // 'J' join again.
        const char* moves;
        bool inAtEnd;
    };
    const Case cases[] = {
        {"leaves", "L", false},
        {"leaves and comes back", "LJ", true},
        {"leaves, comes back and leaves again", "LJL", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string group = "held" + std::to_string(round);
        const std::string mover = "mover" + std::to_string(round);
        const std::string stayer = "stayer" + std::to_string(round);
        ++round;
        auto m = NewConn();
        auto st = NewConn();
        Login(m, mover);
        Login(st, stayer);
        ASSERT_EQ(0u, Join(m, mover, group));
        ASSERT_EQ(0u, Join(st, stayer, group));
        Settle();
        // A small group lives whole in the module of its id.
        CSGEModPtr mod = engine->GetGroupEngine()->GetMod(ModOf(group));
        ASSERT_TRUE(mod);
        mod->Stop();
        ASSERT_EQ(0, Push(MessageNode(2, "sender", group, "before")));
        for (const char* move = c.moves; *move; ++move) {
            if (*move == 'L')
                ASSERT_EQ(0u, Leave(m, mover, group));
            else
                ASSERT_EQ(0u, Join(m, mover, group));
        }
        ASSERT_EQ(0, Push(MessageNode(2, "sender", group, "after")));
        ASSERT_EQ(0, mod->Start());
        ASSERT_TRUE(st->WaitCmd(kMessage, 2));
        Settle();
        const std::vector<std::string> both{"before", "after"};
        EXPECT_EQ(both, Messages(st));
        const std::vector<std::string> want =
            c.inAtEnd ? both : std::vector<std::string>{"before"};
        EXPECT_EQ(want, Messages(m));
    }
}

TEST_F(CoreWorkEngine, MembersLeavingAndJoiningWhileMessagesFlowGetEachMessageOfTheirStayOnce)
{
    // Movers leave and join again and again while another thread hands
    // messages over, in a group large enough to be spread over several
    // group modules. A message whose hand-over began after a mover's join
    // was answered and ended before its leave was asked reaches it exactly
    // once; no message reaches anyone twice.
    constexpr int kStayers = 20;
    constexpr int kMovers = 4;
    constexpr int kMsgs = 3000;
    std::vector<FakeConnPtr> stayers;
    for (int i = 0; i < kStayers; ++i) {
        stayers.push_back(NewConn());
        Login(stayers.back(), "fs" + std::to_string(i));
        ASSERT_EQ(0u, Join(stayers.back(), "fs" + std::to_string(i), "flow"));
    }
    std::vector<FakeConnPtr> movers;
    for (int i = 0; i < kMovers; ++i) {
        movers.push_back(NewConn());
        Login(movers.back(), "fm" + std::to_string(i));
        ASSERT_EQ(0u, Join(movers.back(), "fm" + std::to_string(i), "flow"));
    }
    std::atomic<int> started{0};
    std::atomic<int> done{0};
    std::atomic<bool> sending{true};
    // Per mover: the messages it was there for, [from, to).
    std::vector<std::vector<std::pair<int, int>>> stays(kMovers);
    std::vector<std::atomic<size_t>> rounds(kMovers);
    std::vector<std::thread> threads;
    for (int k = 0; k < kMovers; ++k) {
        threads.emplace_back([&, k] {
            const std::string user = "fm" + std::to_string(k);
            int from = 0;  // joined before anything was sent
            while (sending.load()) {
                const int to = done.load();
                if (Leave(movers[k], user, "flow") != 0)
                    return;
                stays[k].emplace_back(from, to);
                ++rounds[k];
                if (Join(movers[k], user, "flow") != 0)
                    return;
                from = started.load();
                // Stays for a few messages (varying), or until the end.
                const int stay = 1 + (k * 7 + static_cast<int>(rounds[k].load()) * 3) % 25;
                while (sending.load() && done.load() < from + stay)
                    std::this_thread::yield();
            }
        });
    }
    // At least kMsgs, and on until every mover has come back a few times.
    auto fewestRounds = [&] {
        size_t fewest = SIZE_MAX;
        for (const auto& r : rounds)
            fewest = std::min(fewest, r.load());
        return fewest;
    };
    int sent = 0;
    for (; sent < kMsgs || (fewestRounds() < 20 && sent < 50 * kMsgs); ++sent) {
        started.store(sent + 1);
        ASSERT_EQ(0, Push(MessageNode(2, "speaker", "flow", std::to_string(sent))));
        done.store(sent + 1);
        std::this_thread::yield();
    }
    sending = false;
    for (auto& t : threads)
        t.join();
    EXPECT_GE(fewestRounds(), 20u) << "the movers hardly moved while the messages went";
    // The modules may still work through a backlog when the sender is done
    // (the sender outruns them on a quiet machine, above all under TSan).
    for (const auto& c : stayers)
        ASSERT_TRUE(c->WaitCmd(kMessage, static_cast<size_t>(sent), 30000))
            << "sent " << sent << ", a stayer got " << Messages(c).size();
    Settle();
    for (const auto& c : stayers)
        EXPECT_EQ(static_cast<size_t>(sent), Messages(c).size());
    size_t checked = 0;
    for (int k = 0; k < kMovers; ++k) {
        std::map<int, int> got;
        for (const auto& m : Messages(movers[k]))
            ++got[std::stoi(m)];
        for (const auto& kv : got)
            EXPECT_EQ(1, kv.second) << "mover " << k << " got " << kv.first << " twice";
        for (const auto& stay : stays[k]) {
            for (int i = stay.first; i < stay.second; ++i, ++checked)
                EXPECT_EQ(1u, got.count(i)) << "mover " << k << " missed " << i << " of its stay [" << stay.first
                                            << ", " << stay.second << ")";
        }
    }
    EXPECT_GT(checked, 0u) << "no stay of a mover covered a message";
}

TEST_F(CoreWorkEngine, TwoGroupsOfOneUserOnTwoConnectionsBothKeepTraffic)
{
    auto a = NewConn();
    auto b = NewConn();
    auto sender = NewConn();
    Login(a, "u1");
    Login(b, "u1");
    Login(sender, "s");
    Join(a, "u1", "g1");
    Join(b, "u1", "g2");  // the second join must not cut g1's connection off
    Join(sender, "s", "g1");
    Join(sender, "s", "g2");
    Settle();
    Push(MessageNode(2, "s", "g1", "to-g1"));
    Push(MessageNode(2, "s", "g2", "to-g2"));
    ASSERT_TRUE(a->WaitCmd(kMessage, 1));
    ASSERT_TRUE(b->WaitCmd(kMessage, 1));
    Settle();
    EXPECT_EQ(std::vector<std::string>({"to-g1"}), Messages(a));
    EXPECT_EQ(std::vector<std::string>({"to-g2"}), Messages(b));
}

TEST_F(CoreWorkEngine, ConnectionActsOnlyForItsOwnUser)
{
    auto a = NewConn();
    auto c = NewConn();
    Login(a, "u1");
    Login(c, "u2");
    ASSERT_EQ(0u, Join(c, "u2", "room"));
    Settle();

    // Login as another user on a bound connection: refused, the binding stays.
    ASSERT_EQ(0, Push(LoginNode(a, "intruder")));
    ASSERT_TRUE(a->WaitCmd(kLoginRsp, 2));
    EXPECT_EQ(8u, LastLoginRsp(a)->Code);
    EXPECT_EQ("u1", a->GetUserId());
    Settle();
    EXPECT_EQ(0u, cb.CountEvent("sub U:intruder"));
    EXPECT_EQ(0u, c->CountCmd(kLogoutNty));

    // Join and leave for another user: refused on the requesting connection.
    ASSERT_EQ(0, Push(JoinNode(a, "u2", "other-room", 0, "u1")));
    ASSERT_TRUE(a->WaitCmd(kJoinRsp, 1));
    EXPECT_EQ(8u, LastJoinRsp(a)->Code);
    ASSERT_EQ(0, Push(LeaveNode(a, "u2", "room", "u1")));
    ASSERT_TRUE(a->WaitCmd(kLeaveRsp, 1));
    EXPECT_EQ(8u, LastLeaveRsp(a)->Code);
    Settle();
    EXPECT_EQ(0u, c->CountCmd(kLeaveNty));
    EXPECT_EQ(1u, c->CountCmd(kJoinNty));  // its own join only
    // u2 is still in its room.
    auto s = NewConn();
    Login(s, "s");
    Join(s, "s", "room");
    Push(MessageNode(2, "s", "room", "still-there"));
    ASSERT_TRUE(c->WaitCmd(kMessage, 1));

    // A connection not logged in gets refused too.
    auto fresh = NewConn();
    Push(JoinNode(fresh, "u2", "room"));
    ASSERT_TRUE(fresh->WaitCmd(kJoinRsp, 1));
    EXPECT_EQ(8u, LastJoinRsp(fresh)->Code);
}

TEST_F(CoreWorkEngine, MessagesToOneUserAndToEverybody)
{
    std::vector<FakeConnPtr> conns;
    const std::vector<std::string> users = {"u1", "1001", "abc", "zz", "k9", "q"};
    for (const auto& u : users) {
        conns.push_back(NewConn());
        Login(conns.back(), u);
    }
    Settle();
    for (auto& c : conns)
        c->Clear();
    ASSERT_EQ(0, Push(MessageNode(1, "u1", "abc", "private")));
    ASSERT_EQ(0, Push(MessageNode(3, "u1", "", "to-all")));
    ASSERT_EQ(0, Push(MessageNode(3, "zz", "", "to-all-self", true)));
    Settle();
    for (size_t i = 0; i < users.size(); ++i) {
        std::vector<std::string> want;
        if (users[i] == "abc")
            want.push_back("private");
        if (users[i] != "u1")
            want.push_back("to-all");
        want.push_back("to-all-self");
        auto got = Messages(conns[i]);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, got) << users[i];
    }
    // A message for a user nobody logged in as goes nowhere.
    EXPECT_EQ(0, Push(MessageNode(1, "u1", "ghost", "lost")));
}

TEST_F(CoreWorkEngine, PushRoutesByKind)
{
    auto none = std::make_shared<CSWNode>(SWNType_None, "u1");
    auto userIn = std::make_shared<CSWNode>(SWNType_Group_UserIn, "u1");
    EXPECT_EQ(-1, Push(none));
    EXPECT_EQ(-1, Push(userIn));
    EXPECT_EQ(-1, Push(LoginNode(NewConn(), "")));  // empty key
    EXPECT_EQ(0, Push(LoginNode(NewConn(), "u1")));
    // Group data is accepted even when no module holds the group.
    EXPECT_EQ(0, Push(MessageNode(2, "x", "nobody-here", "m")));
    // A broadcast with an empty key still reaches the modules.
    EXPECT_EQ(0, Push(MessageNode(3, "x", "", "b")));
}

TEST_F(CoreWorkEngine, GroupMembersSpreadOverModulesAllReceive)
{
    // Users whose ids route to different group modules.
    std::vector<std::string> users;
    std::set<uint32_t> mods;
    for (int i = 0; users.size() < 8 && i < 200; ++i) {
        const std::string u = "p" + std::to_string(i);
        if (mods.insert(ModOf(u)).second)
            users.push_back(u);
    }
    ASSERT_EQ(8u, users.size());
    std::vector<FakeConnPtr> conns;
    for (const auto& u : users) {
        conns.push_back(NewConn());
        Login(conns.back(), u);
        Join(conns.back(), u, "wide");
    }
    Settle();
    Push(MessageNode(2, users[0], "wide", "hello"));
    for (size_t i = 1; i < conns.size(); ++i)
        ASSERT_TRUE(conns[i]->WaitCmd(kMessage, 1)) << users[i];
    Settle();
    EXPECT_TRUE(Messages(conns[0]).empty());
    for (size_t i = 1; i < conns.size(); ++i)
        EXPECT_EQ(1u, Messages(conns[i]).size());
}

TEST_F(CoreWorkEngine, RoleSetAnswers)
{
    auto a = NewConn();
    Login(a, "u1");
    Join(a, "u1", "g");
    auto req = std::make_shared<CSigGURoleSetReq>();
    req->OperId = "op";
    req->UserId = "u1";
    req->GroupId = "g";
    req->RoleLevel = 4;
    CNetPkgIdx idx;
    std::shared_ptr<CNetConn> conn = a;
    EXPECT_EQ(0, engine->SetGUserRole(idx, conn, req));
    req->UserId = "stranger";
    EXPECT_EQ(0, engine->SetGUserRole(idx, conn, req));
    req->GroupId = "no-group";
    EXPECT_EQ(0, engine->SetGUserRole(idx, conn, req));
    auto rsps = cb.RoleRsps();
    ASSERT_EQ(3u, rsps.size());
    EXPECT_EQ(0u, rsps[0]->Code);
    EXPECT_EQ("", rsps[0]->EMsg);
    EXPECT_EQ(4u, rsps[0]->RoleLevel);
    EXPECT_EQ("op", rsps[0]->OperId);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(2u, rsps[i]->Code);
        EXPECT_EQ("Do not exist!", rsps[i]->EMsg);
    }
    EXPECT_EQ("no-group", rsps[2]->GroupId);
    EXPECT_EQ("stranger", rsps[2]->UserId);
}

TEST_F(CoreWorkEngine, LoginNoticeFromRedisClosesOtherLoginsOnly)
{
    cb.PublishResult = 0;  // a publisher: notices go out, nothing local
    auto a = NewConn();
    auto b = NewConn();
    Login(a, "u1");
    const std::string loginB = Login(b, "u1");
    Settle();
    EXPECT_EQ(0u, a->CountCmd(kLoginNty));
    // The notice of b's login comes back from the channel.
    auto nty = std::make_shared<CSigLoginNty>();
    nty->UserId = "u1";
    nty->LoginId = loginB;
    CNetPkgIdx idx;
    std::shared_ptr<CZDataBuf> pkg;
    ASSERT_EQ(0, CSigPkg::GetInstance()->BuildLoginNty(idx, nty, pkg));
    auto node = std::make_shared<CSWNode>(SWNType_Net_UData, "u1");
    node->PkgIdx = idx;
    node->Data.LoginNty = nty;
    node->Data.Packet = pkg;
    ASSERT_EQ(0, Push(node));
    ASSERT_TRUE(b->WaitCmd(kLoginNty, 1));
    // The module may still be between the notice and the close when the
    // queues are empty (slow under ThreadSanitizer): wait for the close.
    for (int i = 0; i < 300 && a->Disconnects() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Settle();
    EXPECT_EQ(1, a->Disconnects());
    EXPECT_EQ(0, b->Disconnects());
}

// ---- with a store ----

struct CoreWorkEngineStore : WorkFixture {
    bool DeferStart() const override { return true; }
};

TEST_F(CoreWorkEngineStore, StatusRowsFollowLoginsJoinsAndLosses)
{
    store = std::make_shared<FakeStore>();
    StartEngine();
    auto a = NewConn();
    const std::string login = Login(a, "u1");
    Join(a, "u1", "g");
    Settle();
    EXPECT_EQ(1u, store->LoginRows()["u1"].count(login));
    EXPECT_EQ(1u, store->JoinRows().count(std::make_tuple(std::string("u1"), login, std::string("g"))));
    Leave(a, "u1", "g");
    Settle();
    EXPECT_TRUE(store->JoinRows().empty());
    // A logout naming another login id still removes the row of this login.
    Push(LogoutNode(a, "u1", "not-the-login-id"));
    ASSERT_TRUE(a->WaitCmd(kLogoutRsp, 1));
    Settle();
    EXPECT_TRUE(store->LoginRows().empty());
}

TEST_F(CoreWorkEngineStore, ReLoginOnTheSameConnectionReplacesTheRecord)
{
    store = std::make_shared<FakeStore>();
    StartEngine();
    cb.PublishResult = 0;
    auto a = NewConn();
    const std::string first = Login(a, "u1");
    Push(LoginNode(a, "u1", 7, first));  // repeats the current login id
    ASSERT_TRUE(a->WaitCmd(kLoginRsp, 2));
    const std::string second = LastLoginRsp(a)->LoginId;
    EXPECT_EQ(0u, LastLoginRsp(a)->Code);
    EXPECT_NE(first, second);
    EXPECT_EQ(second, a->GetLoginId());
    Settle();
    const auto rows = store->LoginRows();
    ASSERT_EQ(1u, rows.count("u1"));
    EXPECT_EQ(std::set<std::string>({second}), rows.at("u1"));
    // The notice of the new login closes nothing on its own connection.
    auto nty = std::make_shared<CSigLoginNty>();
    nty->UserId = "u1";
    nty->LoginId = second;
    CNetPkgIdx idx;
    std::shared_ptr<CZDataBuf> pkg;
    CSigPkg::GetInstance()->BuildLoginNty(idx, nty, pkg);
    auto node = std::make_shared<CSWNode>(SWNType_Net_UData, "u1");
    node->PkgIdx = idx;
    node->Data.LoginNty = nty;
    node->Data.Packet = pkg;
    Push(node);
    ASSERT_TRUE(a->WaitCmd(kLoginNty, 1));
    Settle();
    EXPECT_EQ(0, a->Disconnects());
}

TEST_F(CoreWorkEngineStore, LoginRacingACloseLeavesNothingBehind)
{
    store = std::make_shared<FakeStore>();
    StartEngine();
    for (int round = 0; round < 20; ++round) {
        auto a = NewConn();
        const std::string user = "r" + std::to_string(round);
        // The engine's thread sees the close before the worker binds: the
        // lost connection carries no user id yet.
        auto lost = DisconnNode(a);
        ASSERT_TRUE(lost->Key.empty());
        ASSERT_EQ(0, Push(LoginNode(a, user)));
        ASSERT_EQ(0, Push(JoinNode(a, user, "race")));
        ASSERT_EQ(0, Push(lost));
    }
    Settle();
    EXPECT_TRUE(store->LoginRows().empty());
    EXPECT_TRUE(store->JoinRows().empty());
    for (auto& kv : engine->GetUserEngine()->GetMods())
        EXPECT_TRUE(kv.second->GetUsers().Empty()) << kv.first;
    for (auto& kv : engine->GetGroupEngine()->GetMods())
        EXPECT_FALSE(kv.second->GetGroups().HasGroup("race")) << kv.first;
    CBGAttrPtr attr;
    EXPECT_EQ(-1, CBGAttrMgr::Instance()->FindAttr("race", attr));
}

TEST_F(CoreWorkEngineStore, StoreCountDecidesTheThresholdWhenOtherServersShareTheGroups)
{
    conf.UserConf.SharedGroups = true;
    store = std::make_shared<FakeStore>();
    store->FixedCount = 150;  // members on other servers count too
    StartEngine();
    auto a = NewConn();
    auto b = NewConn();
    Login(a, "u1");
    Login(b, "u2");
    Join(a, "u1", "g");
    Join(b, "u2", "g");
    Settle();
    EXPECT_EQ(0u, a->CountCmd(kJoinNty));
    CBGAttrPtr attr;
    ASSERT_EQ(0, CBGAttrMgr::Instance()->FindAttr("g", attr));
    EXPECT_EQ(150u, attr->GetUserCount());
    EXPECT_TRUE(attr->IsCheckActive());
}

// A server alone with its groups counts a group's members in memory: the
// notices carry the same counts as the store would give, and no join or
// departure asks the store for them.
TEST_F(CoreWorkEngineStore, AServerAloneWithItsGroupsCountsThemWithoutTheStore)
{
    store = std::make_shared<FakeStore>();
    StartEngine();
    auto a = NewConn();
    auto b = NewConn();
    auto c = NewConn();
    Login(a, "u1");
    Login(b, "u2");
    Login(c, "u3");
    Join(a, "u1", "g");
    Join(b, "u2", "g");
    Join(c, "u3", "g");
    ASSERT_TRUE(a->WaitCmd(kJoinNty, 3));
    EXPECT_EQ(3u, LastJoinNty(a)->GMemberCount);
    // A second connection of a member is no second member.
    auto a2 = NewConn();
    Login(a2, "u1");
    Join(a2, "u1", "g");
    ASSERT_TRUE(b->WaitCmd(kJoinNty, 3));
    EXPECT_EQ(3u, LastJoinNty(b)->GMemberCount);
    const size_t leaves = a->CountCmd(kLeaveNty);
    Push(DisconnNode(c));
    ASSERT_TRUE(a->WaitCmd(kLeaveNty, leaves + 1));
    EXPECT_EQ(2u, LastLeaveNty(a)->GMemberCount);
    Settle();
    EXPECT_EQ(0, store->CountQueries.load());
    // The rows are still written: the member lists read them.
    EXPECT_EQ(3u, store->JoinRows().size());
}

TEST_F(CoreWorkEngineStore, AStoreThatDoesNotOpenFailsTheEngine)
{
    // Users routed to a module without its store could never log in: the
    // engine refuses to start instead of running with holes.
    store = std::make_shared<FakeStore>();
    store->InitResult = -1;
    CConfig::GetInstance()->EnableDBEngine = true;
    std::shared_ptr<FakeStore> s = store;
    conf.UserConf.StoreMaker = [s]() -> CSUStorePtr { return s; };
    engine.reset(new CSWEngine(loop.Base(), &cb, conf));
    cb.SetEngine(engine.get());
    LogCapture cap("<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/>");
    EXPECT_EQ(-1, engine->Init());
    EXPECT_TRUE(engine->GetUserEngine()->GetMods().empty());
    EXPECT_EQ(1u, cap.WaitText("SUEMod Store Init Failed!(0)", 1).size());

    // A store that stops opening half-way fails the same way.
    CSUEngineConf uc;
    uc.ModCount = 4;
    int made = 0;
    uc.StoreMaker = [&made]() -> CSUStorePtr {
        auto st = std::make_shared<FakeStore>();
        st->InitResult = ++made == 3 ? -1 : 0;
        return st;
    };
    CSUEngine users(nullptr, uc);
    EXPECT_EQ(-1, users.Init());
    EXPECT_EQ(2u, users.GetMods().size());
    EXPECT_EQ(1u, cap.WaitText("SUEMod Store Init Failed!(2)", 1).size());
    users.Uninit();
}

TEST_F(CoreWorkEngineStore, StatusNodesGoToTheServerWhenSwitchedOn)
{
    conf.UserConf.BStatusNode = true;
    store = std::make_shared<FakeStore>();
    StartEngine();
    auto a = NewConn();
    auto b = NewConn();
    Login(a, "u1");
    Login(b, "u1");
    Join(a, "u1", "g");
    Leave(a, "u1", "g");
    Push(LogoutNode(a, "u1"));
    Push(DisconnNode(b));
    EXPECT_TRUE(cb.WaitEvent("status disconn", 1));
    Settle();
    EXPECT_EQ(2u, cb.CountEvent("status login"));
    EXPECT_EQ(1u, cb.CountEvent("status join"));
    EXPECT_EQ(1u, cb.CountEvent("status leave"));
    EXPECT_EQ(1u, cb.CountEvent("status logout"));
    EXPECT_TRUE(store->LoginRows().empty());  // the module's own store is not written
}

}  // namespace
