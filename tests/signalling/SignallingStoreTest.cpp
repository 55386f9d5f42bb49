// The message store behind the real server (SQLite): saving through the
// message route, obtaining and deleting by request, and the operator check
// of the store's requests.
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

constexpr uint16_t kDeleteRsp = 0xA001, kObtainRsp = 0xA002,
                   kLUserListRsp = 0x8402;

class SignallingStore : public ::testing::Test {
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

    static CZDataBufPtr Obtain(const std::string& oper, const std::string& msgId, uint32_t seq)
    {
        auto r = std::make_shared<CSigMsgObtainReq>();
        r->ReqId = "req-" + std::to_string(seq);
        r->OperId = oper;
        r->MsgId = msgId;
        r->MsgType = 1;
        r->ObtainType = 1;  // by message id
        r->TimeBegin = 0;
        r->TimeEnd = static_cast<uint64_t>(GetTimeMs()) + 3600 * 1000;
        r->PerCount = 10;
        CNetPkgIdx idx;
        idx.Sequence = seq;
        CZDataBufPtr pkg;
        CSigPkg::GetInstance()->BuildMsgObtainReq(idx, r, pkg);
        return pkg;
    }

    SignallingProcess server;
};

TEST_F(SignallingStore, ASavedMessageCanBeObtainedAndDeleted)
{
    auto a = User("sa");
    auto b = User("sb");
    MsgSpec m = Spec("sa", "sb", "keep me", "s-1");
    m.saveType = 1;
    ASSERT_TRUE(a->Send(Message(m)));
    std::string pkt;
    std::shared_ptr<CSigMessageAck> ack;
    ASSERT_NO_FATAL_FAILURE(NextAck(a.get(), ack));
    EXPECT_EQ(0u, ack->Code);

    // The save runs on a database worker: ask until it is there.
    std::shared_ptr<CSigMsgObtainRsp> rsp;
    for (uint32_t seq = 10; seq < 60; ++seq) {
        ASSERT_TRUE(b->Send(Obtain("sb", "s-1", seq)));
        ASSERT_TRUE(b->WaitCmd(kObtainRsp, pkt));
        EXPECT_EQ(seq, Head(pkt).Sequence);
        rsp.reset();
        ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMsgObtainRsp, rsp));
        if (!rsp->MsgInfo.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(1u, rsp->MsgInfo.size());
    EXPECT_EQ("keep me", rsp->MsgInfo.front()->Content);
    EXPECT_EQ("sa", rsp->MsgInfo.front()->SenderId);
    EXPECT_EQ("sb", rsp->OperId);

    auto del = std::make_shared<CSigMsgDeleteReq>();
    del->ReqId = "del-1";
    del->OperId = "sb";
    del->MsgId = "s-1";
    del->MsgType = 1;
    del->DeleteWay = 0;  // for the asking user
    del->DeleteType = 1;  // by message id
    del->TimeEnd = static_cast<uint64_t>(GetTimeMs()) + 3600 * 1000;
    CNetPkgIdx idx;
    idx.Sequence = 77;
    CZDataBufPtr dpkg;
    ASSERT_EQ(0, CSigPkg::GetInstance()->BuildMsgDeleteReq(idx, del, dpkg));
    ASSERT_TRUE(b->Send(dpkg));
    ASSERT_TRUE(b->WaitCmd(kDeleteRsp, pkt));
    EXPECT_EQ(77u, Head(pkt).Sequence);
    std::shared_ptr<CSigMsgDeleteRsp> drsp;
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMsgDeleteRsp, drsp));
    EXPECT_EQ("del-1", drsp->ReqId);
    EXPECT_EQ(0u, drsp->Code) << drsp->EMsg;

    // Deleted for sb: no longer obtained by sb.
    ASSERT_TRUE(b->Send(Obtain("sb", "s-1", 90)));
    ASSERT_TRUE(b->WaitCmd(kObtainRsp, pkt));
    rsp.reset();
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMsgObtainRsp, rsp));
    EXPECT_TRUE(rsp->MsgInfo.empty());
}

TEST_F(SignallingStore, StoreRequestsNamingAnotherOperatorGetNoAnswer)
{
    auto a = User("op-a");
    auto r = std::make_shared<CSigLUserListReq>();
    r->PerCount = 10;
    r->TimeEnd = static_cast<uint64_t>(GetTimeMs()) + 3600 * 1000;
    CNetPkgIdx idx;
    CZDataBufPtr pkg;

    r->OperId = "someone-else";
    idx.Sequence = 5;
    ASSERT_EQ(0, CSigPkg::GetInstance()->BuildLUserListReq(idx, r, pkg));
    ASSERT_TRUE(a->Send(pkg));
    ASSERT_TRUE(a->Send(Obtain("someone-else", "x", 6)));

    r->OperId = "op-a";
    idx = CNetPkgIdx();
    idx.Sequence = 7;
    ASSERT_EQ(0, CSigPkg::GetInstance()->BuildLUserListReq(idx, r, pkg));
    ASSERT_TRUE(a->Send(pkg));
    std::string pkt;
    ASSERT_TRUE(a->WaitCmd(kLUserListRsp, pkt));
    EXPECT_EQ(7u, Head(pkt).Sequence);  // the refused one before it got nothing
    std::shared_ptr<CSigLUserListRsp> rsp;
    ASSERT_TRUE(Body(pkt, &CSigPkg::ParseLUserListRsp, rsp));
    EXPECT_EQ("op-a", rsp->OperId);
    EXPECT_FALSE(a->Sees(kLUserListRsp, 200));
    EXPECT_FALSE(a->Sees(kObtainRsp, 100));

    // Before any login, the same request is refused too.
    auto anon = SigTestClient::Make(SigTransport::Tcp);
    ASSERT_TRUE(anon->Connect(server.TcpPort()));
    r->OperId = "";
    idx = CNetPkgIdx();
    idx.Sequence = 8;
    ASSERT_EQ(0, CSigPkg::GetInstance()->BuildLUserListReq(idx, r, pkg));
    ASSERT_TRUE(anon->Send(pkg));
    EXPECT_FALSE(anon->Sees(kLUserListRsp, 300));
}

}  // namespace
