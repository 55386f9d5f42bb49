// Obtaining stored messages on MariaDB and on SQLite: every filter of every
// message kind, the time window and the count, the messages hidden by the
// requester's own deletion marks and by Sign removal, who may read what,
// content round trips and the refusals.

#include "StoreTestBase.h"
#include "act/SDBCodes.h"

namespace
{

using Ids = std::vector<std::string>;

// User a takes part in u1..u7, not in u8; a is a member of G1 and G2, not
// of G3.
const StoredMsg kStored[] = {
    {kUser, "u1", "a", "b", 200, 1000},   {kUser, "u2", "b", "a", 201, 2000},   {kUser, "u3", "a", "b", 400, 5000},
    {kUser, "u4", "a", "b", 401, 5999},   {kUser, "u5", "a", "c", 200, 6000},   {kUser, "u6", "c", "a", 0, 3000},
    {kUser, "u7", "b", "a", 199, 7000},   {kUser, "u8", "b", "c", 200, 4000},   {kGroup, "g1", "a", "G1", 200, 1000},
    {kGroup, "g2", "b", "G1", 400, 5000}, {kGroup, "g3", "a", "G1", 401, 5500}, {kGroup, "g4", "a", "G2", 200, 6000},
    {kGroup, "g5", "b", "G1", 0, 6500},   {kGroup, "g6", "c", "G3", 200, 3000}, {kBCast, "b1", "a", "all", 200, 1000},
    {kBCast, "b2", "b", "all", 400, 5000}, {kBCast, "b3", "a", "all", 401, 5999}, {kBCast, "b4", "c", "x", 0, 6000},
};

struct FilterCase
{
    const char* what;
    uint32_t kind;
    uint32_t filter;
    const char* sender;
    const char* recver;
    const char* msgId;
    uint32_t srv;
    uint64_t begin;
    uint64_t end;
    uint32_t perCount;
    Ids expected; // in order
};

// Every case asks as user a.
const FilterCase kFilterCases[] = {
    {"user All both directions", kUser, 0, "a", "b", "", 0, 0, 0, 0, {"u1", "u2", "u3", "u4", "u7"}},
    {"user All asked from the other side", kUser, 0, "b", "a", "", 0, 0, 0, 0, {"u1", "u2", "u3", "u4", "u7"}},
    {"user All window", kUser, 0, "a", "b", "", 0, 5000, 6000, 0, {"u3", "u4"}},
    {"user All end equal begin: no upper bound", kUser, 0, "a", "b", "", 0, 5000, 5000, 0, {"u3", "u4", "u7"}},
    {"user All end below begin: no upper bound", kUser, 0, "a", "b", "", 0, 5000, 10, 0, {"u3", "u4", "u7"}},
    {"user All one millisecond", kUser, 0, "a", "b", "", 0, 5999, 6000, 0, {"u4"}},
    {"user All count 2: the oldest", kUser, 0, "a", "b", "", 0, 0, 0, 2, {"u1", "u2"}},
    {"user MsgID ignores the rest", kUser, 1, "x", "y", "u5", 7, 99999, 0, 1, {"u5"}},
    {"user MsgID of others' message", kUser, 1, "", "", "u8", 0, 0, 0, 0, {}},
    {"user Service band 200", kUser, 2, "a", "b", "", 200, 0, 0, 0, {"u1", "u2"}},
    {"user Service band 400", kUser, 2, "b", "a", "", 400, 0, 0, 0, {"u3", "u4"}},
    {"user Service single 401", kUser, 2, "a", "b", "", 401, 0, 0, 0, {"u4"}},
    {"user Service band 0", kUser, 2, "a", "b", "", 0, 0, 0, 0, {"u7"}},
    {"user SenderID one direction", kUser, 3, "a", "b", "", 0, 0, 0, 0, {"u1", "u3", "u4"}},
    {"user SService", kUser, 4, "a", "b", "", 400, 0, 5999, 0, {"u3"}},
    {"user RecverID other direction", kUser, 5, "a", "b", "", 0, 0, 0, 0, {"u2", "u7"}},
    {"user RService", kUser, 6, "a", "b", "", 200, 0, 0, 0, {"u2"}},
    {"user All between others", kUser, 0, "b", "c", "", 0, 0, 0, 0, {}},
    {"group All", kGroup, 0, "", "G1", "", 0, 0, 0, 0, {"g1", "g2", "g3", "g5"}},
    {"group All window", kGroup, 0, "", "G1", "", 0, 5000, 6000, 0, {"g2", "g3"}},
    {"group All count 3", kGroup, 0, "", "G1", "", 0, 0, 0, 3, {"g1", "g2", "g3"}},
    {"group MsgID in another group", kGroup, 1, "", "G1", "g4", 0, 0, 0, 0, {"g4"}},
    {"group MsgID in a group of others", kGroup, 1, "", "G3", "g6", 0, 0, 0, 0, {}},
    {"group Service band 400", kGroup, 2, "", "G1", "", 400, 0, 0, 0, {"g2", "g3"}},
    {"group Service band 0", kGroup, 2, "", "G1", "", 0, 0, 0, 0, {"g5"}},
    {"group UserID", kGroup, 3, "a", "G1", "", 0, 0, 0, 0, {"g1", "g3"}},
    {"group UService", kGroup, 4, "a", "G1", "", 400, 0, 0, 0, {"g3"}},
    {"group All of a group of others", kGroup, 0, "", "G3", "", 0, 0, 0, 0, {}},
    {"broadcast All", kBCast, 0, "", "", "", 0, 0, 0, 0, {"b1", "b2", "b3", "b4"}},
    {"broadcast All window", kBCast, 0, "", "", "", 0, 5000, 6000, 0, {"b2", "b3"}},
    {"broadcast MsgID", kBCast, 1, "", "", "b2", 0, 0, 0, 0, {"b2"}},
    {"broadcast Service band 400", kBCast, 2, "", "", "", 400, 0, 0, 0, {"b2", "b3"}},
    {"broadcast Service single 401", kBCast, 2, "", "", "", 401, 0, 0, 0, {"b3"}},
    {"broadcast UserID", kBCast, 3, "a", "", "", 0, 0, 0, 0, {"b1", "b3"}},
    {"broadcast UService", kBCast, 4, "c", "", "", 0, 0, 0, 0, {"b4"}},
    {"nothing matches", kGroup, 3, "nobody", "G1", "", 0, 0, 0, 0, {}},
};

class ObtainTest : public StoreTestBase
{
protected:
    void SetUp() override
    {
        StoreTestBase::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(StoreAll(kStored));
        CNetResult res;
        const std::pair<const char*, const char*> members[] = {{"a", "G1"}, {"a", "G2"}, {"b", "G1"}, {"c", "G3"}};
        for (const auto& m : members)
            ASSERT_EQ(0, Join(m.first, m.second)) << res.Text;
    }

    int Join(const std::string& user, const std::string& group)
    {
        auto login = std::make_shared<CSigLoginReq>();
        login->UserId = user;
        login->LoginId = "L-" + user;
        auto req = std::make_shared<CSigGroupJoinReq>();
        req->UserId = user;
        req->GroupId = group;
        CNetResult res;
        return Act->AddGroupJoinStatus(req, login, res);
    }

    static std::shared_ptr<CSigMsgObtainReq> Req(const FilterCase& c, const std::string& oper)
    {
        auto r = std::make_shared<CSigMsgObtainReq>();
        r->ReqId = "req";
        r->OperId = oper;
        CopySelectValues(c, *r);
        r->ObtainType = c.filter;
        r->PerCount = c.perCount;
        return r;
    }

    Ids Obtain(const std::shared_ptr<CSigMsgObtainReq>& req, int expectRet = 0)
    {
        Res = CNetResult();
        List.clear();
        EXPECT_EQ(expectRet, Act->ObtainMsg(req, List, Res)) << Res.Text;
        Ids ids;
        for (const auto& m : List)
            ids.push_back(m->MsgId);
        return ids;
    }

    int Delete(uint32_t way, uint32_t kind, const std::string& oper, const std::string& msgId)
    {
        auto d = std::make_shared<CSigMsgDeleteReq>();
        d->OperId = oper;
        d->DeleteWay = way;
        d->MsgType = kind;
        d->DeleteType = 1; // MsgID
        d->MsgId = msgId;
        d->TimeDelete = 99;
        CNetResult res;
        return Act->DelMsg(d, res);
    }

    CSDBAct::MsgInfoList List;
    CNetResult Res;
};

TEST_P(ObtainTest, EveryFilterReturnsItsMessagesOldestFirst)
{
    for (const FilterCase& c : kFilterCases)
    {
        EXPECT_EQ(c.expected, Obtain(Req(c, "a"))) << c.what;
        EXPECT_EQ(0, Res.Code) << c.what;
        EXPECT_EQ("", Res.Text) << c.what;
    }
}

TEST_P(ObtainTest, OwnDeletionMarksHideFromTheRequesterOnly)
{
    const FilterCase& userAll = kFilterCases[0];
    ASSERT_EQ(0, Delete(0, kUser, "a", "u1")); // Self
    EXPECT_EQ((Ids{"u2", "u3", "u4", "u7"}), Obtain(Req(userAll, "a")));
    EXPECT_EQ((Ids{"u1", "u2", "u3", "u4", "u7"}), Obtain(Req(userAll, "b"))) << "a's mark does not hide from b";

    const FilterCase& groupAll = kFilterCases[18];
    ASSERT_EQ(0, Delete(0, kGroup, "b", "g1"));
    EXPECT_EQ((Ids{"g1", "g2", "g3", "g5"}), Obtain(Req(groupAll, "a")));
    EXPECT_EQ((Ids{"g2", "g3", "g5"}), Obtain(Req(groupAll, "b")));

    const FilterCase& bcastId = kFilterCases[30];
    ASSERT_EQ(0, Delete(0, kBCast, "a", "b2"));
    EXPECT_EQ((Ids{}), Obtain(Req(bcastId, "a")));
    EXPECT_EQ((Ids{"b2"}), Obtain(Req(bcastId, "c")));
}

TEST_P(ObtainTest, SignRemovedMessagesAreHiddenFromEverybodyAndCancelledOnesComeBack)
{
    ASSERT_EQ(0, Delete(1, kUser, "a", "u3")); // Sign
    const FilterCase& userAll = kFilterCases[0];
    EXPECT_EQ((Ids{"u1", "u2", "u4", "u7"}), Obtain(Req(userAll, "a")));
    EXPECT_EQ((Ids{"u1", "u2", "u4", "u7"}), Obtain(Req(userAll, "b")));

    CNetResult res;
    ASSERT_EQ(0, Act->AddMsg(Msg(kBCast, "a", "", "cancel", 1, 1, "b1", 8000), res)) << res.Text;
    FilterCase byId = kFilterCases[30];
    byId.msgId = "b1";
    ASSERT_EQ((Ids{"b1"}), Obtain(Req(byId, "c")));
    EXPECT_EQ(1u, List.front()->MsgState);
}

TEST_P(ObtainTest, RecordsCarryTheStoredValuesAndContentRoundTrips)
{
    CNetResult res;
    auto bin = Msg(kUser, "a", "b", "bin", 1001, 1, std::string("\0\xff", 2), 9000);
    bin->BMsgBinary = true;
    ASSERT_EQ(0, Act->AddMsg(bin, res)) << res.Text;
    auto text = Msg(kUser, "a", "b", "text", 1001, 1, "it's {\"a\":1} \\", 9001);
    ASSERT_EQ(0, Act->AddMsg(text, res)) << res.Text;
    FilterCase service = kFilterCases[11];
    service.srv = 1001;
    ASSERT_EQ((Ids{"bin", "text"}), Obtain(Req(service, "b")));
    const CMsgInfo& b = *List.front();
    EXPECT_EQ(std::string("\0\xff", 2), b.Content);
    EXPECT_TRUE(b.BMsgBinary);
    EXPECT_EQ("a", b.SenderId);
    EXPECT_EQ("b", b.RecverId);
    EXPECT_EQ("name of a", b.SenderName);
    EXPECT_EQ(kUser, b.MsgType);
    EXPECT_EQ(1001u, b.SrvType);
    EXPECT_EQ(0u, b.MsgState);
    EXPECT_EQ(9000u, b.TimeCreate);
    EXPECT_EQ(0u, b.TimeRemove);
    const CMsgInfo& t = *List.back();
    EXPECT_EQ("it's {\"a\":1} \\", t.Content);
    EXPECT_FALSE(t.BMsgBinary);
}

TEST_P(ObtainTest, IdsWithQuotesSelectTheirMessageAndNothingElse)
{
    const std::string id = "it's \\ \"odd\"";
    CNetResult res;
    ASSERT_EQ(0, Act->AddMsg(Msg(kUser, "a'b", "c", id, 200, 1, "x", 100), res)) << res.Text;
    FilterCase byId = kFilterCases[7];
    byId.msgId = id.c_str();
    EXPECT_EQ((Ids{id}), Obtain(Req(byId, "a'b")));
    byId.msgId = "x' or '1'='1";
    EXPECT_EQ((Ids{}), Obtain(Req(byId, "a")));
    FilterCase all = kFilterCases[0];
    all.sender = "a' or '1'='1";
    EXPECT_EQ((Ids{}), Obtain(Req(all, "a")));
}

TEST_P(ObtainTest, AnEmptyRequesterGetsAnEmptyList)
{
    EXPECT_EQ((Ids{}), Obtain(Req(kFilterCases[28], "")));
    EXPECT_EQ(0, Res.Code);
}

TEST_P(ObtainTest, UnknownKindsAndFiltersAreNamed)
{
    struct Case
    {
        uint32_t kind;
        uint32_t filter;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "UnKnown Obtain MsgType None(0)"},
        {7, 0, "UnKnown Obtain MsgType UnKnown(7)"},
        {kUser, 7, "UnKnown User Msg ObtainType UnKnown(7)"},
        {kGroup, 5, "UnKnown Group Msg ObtainType UnKnown(5)"},
        {kBCast, 5, "UnKnown BCast Msg ObtainType UnKnown(5)"},
        {kBCast, 4294967295u, "UnKnown BCast Msg ObtainType UnKnown(4294967295)"},
    };
    for (const Case& c : cases)
    {
        FilterCase f = kFilterCases[0];
        f.kind = c.kind;
        f.filter = c.filter;
        EXPECT_EQ((Ids{}), Obtain(Req(f, "a"), -1));
        EXPECT_EQ(SDB_CODE_UNKNOWN, Res.Code);
        EXPECT_EQ(c.text, Res.Text);
    }
}

TEST_P(ObtainTest, ARejectedStatementGivesCode21WithTheDatabasesText)
{
    ASSERT_EQ(0, Db.Exec("drop table msg_user_del;"));
    EXPECT_EQ((Ids{}), Obtain(Req(kFilterCases[0], "a"), -1));
    EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
    EXPECT_NE(std::string::npos, Res.Text.find("msg_user_del")) << Res.Text;
}

INSTANTIATE_ON_BOTH_DATABASES(ObtainTest);

TEST(ObtainWithoutConnection, EveryFilterFailsWithCodeAndEmptyText)
{
    CSDBAct act(CSDBConf{});
    for (const FilterCase& c : kFilterCases)
    {
        auto r = std::make_shared<CSigMsgObtainReq>();
        r->OperId = "a";
        r->MsgType = c.kind;
        r->ObtainType = c.filter;
        CSDBAct::MsgInfoList list;
        CNetResult res;
        EXPECT_EQ(-1, act.ObtainMsg(r, list, res)) << c.what;
        EXPECT_EQ(SDB_CODE_DB_ERROR, res.Code);
        EXPECT_EQ("", res.Text);
        EXPECT_TRUE(list.empty());
    }
}
} // namespace
