// Logins, user, group and broadcast messages, the sender check and logout
// against the real server, over each transport.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "SigPackets.h"
#include "base/ZTime.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"
#include "sig/ECmdType.h"

using namespace sigtest;

namespace {

constexpr uint16_t kLoginRsp = 0x8001, kLoginNty = 0x0002, kLogoutRsp = 0x8003, kJoinRsp = 0x8005,
                   kJoinNty = 0x0006, kLeaveRsp = 0x8007, kMessage = 0x2000, kAck = 0xA000;

// How often each message id reached a client: until `want` ids have come
// (each within 5 s of the one before), then whatever more comes within a
// moment.
std::map<std::string, int> MessageIds(SigTestClient* c, int want)
{
    std::map<std::string, int> got;
    while (static_cast<int>(got.size()) < want) {
        auto m = NextMessage(c, 5000);
        if (!m)
            break;
        ++got[m->MsgId];
    }
    while (auto m = NextMessage(c, 300))
        ++got[m->MsgId];
    return got;
}

class SignallingRouting : public ::testing::TestWithParam<SigTransport> {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.Stdout(); }
    void TearDown() override
    {
        clients.clear();
        EXPECT_EQ(0, server.Stop());
    }

    // A connected client logged in as user; its login id in loginId.
    SigTestClient* User(const std::string& user, std::string* loginId = nullptr)
    {
        std::string pkt;
        auto c = LoggedIn(GetParam(), Port(), user, ++seq, pkt);
        std::shared_ptr<CSigLoginRsp> rsp;
        EXPECT_TRUE(Body(pkt, &CSigPkg::ParseLoginRsp, rsp));
        if (rsp) {
            EXPECT_EQ(0u, rsp->Code);
            EXPECT_EQ(user, rsp->UserId);
            EXPECT_EQ(0u, rsp->LoginId.rfind("U:" + user + "|T:", 0)) << rsp->LoginId;
            if (loginId)
                *loginId = rsp->LoginId;
        }
        EXPECT_TRUE(c->WaitCmd(kLoginNty, pkt)) << user;  // its own login notice
        clients.push_back(std::move(c));
        return clients.back().get();
    }

    void JoinGroup(SigTestClient* c, const std::string& user, const std::string& group)
    {
        ASSERT_TRUE(c->Send(Join(user, user, group, ++seq)));
        std::string pkt;
        ASSERT_TRUE(c->WaitCmd(kJoinRsp, pkt));
        std::shared_ptr<CSigGroupJoinRsp> rsp;
        ASSERT_TRUE(Body(pkt, &CSigPkg::ParseGroupJoinRsp, rsp));
        EXPECT_EQ(0u, rsp->Code);
    }

    // Users prefix0 .. prefix(n-1), each logged in and in the group.
    std::vector<SigTestClient*> Members(const std::string& prefix, int n, const std::string& group)
    {
        std::vector<SigTestClient*> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(User(prefix + std::to_string(i)));
            JoinGroup(out.back(), prefix + std::to_string(i), group);
        }
        return out;
    }

    // The next join notice a client receives: who joined, and the count.
    std::pair<std::string, uint32_t> NextJoinNty(SigTestClient* c)
    {
        std::string pkt;
        if (!c->WaitCmd(kJoinNty, pkt))
            return {"<none>", 0};
        std::shared_ptr<CSigGroupJoinNty> n;
        if (!Body(pkt, &CSigPkg::ParseGroupJoinNty, n))
            return {"<bad>", 0};
        return {n->UserId, n->GMemberCount};
    }

    uint16_t Port() const { return server.PortFor(static_cast<int>(GetParam())); }

    SignallingProcess server;
    std::vector<std::unique_ptr<SigTestClient>> clients;
    uint32_t seq = 100;
};

TEST_P(SignallingRouting, UserMessageArrivesIntactAndItsAckEchoesFlagAndSequence)
{
    SigTestClient* a = User("alice");
    SigTestClient* b = User("bob");
    // Every byte value, a NUL in the middle, and a size near the limit.
    std::string content;
    for (int i = 0; i < 256; ++i)
        content.push_back(static_cast<char>(i));
    content += std::string(3000, '\0') + "end";
    MsgSpec m = Spec("alice", "bob", content, "m-1");
    m.binary = true;
    m.seq = 4242;
    m.flag = 1;
    const uint64_t sentAt = GetTimeMs();
    ASSERT_TRUE(a->Send(Message(m)));

    auto got = NextMessage(b);
    ASSERT_TRUE(got);
    EXPECT_EQ(content, got->Content);
    EXPECT_EQ("alice", got->SenderId);
    EXPECT_EQ("bob", got->RecverId);
    EXPECT_EQ("m-1", got->MsgId);
    EXPECT_EQ(1u, got->MsgType);

    std::string pkt;
    ASSERT_TRUE(a->WaitCmd(kAck, pkt));
    const PacketHeader h = Head(pkt);
    EXPECT_EQ(4242u, h.Sequence);
    EXPECT_EQ(1, h.Flag);
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMessageAck, ack));
    EXPECT_EQ(0u, ack->Code);
    EXPECT_EQ("", ack->EMsg);
    EXPECT_EQ("alice", ack->SenderId);
    EXPECT_EQ("bob", ack->RecverId);
    EXPECT_EQ("m-1", ack->MsgId);
    EXPECT_EQ(1u, ack->MsgType);
    EXPECT_EQ(1000u, ack->SrvType);
    // The server's receive time (our decoder stamps the delivered copy with
    // our own clock, so only the acknowledgement shows the server's).
    EXPECT_GE(ack->TimeCreat, sentAt);
    EXPECT_LE(ack->TimeCreat, GetTimeMs());
    // Exactly once.
    EXPECT_FALSE(b->Sees(kMessage, 300));
    EXPECT_FALSE(a->Sees(kAck, 100));
}

TEST_P(SignallingRouting, GroupNoticesAndGroupMessagesReachTheMembersOnly)
{
    SigTestClient* a = User("a1");
    SigTestClient* b = User("b1");
    SigTestClient* c = User("c1");
    SigTestClient* out = User("outsider");

    JoinGroup(a, "a1", "room");
    EXPECT_EQ(std::make_pair(std::string("a1"), 1u), NextJoinNty(a));
    JoinGroup(b, "b1", "room");
    EXPECT_EQ(std::make_pair(std::string("b1"), 2u), NextJoinNty(b));
    EXPECT_EQ(std::make_pair(std::string("b1"), 2u), NextJoinNty(a));
    JoinGroup(c, "c1", "room");
    for (SigTestClient* x : {a, b, c})
        EXPECT_EQ(std::make_pair(std::string("c1"), 3u), NextJoinNty(x));
    EXPECT_FALSE(out->Sees(kJoinNty, 200));

    MsgSpec m = Spec("a1", "room", "to the others", "g-1", 2);
    ASSERT_TRUE(a->Send(Message(m)));
    m.content = "to everyone";
    m.msgId = "g-2";
    m.sendSelf = true;
    ASSERT_TRUE(a->Send(Message(m)));

    for (SigTestClient* x : {b, c}) {
        auto first = NextMessage(x);
        ASSERT_TRUE(first);
        EXPECT_EQ("to the others", first->Content);
        auto second = NextMessage(x);
        ASSERT_TRUE(second);
        EXPECT_EQ("to everyone", second->Content);
    }
    // The sender sees only the message sent with BSendSelf.
    auto self = NextMessage(a);
    ASSERT_TRUE(self);
    EXPECT_EQ("g-2", self->MsgId);
    EXPECT_FALSE(out->Sees(kMessage, 300));

    for (const char* id : {"g-1", "g-2"}) {
        std::shared_ptr<CSigMessageAck> ack;
        ASSERT_NO_FATAL_FAILURE(NextAck(a, ack));
        EXPECT_EQ(id, ack->MsgId);
        EXPECT_EQ(0u, ack->Code);
    }

    // A group message from a user who is not a member goes nowhere and says so.
    ASSERT_TRUE(out->Send(Message(Spec("outsider", "room", "let me in", "o-1", 2))));
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_NO_FATAL_FAILURE(NextAck(out, ack));
    EXPECT_EQ(32u, ack->Code);
    EXPECT_EQ("Sender Not In Group!", ack->EMsg);
    for (SigTestClient* x : {a, b, c})
        EXPECT_FALSE(x->Sees(kMessage, 200));
}

TEST_P(SignallingRouting, ALargeGroupGetsEveryMessageOnceAsMembersComeAndGo)
{
    // More members than one worker serves of a group, so the group is spread.
    constexpr int kMembers = 35;
    auto name = [](int i) { return "big" + std::to_string(i); };
    std::vector<SigTestClient*> m;
    for (int i = 0; i < kMembers; ++i) {
        m.push_back(User(name(i)));
        JoinGroup(m.back(), name(i), "hall");
    }
    auto expectEach = [](const std::vector<SigTestClient*>& to, const std::string& id) {
        for (size_t i = 0; i < to.size(); ++i) {
            auto got = NextMessage(to[i]);
            ASSERT_TRUE(got) << id << " to member " << i;
            EXPECT_EQ(id, got->MsgId) << i;
        }
    };
    ASSERT_TRUE(m[0]->Send(Message(Spec(name(0), "hall", "one", "h-1", 2))));
    expectEach(std::vector<SigTestClient*>(m.begin() + 1, m.end()), "h-1");

    // One leaves from the middle, a newcomer joins.
    std::string pkt;
    ASSERT_TRUE(m[20]->Send(Leave(name(20), name(20), "hall", ++seq)));
    ASSERT_TRUE(m[20]->WaitCmd(kLeaveRsp, pkt));
    SigTestClient* late = User("late");
    JoinGroup(late, "late", "hall");
    ASSERT_TRUE(m[1]->Send(Message(Spec(name(1), "hall", "two", "h-2", 2))));
    std::vector<SigTestClient*> members;
    for (int i = 0; i < kMembers; ++i) {
        if (i != 1 && i != 20)
            members.push_back(m[i]);
    }
    members.push_back(late);
    expectEach(members, "h-2");

    // Exactly once each, and nothing for the one who left.
    EXPECT_FALSE(m[20]->Sees(kMessage, 300));
    for (SigTestClient* c : m)
        EXPECT_FALSE(c->Sees(kMessage, 0));
    EXPECT_FALSE(late->Sees(kMessage, 0));
}

TEST_P(SignallingRouting, MembersThatLeaveAndComeBackWhileMessagesFlowGetNoneTwice)
{
    // A group spread over two group workers (16 of its members each at
    // most); some members leave and come back again and again while another
    // sends, so that they are placed anew, in either worker, with messages
    // on their way. The members that stay get every message once; nobody
    // gets one twice.
    constexpr int kStayers = 18;
    constexpr int kMovers = 6;
    constexpr int kMsgs = 120;
    const std::vector<SigTestClient*> stayers = Members("st", kStayers, "churn");
    std::vector<std::pair<std::string, SigTestClient*>> movers;
    for (int i = 0; i < kMovers; ++i) {
        const std::string id = "mv" + std::to_string(i);
        movers.emplace_back(id, User(id));
        JoinGroup(movers.back().second, id, "churn");
    }
    SigTestClient* sender = User("sender");
    JoinGroup(sender, "sender", "churn");

    std::atomic<bool> sending{true};
    std::atomic<int> rounds{0};
    std::thread churn([&] {
        std::string pkt;
        for (int round = 0; sending.load(); ++round) {
            auto& m = movers[round % kMovers];
            if (!m.second->Send(Leave(m.first, m.first, "churn", 10000 + round)) ||
                !m.second->WaitCmd(kLeaveRsp, pkt))
                break;
            if (!m.second->Send(Join(m.first, m.first, "churn", 20000 + round)) || !m.second->WaitCmd(kJoinRsp, pkt))
                break;
            ++rounds;
        }
    });
    // At least kMsgs, and on until every mover moved twice (a loaded host
    // may run the two threads unevenly).
    std::string pkt;
    int msgs = 0;
    for (; msgs < kMsgs || (rounds.load() < 2 * kMovers && msgs < 20 * kMsgs); ++msgs) {
        ASSERT_TRUE(sender->Send(Message(Spec("sender", "churn", "c", "c-" + std::to_string(msgs), 2))));
        ASSERT_TRUE(sender->WaitCmd(kAck, pkt)) << msgs;
    }
    sending = false;
    churn.join();
    EXPECT_GE(rounds.load(), 2 * kMovers) << "the members hardly moved while the messages went";

    // Everything a client got: the stayers' until each message has come,
    // then whatever more comes within a moment.
    auto received = [&](SigTestClient* c, bool all) { return MessageIds(c, all ? msgs : 0); };
    for (SigTestClient* c : stayers) {
        const auto got = received(c, true);
        for (int i = 0; i < msgs; ++i) {
            auto it = got.find("c-" + std::to_string(i));
            ASSERT_TRUE(it != got.end() && it->second == 1) << "c-" << i;
        }
    }
    size_t moverGot = 0;
    for (auto& m : movers) {
        for (const auto& kv : received(m.second, false)) {
            EXPECT_EQ(1, kv.second) << m.first << " got " << kv.first << " twice";
            ++moverGot;
        }
    }
    EXPECT_GT(moverGot, 0u);
}

TEST_P(SignallingRouting, AMemberGetsEveryMessageAcknowledgedBeforeItLeft)
{
    // The sender's messages are acknowledged once they are handed to the
    // group's workers; a member that leaves right after the last
    // acknowledgement, while its worker is still sending them to the
    // others, was there over their whole hand-over and gets each of them
    // once. It joins again before the next round; the stayers make the
    // workers busy.
    constexpr int kStayers = 30;
    constexpr int kRounds = 25;
    constexpr int kPerRound = 20;
    const std::vector<SigTestClient*> stayers = Members("ls", kStayers, "lecture");
    SigTestClient* mover = User("leaver");
    JoinGroup(mover, "leaver", "lecture");
    SigTestClient* sender = User("speaker");
    JoinGroup(sender, "speaker", "lecture");

    std::string pkt;
    int sent = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i, ++sent)
            ASSERT_TRUE(sender->Send(Message(Spec("speaker", "lecture", "l", "l-" + std::to_string(sent), 2))));
        for (int i = 0; i < kPerRound; ++i)
            ASSERT_TRUE(sender->WaitCmd(kAck, pkt)) << round;
        ASSERT_TRUE(mover->Send(Leave("leaver", "leaver", "lecture", ++seq)));
        ASSERT_TRUE(mover->WaitCmd(kLeaveRsp, pkt));
        JoinGroup(mover, "leaver", "lecture");
    }

    const std::map<std::string, int> got = MessageIds(mover, sent);
    int missing = 0;
    for (int i = 0; i < sent; ++i) {
        auto it = got.find("l-" + std::to_string(i));
        if (it == got.end())
            ++missing;
        else
            EXPECT_EQ(1, it->second) << "l-" << i << " came more than once";
    }
    EXPECT_EQ(0, missing) << "of " << sent << " messages acknowledged while the member was there";
    // The stayers got each message too.
    for (SigTestClient* c : {stayers.front(), stayers.back()})
        EXPECT_EQ(sent, static_cast<int>(MessageIds(c, sent).size()));
}

TEST_P(SignallingRouting, BroadcastReachesEveryoneElse)
{
    SigTestClient* a = User("bc-a");
    SigTestClient* b = User("bc-b");
    SigTestClient* c = User("bc-c");
    ASSERT_TRUE(a->Send(Message(Spec("bc-a", "", "hello all", "b-1", 3))));
    for (SigTestClient* x : {b, c}) {
        auto got = NextMessage(x);
        ASSERT_TRUE(got);
        EXPECT_EQ("hello all", got->Content);
        EXPECT_EQ(3u, got->MsgType);
    }
    std::string pkt;
    ASSERT_TRUE(a->WaitCmd(kAck, pkt));
    EXPECT_FALSE(a->Sees(kMessage, 300));
}

TEST_P(SignallingRouting, AMessageInAnotherUsersNameIsNeitherDeliveredNorAcknowledged)
{
    SigTestClient* a = User("mallory");
    SigTestClient* v = User("victim");
    SigTestClient* r = User("reader");

    MsgSpec spoof = Spec("victim", "reader", "forged", "x-1");
    ASSERT_TRUE(a->Send(Message(spoof)));
    // The same from a connection that never logged in, with an empty sender.
    auto anon = SigTestClient::Make(GetParam());
    ASSERT_TRUE(anon->Connect(Port()));
    spoof.sender = "";
    spoof.msgId = "x-2";
    ASSERT_TRUE(anon->Send(Message(spoof)));

    // A genuine message on the same path after them: it must come first.
    ASSERT_TRUE(a->Send(Message(Spec("mallory", "reader", "genuine", "x-3"))));
    auto got = NextMessage(r);
    ASSERT_TRUE(got);
    EXPECT_EQ("x-3", got->MsgId);
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_NO_FATAL_FAILURE(NextAck(a, ack));
    EXPECT_EQ("x-3", ack->MsgId);
    EXPECT_FALSE(anon->Sees(kAck, 200));
    EXPECT_FALSE(v->Sees(kMessage, 100));
    EXPECT_FALSE(r->Sees(kMessage, 100));
}

TEST_P(SignallingRouting, LogoutIsAnsweredAndThenTheConnectionIsClosed)
{
    std::string loginId;
    SigTestClient* a = User("leaver", &loginId);
    SigTestClient* w = User("watcher");
    ASSERT_TRUE(a->Send(Logout("leaver", loginId, 9001)));
    std::string pkt;
    ASSERT_TRUE(a->WaitCmd(kLogoutRsp, pkt));
    EXPECT_EQ(9001u, Head(pkt).Sequence);
    std::shared_ptr<CSigLogoutRsp> rsp;
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseLogoutRsp, rsp));
    EXPECT_EQ(0u, rsp->Code);
    EXPECT_EQ("leaver", rsp->UserId);
    // Over KCP the close is the server's disconnect request.
    EXPECT_TRUE(a->WaitClosed(5000));

    // The user is gone: a message to it reaches nobody, the server stays up.
    ASSERT_TRUE(w->Send(Message(Spec("watcher", "leaver", "anyone?", "l-1"))));
    ASSERT_TRUE(w->WaitCmd(kAck, pkt));
}

TEST_P(SignallingRouting, NoticesSentByClientsAreIgnored)
{
    SigTestClient* a = User("forger");
    SigTestClient* b = User("target");
    SigTestClient* m = User("member");
    JoinGroup(m, "member", "club");

    // A login notice naming another login of the target would close its
    // connection; a join notice would make the forger a member.
    auto login = std::make_shared<CSigLoginNty>();
    login->UserId = "target";
    login->LoginId = "U:target|T:1";
    CNetPkgIdx idx;
    CZDataBufPtr pkg;
    ASSERT_EQ(0, CSigPkg::GetInstance()->BuildLoginNty(idx, login, pkg));
    ASSERT_TRUE(a->Send(pkg));
    auto join = std::make_shared<CSigGroupJoinNty>();
    join->OperId = join->UserId = "forger";
    join->GroupId = "club";
    idx = CNetPkgIdx();
    ASSERT_EQ(0, CSigPkg::GetInstance()->BuildGroupJoinNty(idx, join, pkg));
    ASSERT_TRUE(a->Send(pkg));

    ASSERT_TRUE(a->Send(Message(Spec("forger", "club", "am I in?", "n-1", 2))));
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_NO_FATAL_FAILURE(NextAck(a, ack));
    EXPECT_EQ(32u, ack->Code);
    EXPECT_FALSE(m->Sees(kMessage, 200));
    EXPECT_FALSE(b->Sees(kLoginNty, 100));
    EXPECT_FALSE(b->Closed());
    // The target is still served.
    ASSERT_TRUE(m->Send(Message(Spec("member", "target", "still here", "n-2"))));
    auto got = NextMessage(b);
    ASSERT_TRUE(got);
    EXPECT_EQ("still here", got->Content);
}

INSTANTIATE_TEST_SUITE_P(Transports, SignallingRouting,
                         ::testing::Values(SigTransport::Tcp, SigTransport::Kcp, SigTransport::Ws),
                         [](const ::testing::TestParamInfo<SigTransport>& i) { return SigTransportName(i.param); });

}  // namespace
