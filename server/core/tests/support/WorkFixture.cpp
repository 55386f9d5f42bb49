#include "support/WorkFixture.h"

#include <chrono>
#include <thread>

#include "config/CConfig.h"

void WorkFixture::SetUp()
{
    CConfig* c = CConfig::GetInstance();
    c->GUserCountPushIntervalMS = 50;
    c->GMsgCountCheckIntervalMS = 100;
    c->GMsgCountPerInterval = 5;
    c->GUserCountThreshold = 100;
    m_savedDb = c->EnableDBEngine;
    if (!DeferStart())
        StartEngine();
}

void WorkFixture::StartEngine()
{
    if (store) {
        CConfig::GetInstance()->EnableDBEngine = true;
        std::shared_ptr<FakeStore> s = store;
        conf.UserConf.StoreMaker = [s]() -> CSUStorePtr { return s; };
    }
    engine.reset(new CSWEngine(loop.Base(), &cb, conf));
    cb.SetEngine(engine.get());
    ASSERT_EQ(0, engine->Init());
    ASSERT_EQ(0, engine->Start());
}

void WorkFixture::TearDown()
{
    if (engine) {
        engine->Stop();
        engine->Uninit();
        engine.reset();
    }
    CConfig::GetInstance()->EnableDBEngine = m_savedDb;
}

FakeConnPtr WorkFixture::NewConn()
{
    return std::make_shared<FakeConn>();
}

int WorkFixture::Push(const CSWNodePtr& node)
{
    CSWNodePtr n = node;
    return engine->PushNode(n);
}

std::string WorkFixture::Login(const FakeConnPtr& conn, const std::string& userId)
{
    const size_t had = conn->CountCmd(Cmd(ECmdType::Login_Rsp));
    EXPECT_EQ(0, Push(LoginNode(conn, userId)));
    EXPECT_TRUE(conn->WaitCmd(Cmd(ECmdType::Login_Rsp), had + 1)) << userId;
    auto rsp = LastLoginRsp(conn);
    return rsp ? rsp->LoginId : std::string();
}

uint32_t WorkFixture::Join(const FakeConnPtr& conn, const std::string& userId, const std::string& groupId,
                           uint32_t role)
{
    const size_t had = conn->CountCmd(Cmd(ECmdType::GroupJoin_Rsp));
    EXPECT_EQ(0, Push(JoinNode(conn, userId, groupId, role)));
    EXPECT_TRUE(conn->WaitCmd(Cmd(ECmdType::GroupJoin_Rsp), had + 1)) << userId << " " << groupId;
    auto rsp = LastJoinRsp(conn);
    return rsp ? rsp->Code : 999;
}

uint32_t WorkFixture::Leave(const FakeConnPtr& conn, const std::string& userId, const std::string& groupId)
{
    const size_t had = conn->CountCmd(Cmd(ECmdType::GroupLeave_Rsp));
    EXPECT_EQ(0, Push(LeaveNode(conn, userId, groupId)));
    EXPECT_TRUE(conn->WaitCmd(Cmd(ECmdType::GroupLeave_Rsp), had + 1)) << userId << " " << groupId;
    auto rsp = LastLeaveRsp(conn);
    return rsp ? rsp->Code : 999;
}

void WorkFixture::Settle()
{
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 400; ++i) {
            size_t queued = 0;
            for (auto& kv : engine->GetUserEngine()->GetMods())
                queued += kv.second->QueuedCount();
            for (auto& kv : engine->GetGroupEngine()->GetMods())
                queued += kv.second->QueuedCount();
            if (queued == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A node taken off a queue may still be running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::shared_ptr<CSigLoginRsp> LastLoginRsp(const FakeConnPtr& conn)
{
    return Decode(conn->LastOf(Cmd(ECmdType::Login_Rsp)), &CSigPkg::ParseLoginRsp);
}

std::shared_ptr<CSigLoginNty> LastLoginNty(const FakeConnPtr& conn)
{
    return Decode(conn->LastOf(Cmd(ECmdType::Login_Nty)), &CSigPkg::ParseLoginNty);
}

std::shared_ptr<CSigLogoutRsp> LastLogoutRsp(const FakeConnPtr& conn)
{
    return Decode(conn->LastOf(Cmd(ECmdType::Logout_Rsp)), &CSigPkg::ParseLogoutRsp);
}

std::shared_ptr<CSigLogoutNty> LastLogoutNty(const FakeConnPtr& conn)
{
    return Decode(conn->LastOf(Cmd(ECmdType::Logout_Nty)), &CSigPkg::ParseLogoutNty);
}

std::shared_ptr<CSigGroupJoinRsp> LastJoinRsp(const FakeConnPtr& conn)
{
    return Decode(conn->LastOf(Cmd(ECmdType::GroupJoin_Rsp)), &CSigPkg::ParseGroupJoinRsp);
}

std::shared_ptr<CSigGroupJoinNty> LastJoinNty(const FakeConnPtr& conn)
{
    return Decode(conn->LastOf(Cmd(ECmdType::GroupJoin_Nty)), &CSigPkg::ParseGroupJoinNty);
}

std::shared_ptr<CSigGroupLeaveRsp> LastLeaveRsp(const FakeConnPtr& conn)
{
    return Decode(conn->LastOf(Cmd(ECmdType::GroupLeave_Rsp)), &CSigPkg::ParseGroupLeaveRsp);
}

std::shared_ptr<CSigGroupLeaveNty> LastLeaveNty(const FakeConnPtr& conn)
{
    return Decode(conn->LastOf(Cmd(ECmdType::GroupLeave_Nty)), &CSigPkg::ParseGroupLeaveNty);
}

std::vector<std::string> Messages(const FakeConnPtr& conn)
{
    std::vector<std::string> out;
    for (const auto& p : conn->Packets()) {
        if (PacketCommand(p) != Cmd(ECmdType::Message))
            continue;
        auto msg = Decode(p, &CSigPkg::ParseMessage);
        if (msg)
            out.push_back(msg->Content);
    }
    return out;
}
