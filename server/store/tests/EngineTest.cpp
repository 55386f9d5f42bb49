// The database engine on MariaDB and on SQLite: routing by key, worker
// threads that poll their queues, the answers its modules hand the owner
// (recorded and encoded here as the server would), status nodes, refusals,
// answers cut to the packet limit, and modules that fail.

#include "DbParamTest.h"
#include "act/SDBCodes.h"
#include "act/SDBLog.h"
#include "engine/CSDBEngine.h"
#include "engine/CSDBEngineCb.h"
#include "net/CNetConn.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using NodePtr = std::shared_ptr<CSWNode>;

struct Answer
{
    std::string op;
    NodePtr node;
    std::shared_ptr<void> rsp;
    int buildRet = -1;
    size_t pkgLen = 0;
    std::thread::id thread;
    Clock::time_point at;
};

// The owner: records every answer and encodes it as the server does.
class RecordingOwner : public CSDBEngineCb
{
public:
    template <class Rsp>
    int Record(const char* op, NodePtr& node, std::shared_ptr<Rsp>& rsp,
               int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Rsp>&, CZDataBufPtr&))
    {
        Answer a;
        a.op = op;
        a.node = node;
        a.rsp = rsp;
        CNetPkgIdx idx = node->PkgIdx;
        CZDataBufPtr pkg;
        a.buildRet = (CSigPkg::GetInstance()->*build)(idx, rsp, pkg);
        a.pkgLen = pkg ? static_cast<size_t>(pkg->Length) : 0;
        a.thread = std::this_thread::get_id();
        a.at = Clock::now();
        std::lock_guard<std::mutex> lock(Mutex);
        Answers.push_back(a);
        Cond.notify_all();
        return a.buildRet;
    }

    int SendMsgDeleteRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigMsgDeleteRsp>& r) override
    {
        return Record("MsgDelete", n, r, &CSigPkg::BuildMsgDeleteRsp);
    }
    int SendMsgObtainRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigMsgObtainRsp>& r) override
    {
        return Record("MsgObtain", n, r, &CSigPkg::BuildMsgObtainRsp);
    }
    int SendLUserInfoRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigLUserInfoRsp>& r) override
    {
        return Record("LUserInfo", n, r, &CSigPkg::BuildLUserInfoRsp);
    }
    int SendLUserListRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigLUserListRsp>& r) override
    {
        return Record("LUserList", n, r, &CSigPkg::BuildLUserListRsp);
    }
    int SendLUserSearchRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigLUserSearchRsp>& r) override
    {
        return Record("LUserSearch", n, r, &CSigPkg::BuildLUserSearchRsp);
    }
    int SendGUserInfoRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigGUserInfoRsp>& r) override
    {
        return Record("GUserInfo", n, r, &CSigPkg::BuildGUserInfoRsp);
    }
    int SendGUserListRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigGUserListRsp>& r) override
    {
        return Record("GUserList", n, r, &CSigPkg::BuildGUserListRsp);
    }
    int SendGUserSearchRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigGUserSearchRsp>& r) override
    {
        return Record("GUserSearch", n, r, &CSigPkg::BuildGUserSearchRsp);
    }
    int SendGStreamListRsp(CSDBEngine*, NodePtr& n, std::shared_ptr<CSigGStreamListRsp>& r) override
    {
        return Record("GStreamList", n, r, &CSigPkg::BuildGStreamListRsp);
    }

    // Waits until count answers are there; false after the timeout.
    bool WaitCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(Mutex);
        return Cond.wait_for(lock, timeout, [&] { return Answers.size() >= count; });
    }
    std::vector<Answer> Taken()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Answers;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Answers.size();
    }

private:
    std::mutex Mutex;
    std::condition_variable Cond;
    std::vector<Answer> Answers;
};

template <class Rsp>
std::shared_ptr<Rsp> As(const Answer& a)
{
    return std::static_pointer_cast<Rsp>(a.rsp);
}

std::shared_ptr<CNetConn> Conn(const std::string& user, const std::string& login = "L")
{
    auto c = std::make_shared<CNetConn>(ENetProto_TCP);
    c->SetUserId(user);
    c->SetLoginId(login);
    return c;
}

NodePtr Node(uint16_t cmd, const std::string& key, uint32_t type = SWNType_Net_UData)
{
    auto n = std::make_shared<CSWNode>(type, key);
    n->PkgIdx.Command = cmd;
    n->PkgIdx.Sequence = 7;
    n->PkgIdx.SendTime = 12345;
    n->Conn = Conn(key);
    return n;
}

NodePtr LUserInfoNode(const std::string& key, const std::string& user)
{
    NodePtr n = Node(static_cast<uint16_t>(ECmdType::LUserInfo_Req), key);
    n->Data.LUserInfoReq = std::make_shared<CSigLUserInfoReq>();
    n->Data.LUserInfoReq->OperId = key;
    n->Data.LUserInfoReq->UserId = user;
    return n;
}

NodePtr LoginNode(const std::string& user, const std::string& login, const std::string& name, uint64_t time)
{
    NodePtr n = Node(static_cast<uint16_t>(ECmdType::Login_Req), user);
    auto r = std::make_shared<CSigLoginReq>();
    r->UserId = user;
    r->LoginId = login;
    r->UserName = name;
    r->TimeLogin = time;
    n->Data.LoginReq = r;
    return n;
}

NodePtr MessageNode(uint32_t kind, const std::string& sender, const std::string& recver, const std::string& id,
                    const std::string& content, uint64_t time)
{
    const uint32_t type = kind == 1 ? SWNType_Net_UData : kind == 2 ? SWNType_Net_GData : SWNType_Net_BData;
    NodePtr n = Node(static_cast<uint16_t>(ECmdType::Message), sender, type);
    auto m = std::make_shared<CSigMessage>();
    m->MsgType = kind;
    m->SenderId = sender;
    m->RecverId = recver;
    m->MsgId = id;
    m->SaveType = 1;
    m->Content = content;
    m->TimeCreat = time;
    n->Data.Message = m;
    return n;
}

NodePtr ObtainNode(const std::string& oper, uint32_t kind, uint32_t filter, uint32_t perCount)
{
    NodePtr n = Node(static_cast<uint16_t>(ECmdType::MsgObtain_Req), oper);
    auto r = std::make_shared<CSigMsgObtainReq>();
    r->ReqId = "req-" + oper;
    r->OperId = oper;
    r->MsgType = kind;
    r->ObtainType = filter;
    r->PerCount = perCount;
    n->Data.MsgObtainReq = r;
    return n;
}

class EngineTest : public DbParamTest
{
protected:
    void TearDown() override
    {
        if (Engine)
        {
            Engine->Stop();
            Engine->Uninit();
        }
    }

    // An engine of count modules on the test database, started.
    void Make(bool threaded, uint32_t count = 4)
    {
        CSDBConf conf = Db.SDBConf();
        Engine = std::make_unique<CSDBEngine>(&Owner, count, threaded,
                                              [conf](uint32_t) { return std::make_shared<CSDBAct>(conf); });
        ASSERT_EQ(0, Engine->Init());
        ASSERT_EQ(0, Engine->Start());
    }

    std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_EQ(0, Db.QueryValue(sql, v)) << sql;
        return v;
    }

    int Push(NodePtr node) { return Engine->PushNode(node); }

    RecordingOwner Owner;
    std::unique_ptr<CSDBEngine> Engine;
};

TEST_P(EngineTest, NodesGoToTheModuleOfTheirKeySum)
{
    struct Case
    {
        std::string key;
        uint32_t module;
    };
    const Case cases[] = {{"a", 1}, {"ab", 3}, {"user1", 0}, {"\xff", 3}, {"b", 2}};
    for (uint32_t only = 0; only < 4; ++only)
    {
        // Only module `only` keeps its connection: the others answer with
        // the database error, which tells the module that served a key.
        Make(false, 4);
        for (uint32_t i = 0; i < 4; ++i)
            if (i != only)
                Engine->GetMod(i)->GetAct()->Uninit();
        for (const Case& c : cases)
        {
            const size_t before = Owner.Count();
            // Inline, a module without its connection answers and reports -1.
            EXPECT_EQ(c.module == only ? 0 : -1, Push(LUserInfoNode(c.key, "nobody"))) << "key " << c.key;
            ASSERT_EQ(before + 1, Owner.Count()) << "key " << c.key;
            const uint32_t code = As<CSigLUserInfoRsp>(Owner.Taken().back())->Code;
            EXPECT_EQ(c.module == only ? 0u : static_cast<uint32_t>(SDB_CODE_DB_ERROR), code)
                << "key " << c.key << " module " << only;
        }
        EXPECT_EQ(-1, Push(LUserInfoNode("", "nobody"))) << "an empty key has no module";
        Engine->Stop();
        Engine->Uninit();
    }
    CSDBEngine none(&Owner, 0, false);
    EXPECT_EQ(0, none.Init());
    NodePtr n = LUserInfoNode("a", "x");
    EXPECT_EQ(-1, none.PushNode(n)) << "no modules";
}

TEST_P(EngineTest, AnIdleWorkerServesAQueuedNodeOnItsOwnThread)
{
    Make(true);
    // Let the workers settle into their waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point pushed = Clock::now();
    ASSERT_EQ(0, Push(LUserInfoNode("user1", "nobody")));
    ASSERT_TRUE(Owner.WaitCount(1));
    const Answer a = Owner.Taken().front();
    EXPECT_NE(std::this_thread::get_id(), a.thread) << "answered on the module's thread";
    EXPECT_EQ("LUserInfo", a.op);
    RecordProperty("served_after_us",
                   std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(a.at - pushed).count()));
}

TEST_P(EngineTest, NodesOfOneKeyAreServedInPushOrder)
{
    Make(true);
    std::vector<std::string> pushed;
    for (int burst = 0; burst < 5; ++burst)
    {
        for (int i = 0; i < 20; ++i)
        {
            const std::string user = "u" + std::to_string(burst * 100 + i);
            pushed.push_back(user);
            ASSERT_EQ(0, Push(LUserInfoNode("same-key", user)));
        }
        // The worker takes a batch and finds the next one later.
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    ASSERT_TRUE(Owner.WaitCount(pushed.size()));
    std::vector<std::string> served;
    for (const Answer& a : Owner.Taken())
        served.push_back(As<CSigLUserInfoRsp>(a)->UserId);
    EXPECT_EQ(pushed, served);
}

TEST_P(EngineTest, AStoreThatDoesNotOpenFailsTheEngine)
{
    // Module 2's store has no database to open: the engine does not start
    // with a hole that would drop every request of its keys.
    CSDBConf conf = Db.SDBConf();
    Engine = std::make_unique<CSDBEngine>(&Owner, 4, true, [conf](uint32_t index) {
        return std::make_shared<CSDBAct>(index == 2 ? CSDBConf{} : conf);
    });
    EXPECT_EQ(-1, Engine->Init());
    EXPECT_EQ(nullptr, Engine->GetMod(2));
    EXPECT_EQ(nullptr, Engine->GetMod(3)) << "no module is made after the failure";
    CSDBEngine noAct(&Owner, 1, false, [](uint32_t) { return std::shared_ptr<CSDBAct>(); });
    EXPECT_EQ(-1, noAct.Init());
}

TEST_P(EngineTest, AModuleWhoseDatabaseFailsDoesNotStopTheOthers)
{
    Make(true);
    ASSERT_EQ(0, Push(LoginNode("user1", "L1", "Ann", 100)));
    ASSERT_EQ(0, Push(LoginNode("a", "L1", "Al", 100)));
    // Both logins are recorded before module 1 loses its connection.
    for (int i = 0; i < 200 && Value("select count(*) from ulogin_status;") != "2"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ("2", Value("select count(*) from ulogin_status;"));
    Engine->GetMod(1)->GetAct()->Uninit();

    ASSERT_EQ(0, Push(LUserInfoNode("a", "user1")));     // module 1: no connection
    ASSERT_EQ(0, Push(LUserInfoNode("user1", "user1"))); // module 0
    ASSERT_TRUE(Owner.WaitCount(2));
    for (const Answer& a : Owner.Taken())
    {
        auto rsp = As<CSigLUserInfoRsp>(a);
        if (a.node->Key == "a")
        {
            EXPECT_EQ(static_cast<uint32_t>(SDB_CODE_DB_ERROR), rsp->Code);
            EXPECT_TRUE(rsp->LUserInfo.empty());
        }
        else
        {
            EXPECT_EQ(0u, rsp->Code);
            ASSERT_EQ(1u, rsp->LUserInfo.size());
            EXPECT_EQ("Ann", rsp->LUserInfo.front()->UserName);
        }
    }
}

TEST_P(EngineTest, StatusNodesKeepTheStatusRowsAndSendNothing)
{
    Make(false);
    ASSERT_EQ(0, Push(LoginNode("u1", "L1", "Ann", 100)));
    ASSERT_EQ(0, Push(LoginNode("u1", "L1", "Anne", 200)));
    EXPECT_EQ("1", Value("select count(*) from ulogin_status;")) << "a re-login leaves one row";
    EXPECT_EQ("Anne", Value("select user_name from ulogin_status;"));
    EXPECT_EQ("test-server", Value("select server_id from ulogin_status;"));

    // A join carries the connection's login record.
    NodePtr join = Node(static_cast<uint16_t>(ECmdType::GroupJoin_Req), "u1");
    join->Data.GroupJoinReq = std::make_shared<CSigGroupJoinReq>();
    join->Data.GroupJoinReq->UserId = "u1";
    join->Data.GroupJoinReq->GroupId = "G1";
    join->Data.GroupJoinReq->GUExtInfo = "seat 4";
    join->Data.GroupJoinReq->TimeGJoin = 300;
    join->Data.UInfo = std::make_shared<CSUInfo>();
    join->Data.UInfo->UserId = "u1";
    join->Data.UInfo->LoginId = "L1";
    join->Data.UInfo->UserName = "Anne";
    join->Data.UInfo->DeviceType = 4;
    ASSERT_EQ(0, Push(join));
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(0, Db.Rows("select login_id, user_name, device_type, guser_info, join_time from ugjoin_status;", rows));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"L1", "Anne", "4", "seat 4", "300"}}), rows);
    join->Data.GroupJoinReq->GroupId = "G2";
    ASSERT_EQ(0, Push(join));

    NodePtr leave = Node(static_cast<uint16_t>(ECmdType::GroupLeave_Req), "u1");
    leave->Data.GroupLeaveReq = std::make_shared<CSigGroupLeaveReq>();
    leave->Data.GroupLeaveReq->UserId = "u1";
    leave->Data.GroupLeaveReq->GroupId = "G1";
    leave->Data.UInfo = join->Data.UInfo;
    ASSERT_EQ(0, Push(leave));
    EXPECT_EQ("G2", Value("select group_id from ugjoin_status;"));

    NodePtr logout = Node(static_cast<uint16_t>(ECmdType::Logout_Req), "u1");
    logout->Data.LogoutReq = std::make_shared<CSigLogoutReq>();
    logout->Data.LogoutReq->UserId = "u1";
    logout->Data.LogoutReq->LoginId = "L1";
    ASSERT_EQ(0, Push(logout));
    EXPECT_EQ("0", Value("select count(*) from ulogin_status;"));
    EXPECT_EQ("0", Value("select count(*) from ugjoin_status;")) << "logout removes the memberships";

    // A lost connection removes the rows of the ids its connection carries.
    ASSERT_EQ(0, Push(LoginNode("u2", "L7", "Bob", 100)));
    ASSERT_EQ(0, Push(LoginNode("u2", "L8", "Bob", 100)));
    NodePtr lost = Node(0, "u2", SWNType_Net_Disconn);
    lost->Conn = Conn("u2", "L7");
    ASSERT_EQ(0, Push(lost));
    EXPECT_EQ("L8", Value("select login_id from ulogin_status;"));

    ASSERT_EQ(0, Push(MessageNode(2, "u2", "G1", "m1", "hi", 500)));
    EXPECT_EQ("hi", Value("select msg_content from msg_group where msg_id = 'm1';"));
    EXPECT_EQ(0u, Owner.Count()) << "none of these has an answer";
}

TEST_P(EngineTest, UnknownTypesAndCommandsAreNamedAndNotAnswered)
{
    Make(false);
    struct Case
    {
        uint32_t type;
        uint16_t cmd;
        const char* text;
    };
    const Case cases[] = {
        {SWNType_Net_UData, 0x0002, "UnKnown CmdType Login_Nty(2)"},
        {SWNType_Net_GData, 0x0201, "UnKnown CmdType GURoleSet_Req(513)"},
        {SWNType_Net_UData, 0x8002, "UnKnown CmdType UnKnown(32770)"},
        {SWNType_Group_UserIn, 0x0401, "UnKnown SWNType Group_UserIn(5)"},
        {SWNType_None, 0x0401, "UnKnown SWNType None(0)"},
        {9, 0x0401, "UnKnown SWNType UnKnown(9)"},
    };
    for (const Case& c : cases)
    {
        NodePtr n = LUserInfoNode("user1", "x");
        n->Type = c.type;
        n->PkgIdx.Command = c.cmd;
        CNetResult res;
        EXPECT_EQ(-1, Engine->GetMod(0)->ProcessNode(n, res)) << c.text;
        EXPECT_EQ(SDB_CODE_UNKNOWN, res.Code);
        EXPECT_EQ(c.text, res.Text);
        EXPECT_EQ(-1, Push(n)) << c.text;
    }
    EXPECT_EQ(0u, Owner.Count());
}

TEST_P(EngineTest, AnAnswerCodeNodeIsHandledAsItsRequest)
{
    Make(false);
    ASSERT_EQ(0, Push(LoginNode("u1", "L1", "Ann", 100)));
    NodePtr n = LUserInfoNode("user1", "u1");
    n->PkgIdx.Command = static_cast<uint16_t>(ECmdType::LUserInfo_Rsp);
    ASSERT_EQ(0, Push(n));
    ASSERT_EQ(1u, Owner.Count());
    const Answer a = Owner.Taken().front();
    EXPECT_EQ("LUserInfo", a.op);
    auto rsp = As<CSigLUserInfoRsp>(a);
    EXPECT_EQ("user1", rsp->OperId);
    EXPECT_EQ("u1", rsp->UserId);
    ASSERT_EQ(1u, rsp->LUserInfo.size());
    EXPECT_EQ("L1", rsp->LUserInfo.front()->LoginId);
}

TEST_P(EngineTest, EveryQueryIsAnsweredWithTheRequestsFields)
{
    Make(true);
    ASSERT_EQ(0, Push(LoginNode("u1", "L1", "Ann", 100)));
    for (int i = 0; i < 200 && Value("select count(*) from ulogin_status;") != "1"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    NodePtr join = Node(static_cast<uint16_t>(ECmdType::GroupJoin_Req), "u1");
    join->Data.GroupJoinReq = std::make_shared<CSigGroupJoinReq>();
    join->Data.GroupJoinReq->UserId = "u1";
    join->Data.GroupJoinReq->GroupId = "G1";
    join->Data.GroupJoinReq->TimeGJoin = 150;
    ASSERT_EQ(0, Push(join));

    auto gInfo = Node(static_cast<uint16_t>(ECmdType::GUserInfo_Req), "u1");
    gInfo->Data.GUserInfoReq = std::make_shared<CSigGUserInfoReq>(CSigGUserInfoReq{"u1", "u1", "G1"});
    auto gList = Node(static_cast<uint16_t>(ECmdType::GUserList_Req), "u1");
    gList->Data.GUserListReq = std::make_shared<CSigGUserListReq>(CSigGUserListReq{"u1", "G1", 5, 0, 0});
    auto gSearch = Node(static_cast<uint16_t>(ECmdType::GUserSearch_Req), "u1");
    gSearch->Data.GUserSearchReq = std::make_shared<CSigGUserSearchReq>(CSigGUserSearchReq{"u1", "G1", "%", 6, 0, 0});
    auto gStream = Node(static_cast<uint16_t>(ECmdType::GStreamList_Req), "u1");
    gStream->Data.GStreamListReq = std::make_shared<CSigGStreamListReq>(CSigGStreamListReq{"u1", "G1", 7, 0, 0});
    auto lList = Node(static_cast<uint16_t>(ECmdType::LUserList_Req), "u1");
    lList->Data.LUserListReq = std::make_shared<CSigLUserListReq>(CSigLUserListReq{"u1", 8, 0, 0});
    auto lSearch = Node(static_cast<uint16_t>(ECmdType::LUserSearch_Req), "u1");
    lSearch->Data.LUserSearchReq = std::make_shared<CSigLUserSearchReq>(CSigLUserSearchReq{"u1", "An", 9, 0, 0});
    for (const NodePtr& n : {gInfo, gList, gSearch, gStream, lList, lSearch})
        ASSERT_EQ(0, Push(n));
    ASSERT_TRUE(Owner.WaitCount(6));
    std::vector<Answer> answers = Owner.Taken();
    ASSERT_EQ(6u, answers.size());
    EXPECT_EQ("GUserInfo", answers[0].op);
    auto r0 = As<CSigGUserInfoRsp>(answers[0]);
    EXPECT_EQ("u1", r0->OperId);
    EXPECT_EQ("u1", r0->UserId);
    EXPECT_EQ("G1", r0->GroupId);
    EXPECT_EQ(1u, r0->GUserInfo.size());
    auto r1 = As<CSigGUserListRsp>(answers[1]);
    EXPECT_EQ("GUserList", answers[1].op);
    EXPECT_EQ("G1", r1->GroupId);
    EXPECT_EQ(5u, r1->PerCount) << "the count asked for, not the count found";
    EXPECT_EQ(1u, r1->GUserInfo.size());
    auto r2 = As<CSigGUserSearchRsp>(answers[2]);
    EXPECT_EQ("%", r2->UNameKey);
    EXPECT_EQ(6u, r2->PerCount);
    EXPECT_EQ(1u, r2->GUserInfo.size());
    auto r3 = As<CSigGStreamListRsp>(answers[3]);
    EXPECT_EQ("GStreamList", answers[3].op);
    EXPECT_EQ(7u, r3->PerCount);
    EXPECT_TRUE(r3->GStreamInfo.empty());
    auto r4 = As<CSigLUserListRsp>(answers[4]);
    EXPECT_EQ(8u, r4->PerCount);
    EXPECT_EQ(1u, r4->LUserInfo.size());
    auto r5 = As<CSigLUserSearchRsp>(answers[5]);
    EXPECT_EQ("An", r5->UNameKey);
    EXPECT_EQ(9u, r5->PerCount);
    EXPECT_EQ(1u, r5->LUserInfo.size());
    for (const Answer& a : answers)
    {
        EXPECT_EQ(0, a.buildRet) << a.op;
        EXPECT_EQ(7u, a.node->PkgIdx.Sequence) << "the node keeps the request's identity";
    }
}

TEST_P(EngineTest, GroupQueriesAnswerOnlyAMemberOfTheGroup)
{
    Make(false);
    ASSERT_EQ(0, Push(LoginNode("u1", "L1", "Ann", 100)));
    NodePtr join = Node(static_cast<uint16_t>(ECmdType::GroupJoin_Req), "u1");
    join->Data.GroupJoinReq = std::make_shared<CSigGroupJoinReq>();
    join->Data.GroupJoinReq->UserId = "u1";
    join->Data.GroupJoinReq->GroupId = "G1";
    join->Data.GroupJoinReq->TimeGJoin = 150;
    ASSERT_EQ(0, Push(join));
    ASSERT_EQ(0, Db.Exec("insert into stream_publish (room_id, user_id, stream_id, start_time) values('G1', 'u1', 5, 1);"));

    // One request of each group query, by oper on a connection of connUser;
    // the number of rows it finds for a member.
    using Make = std::function<NodePtr(const std::string& oper)>;
    struct Query
    {
        const char* name;
        Make make;
    };
    const Query queries[] = {
        {"GUserInfo",
         [](const std::string& oper) {
             auto n = Node(static_cast<uint16_t>(ECmdType::GUserInfo_Req), oper);
             n->Data.GUserInfoReq = std::make_shared<CSigGUserInfoReq>(CSigGUserInfoReq{oper, "u1", "G1"});
             return n;
         }},
        {"GUserList",
         [](const std::string& oper) {
             auto n = Node(static_cast<uint16_t>(ECmdType::GUserList_Req), oper);
             n->Data.GUserListReq = std::make_shared<CSigGUserListReq>(CSigGUserListReq{oper, "G1", 5, 0, 0});
             return n;
         }},
        {"GUserSearch",
         [](const std::string& oper) {
             auto n = Node(static_cast<uint16_t>(ECmdType::GUserSearch_Req), oper);
             n->Data.GUserSearchReq =
                 std::make_shared<CSigGUserSearchReq>(CSigGUserSearchReq{oper, "G1", "%", 5, 0, 0});
             return n;
         }},
        {"GStreamList",
         [](const std::string& oper) {
             auto n = Node(static_cast<uint16_t>(ECmdType::GStreamList_Req), oper);
             n->Data.GStreamListReq = std::make_shared<CSigGStreamListReq>(CSigGStreamListReq{oper, "G1", 5, 0, 0});
             return n;
         }},
    };
    struct Asker
    {
        const char* who;
        std::string oper;
        std::string connUser;
        uint32_t code;
        const char* text;
    };
    const Asker askers[] = {
        {"a member", "u1", "u1", 0, ""},
        {"a user who is not in the group", "u2", "u2", SDB_CODE_NOT_MEMBER, "OperId Is Not A Group Member!"},
        {"somebody naming a member", "u1", "u2", SDB_CODE_NOT_OPERATOR, "OperId Is Not The Login User!"},
    };
    auto rows = [](const Answer& a) -> size_t {
        if (a.op == "GUserInfo")
            return As<CSigGUserInfoRsp>(a)->GUserInfo.size();
        if (a.op == "GUserList")
            return As<CSigGUserListRsp>(a)->GUserInfo.size();
        if (a.op == "GUserSearch")
            return As<CSigGUserSearchRsp>(a)->GUserInfo.size();
        return As<CSigGStreamListRsp>(a)->GStreamInfo.size();
    };
    auto codeOf = [](const Answer& a) -> std::pair<uint32_t, std::string> {
        if (a.op == "GUserInfo")
            return {As<CSigGUserInfoRsp>(a)->Code, As<CSigGUserInfoRsp>(a)->EMsg};
        if (a.op == "GUserList")
            return {As<CSigGUserListRsp>(a)->Code, As<CSigGUserListRsp>(a)->EMsg};
        if (a.op == "GUserSearch")
            return {As<CSigGUserSearchRsp>(a)->Code, As<CSigGUserSearchRsp>(a)->EMsg};
        return {As<CSigGStreamListRsp>(a)->Code, As<CSigGStreamListRsp>(a)->EMsg};
    };
    for (const Query& q : queries)
    {
        for (const Asker& k : askers)
        {
            NodePtr n = q.make(k.oper);
            n->Conn = Conn(k.connUser);
            const size_t before = Owner.Count();
            Push(n);
            ASSERT_EQ(before + 1, Owner.Count()) << q.name << ", " << k.who << ": always answered";
            const Answer a = Owner.Taken().back();
            ASSERT_EQ(q.name, a.op);
            EXPECT_EQ(k.code, codeOf(a).first) << q.name << ", " << k.who;
            EXPECT_EQ(k.text, codeOf(a).second) << q.name << ", " << k.who;
            EXPECT_EQ(k.code == 0 ? 1u : 0u, rows(a)) << q.name << ", " << k.who;
        }
    }
}

TEST_P(EngineTest, ObtainAnswersCarryTheRequestAndTheOperationsOutcome)
{
    Make(false);
    ASSERT_EQ(0, Push(MessageNode(3, "u1", "", "b1", "one", 100)));
    ASSERT_EQ(0, Push(MessageNode(3, "u2", "", "b2", "two", 200)));

    ASSERT_EQ(0, Push(ObtainNode("u1", 3, 0, 4)));
    NodePtr bad = ObtainNode("u1", 9, 0, 4);
    EXPECT_EQ(-1, Push(bad));
    std::vector<Answer> answers = Owner.Taken();
    ASSERT_EQ(2u, answers.size());
    auto ok = As<CSigMsgObtainRsp>(answers[0]);
    EXPECT_EQ(0u, ok->Code);
    EXPECT_EQ("", ok->EMsg);
    EXPECT_EQ("req-u1", ok->ReqId);
    EXPECT_EQ("u1", ok->OperId);
    EXPECT_EQ(4u, ok->PerCount);
    ASSERT_EQ(2u, ok->MsgInfo.size());
    EXPECT_EQ("one", ok->MsgInfo.front()->Content);
    auto failed = As<CSigMsgObtainRsp>(answers[1]);
    EXPECT_EQ(3u, failed->Code);
    EXPECT_EQ("UnKnown Obtain MsgType UnKnown(9)", failed->EMsg);
    EXPECT_EQ("req-u1", failed->ReqId);
    EXPECT_EQ("u1", failed->OperId);
    EXPECT_EQ(4u, failed->PerCount);
    EXPECT_TRUE(failed->MsgInfo.empty());
}

TEST_P(EngineTest, ObtainAndDeleteForAnotherUserAreRefused)
{
    Make(false);
    ASSERT_EQ(0, Push(MessageNode(1, "u1", "u2", "m1", "secret", 100)));

    for (std::shared_ptr<CNetConn> conn : {Conn("u3"), Conn(""), std::shared_ptr<CNetConn>()})
    {
        NodePtr obtain = ObtainNode("u1", 1, 1, 0);
        obtain->Data.MsgObtainReq->MsgId = "m1";
        obtain->Conn = conn;
        EXPECT_EQ(-1, Push(obtain));

        NodePtr del = Node(static_cast<uint16_t>(ECmdType::MsgDelete_Req), "u1");
        del->Conn = conn;
        del->Data.MsgDeleteReq = std::make_shared<CSigMsgDeleteReq>();
        del->Data.MsgDeleteReq->ReqId = "d1";
        del->Data.MsgDeleteReq->OperId = "u1";
        del->Data.MsgDeleteReq->MsgType = 1;
        del->Data.MsgDeleteReq->DeleteWay = 2;
        del->Data.MsgDeleteReq->DeleteType = 1;
        del->Data.MsgDeleteReq->MsgId = "m1";
        EXPECT_EQ(-1, Push(del));
    }
    EXPECT_EQ("1", Value("select count(*) from msg_user;")) << "nothing deleted";
    std::vector<Answer> answers = Owner.Taken();
    ASSERT_EQ(6u, answers.size());
    for (size_t i = 0; i < answers.size(); i += 2)
    {
        auto o = As<CSigMsgObtainRsp>(answers[i]);
        EXPECT_EQ(static_cast<uint32_t>(SDB_CODE_NOT_OPERATOR), o->Code);
        EXPECT_EQ("OperId Is Not The Login User!", o->EMsg);
        EXPECT_TRUE(o->MsgInfo.empty());
        auto d = As<CSigMsgDeleteRsp>(answers[i + 1]);
        EXPECT_EQ("MsgDelete", answers[i + 1].op);
        EXPECT_EQ(static_cast<uint32_t>(SDB_CODE_NOT_OPERATOR), d->Code);
        EXPECT_EQ("d1", d->ReqId);
        EXPECT_EQ("u1", d->OperId);
    }

    // The owner himself deletes it.
    NodePtr del = Node(static_cast<uint16_t>(ECmdType::MsgDelete_Req), "u1");
    del->Data.MsgDeleteReq = std::make_shared<CSigMsgDeleteReq>();
    del->Data.MsgDeleteReq->OperId = "u1";
    del->Data.MsgDeleteReq->MsgType = 1;
    del->Data.MsgDeleteReq->DeleteWay = 2;
    del->Data.MsgDeleteReq->DeleteType = 1;
    del->Data.MsgDeleteReq->MsgId = "m1";
    EXPECT_EQ(0, Push(del));
    EXPECT_EQ("0", Value("select count(*) from msg_user;"));
    EXPECT_EQ(0u, As<CSigMsgDeleteRsp>(Owner.Taken().back())->Code);
}

TEST_P(EngineTest, ListsAreCutToWhatFitsIntoOnePacket)
{
    Make(false);
    const std::string pad(60, 'n');
    for (int i = 0; i < 150; ++i)
    {
        char user[16];
        std::snprintf(user, sizeof(user), "user%03d", i);
        ASSERT_EQ(0, Push(LoginNode(user, "L", pad + user, 1000 + i)));
    }
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(0, Push(MessageNode(3, "u1", "", "big" + std::to_string(i), std::string(1000, 'a' + i), 100 + i)));

    auto lList = Node(static_cast<uint16_t>(ECmdType::LUserList_Req), "u1");
    lList->Data.LUserListReq = std::make_shared<CSigLUserListReq>();
    lList->Data.LUserListReq->OperId = "u1";
    ASSERT_EQ(0, Push(lList));
    ASSERT_EQ(0, Push(ObtainNode("u1", 3, 0, 0)));
    std::vector<Answer> answers = Owner.Taken();
    ASSERT_EQ(2u, answers.size());

    auto users = As<CSigLUserListRsp>(answers[0]);
    EXPECT_EQ(0, answers[0].buildRet);
    EXPECT_LE(answers[0].pkgLen, SIG_PKG_MAX_LEN);
    ASSERT_GT(users->LUserInfo.size(), 10u);
    ASSERT_LT(users->LUserInfo.size(), 150u);
    int i = 0;
    for (const auto& u : users->LUserInfo)
    {
        char user[16];
        std::snprintf(user, sizeof(user), "user%03d", i++);
        EXPECT_EQ(user, u->UserId) << "the earliest logins, in order";
    }
    // One more record would not have fitted.
    auto more = std::make_shared<CSigLUserListRsp>(*users);
    more->LUserInfo.push_back(users->LUserInfo.back());
    CNetPkgIdx idx;
    CZDataBufPtr pkg;
    EXPECT_EQ(-1, CSigPkg::GetInstance()->BuildLUserListRsp(idx, more, pkg));

    auto msgs = As<CSigMsgObtainRsp>(answers[1]);
    EXPECT_EQ(0, answers[1].buildRet);
    EXPECT_EQ(0u, msgs->PerCount);
    ASSERT_EQ(3u, msgs->MsgInfo.size()) << "three 1000-byte messages fit, four do not";
    EXPECT_EQ("big0", msgs->MsgInfo.front()->MsgId);
    EXPECT_EQ("big2", msgs->MsgInfo.back()->MsgId);
}

TEST_P(EngineTest, AfterStopNodesAreQueuedButNeverServed)
{
    Make(true);
    Engine->Stop();
    EXPECT_FALSE(Engine->GetMod(0)->IsRunning());
    EXPECT_EQ(0, Push(LUserInfoNode("user1", "x")));
    EXPECT_EQ(0, Push(LoginNode("user1", "L1", "Ann", 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(0u, Owner.Count());
    Engine->Uninit();
    EXPECT_EQ(0u, Owner.Count());
    EXPECT_EQ("0", Value("select count(*) from ulogin_status;"));
    EXPECT_EQ(nullptr, Engine->GetMod(0));
    EXPECT_EQ(-1, Push(LUserInfoNode("user1", "x"))) << "no modules after Uninit";
}

TEST_P(EngineTest, EveryThreadedModuleLogsItsStart)
{
    std::mutex m;
    std::vector<std::string> lines;
    SetSDBLogHook([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(line);
    });
    Make(true, 3);
    SetSDBLogHook(nullptr);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(3, std::count(lines.begin(), lines.end(), std::string("SigDB Msg Proc Thread Start!")));
}

INSTANTIATE_ON_BOTH_DATABASES(EngineTest);

TEST(EngineWithoutOwner, AnswersAreDroppedAndResultsKept)
{
    CSDBEngine engine(nullptr, 1, false, [](uint32_t) { return std::make_shared<CSDBAct>(CSDBConf{}); });
    EXPECT_EQ(-1, engine.Init()) << "its store has no database";
    NodePtr n = LUserInfoNode("x", "y");
    EXPECT_EQ(-1, engine.PushNode(n)) << "no module was made";
    CSDBEngine bare(nullptr, 1, true);
    std::shared_ptr<CSWNode> node;
    std::shared_ptr<CSigLUserInfoRsp> rsp = std::make_shared<CSigLUserInfoRsp>();
    EXPECT_EQ(-1, bare.SendLUserInfoRsp(nullptr, node, rsp)) << "no owner";
}
} // namespace
