// Saved messages and their acknowledgements against the real server with
// its SQLite store: the acknowledgement comes once the store has answered
// and tells a failed save apart, and a message flow control refuses is
// never written.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"
#include "base/ZTime.h"

using namespace sigtest;

namespace {

constexpr uint16_t kJoinRsp = 0x8005, kObtainRsp = 0xA002;

class SignallingSaveAck : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.keys["EnableDBEngine"] = "1";
        server.keys["RDBType"] = "2";
        server.keys["SQLiteDBFile"] = "store.db";
        ASSERT_TRUE(server.Start()) << server.Stdout();
    }
    void TearDown() override { EXPECT_EQ(0, server.Stop()); }

    std::unique_ptr<SigTestClient> User(const std::string& user)
    {
        std::string pkt;
        return LoggedIn(SigTransport::Tcp, server.TcpPort(), user, 1, pkt);
    }

    // The rows oper may read of that message id and kind.
    static size_t Rows(SigTestClient* c, const std::string& oper, const std::string& msgId, uint32_t type,
                       uint32_t seq)
    {
        auto r = std::make_shared<CSigMsgObtainReq>();
        r->ReqId = "req-" + std::to_string(seq);
        r->OperId = oper;
        r->MsgId = msgId;
        r->MsgType = type;
        r->ObtainType = 1;  // by message id
        r->TimeEnd = static_cast<uint64_t>(GetTimeMs()) + 3600 * 1000;
        r->PerCount = 10;
        CNetPkgIdx idx;
        idx.Sequence = seq;
        CZDataBufPtr pkg;
        CSigPkg::GetInstance()->BuildMsgObtainReq(idx, r, pkg);
        std::string pkt;
        std::shared_ptr<CSigMsgObtainRsp> rsp;
        EXPECT_TRUE(c->Send(pkg));
        EXPECT_TRUE(c->WaitCmd(kObtainRsp, pkt));
        EXPECT_TRUE(Body(pkt, &CSigPkg::ParseMsgObtainRsp, rsp));
        return rsp ? rsp->MsgInfo.size() : 0;
    }

    SignallingProcess server;
};

TEST_F(SignallingSaveAck, TheAcknowledgementFollowsTheSave)
{
    auto a = User("sa");
    auto b = User("sb");
    MsgSpec m = Spec("sa", "sb", "kept", "k-1");
    m.saveType = 1;
    ASSERT_TRUE(a->Send(Message(m)));
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_NO_FATAL_FAILURE(NextAck(a.get(), ack));
    EXPECT_EQ(0u, ack->Code);
    // Acknowledged means stored: the first request finds the row.
    EXPECT_EQ(1u, Rows(b.get(), "sb", "k-1", 1, 10));
}

TEST_F(SignallingSaveAck, ASaveThatFailsIsAcknowledgedWithItsCode)
{
    auto a = User("owner");
    auto b = User("other");
    auto c = User("reader");
    MsgSpec first = Spec("owner", "reader", "mine", "same-id");
    first.saveType = 1;
    ASSERT_TRUE(a->Send(Message(first)));
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_NO_FATAL_FAILURE(NextAck(a.get(), ack));
    ASSERT_EQ(0u, ack->Code);

    // Another sender reuses the id: it is not saved, and says so.
    MsgSpec second = Spec("other", "reader", "not yours", "same-id");
    second.saveType = 1;
    ASSERT_TRUE(b->Send(Message(second)));
    ASSERT_NO_FATAL_FAILURE(NextAck(b.get(), ack));
    EXPECT_EQ(34u, ack->Code);
    EXPECT_EQ("Message Id Of Another Sender!", ack->EMsg);
    EXPECT_EQ("same-id", ack->MsgId);
}

TEST_F(SignallingSaveAck, AGroupMessageOfANonMemberIsNeverSaved)
{
    auto member = User("member");
    auto outsider = User("outsider");
    std::string pkt;
    ASSERT_TRUE(member->Send(Join("member", "member", "club", 5)));
    ASSERT_TRUE(member->WaitCmd(kJoinRsp, pkt));

    MsgSpec m = Spec("outsider", "club", "let me in", "club-1", 2);
    m.saveType = 1;
    ASSERT_TRUE(outsider->Send(Message(m)));
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_NO_FATAL_FAILURE(NextAck(outsider.get(), ack));
    EXPECT_EQ(32u, ack->Code);

    // The member's own saved group message is stored as before ...
    MsgSpec own = Spec("member", "club", "hello club", "club-2", 2);
    own.saveType = 1;
    ASSERT_TRUE(member->Send(Message(own)));
    ASSERT_NO_FATAL_FAILURE(NextAck(member.get(), ack));
    EXPECT_EQ(0u, ack->Code);
    size_t stored = 0;
    for (uint32_t seq = 20; seq < 70 && stored == 0; ++seq) {
        stored = Rows(member.get(), "member", "club-2", 2, seq);
        if (stored == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(1u, stored);
    // ... while the outsider's, sent first, is not there for the member to
    // read back, also a while later (the workers poll every few ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0u, Rows(member.get(), "member", "club-1", 2, 80));
}

}  // namespace
