// Deleting messages on MariaDB and on SQLite: the selectors shared by the
// delete ways, deletion marks (Self), the removed mark (Sign), deleted rows
// (Real), and the unknown ways, kinds and selectors.

#include "StoreTestBase.h"
#include "act/SDBCodes.h"

#include <algorithm>
#include <set>

namespace
{
constexpr uint32_t kSelf = 0;
constexpr uint32_t kSign = 1;
constexpr uint32_t kReal = 2;
constexpr uint64_t kDeleteTime = 777000;

using Ids = std::set<std::string>;

// Every message of every case: user messages between a, b and c, group
// messages in G1 and G2, broadcasts. User a takes part in every user message
// and sent every group and broadcast message except g2 and b2.
const StoredMsg kStored[] = {
    {kUser, "u1", "a", "b", 200, 1000},  {kUser, "u2", "b", "a", 201, 2000},  {kUser, "u3", "a", "b", 400, 5000},
    {kUser, "u4", "a", "b", 401, 5999},  {kUser, "u5", "a", "c", 200, 6000},  {kUser, "u6", "c", "a", 0, 3000},
    {kUser, "u7", "b", "a", 199, 7000},  {kGroup, "g1", "a", "G1", 200, 1000}, {kGroup, "g2", "b", "G1", 400, 5000},
    {kGroup, "g3", "a", "G1", 401, 5500}, {kGroup, "g4", "a", "G2", 200, 6000}, {kGroup, "g5", "a", "G1", 0, 6000},
    {kBCast, "b1", "a", "all", 200, 1000}, {kBCast, "b2", "b", "all", 400, 5000},
    {kBCast, "b3", "a", "all", 401, 5999}, {kBCast, "b4", "a", "some", 0, 6000},
};
const Ids kOwnedByA = {"u1", "u2", "u3", "u4", "u5", "u6", "u7", "g1", "g3", "g4", "g5", "b1", "b3", "b4"};
// What a sent himself: only these can he delete for good.
const Ids kSentByA = {"u1", "u3", "u4", "u5", "g1", "g3", "g4", "g5", "b1", "b3", "b4"};

struct SelectCase
{
    const char* what;
    uint32_t kind;
    uint32_t selector;
    const char* sender;
    const char* recver;
    const char* msgId;
    uint32_t srv;
    uint64_t begin;
    uint64_t end;
    Ids selected;
};

const SelectCase kSelectCases[] = {
    {"user All both directions", kUser, 0, "a", "b", "", 0, 0, 0, {"u1", "u2", "u3", "u4", "u7"}},
    {"user All window", kUser, 0, "a", "b", "", 0, 5000, 6000, {"u3", "u4"}},
    {"user All end equal begin: no upper bound", kUser, 0, "a", "b", "", 0, 5000, 5000, {"u3", "u4", "u7"}},
    {"user All end below begin: no upper bound", kUser, 0, "a", "b", "", 0, 5000, 10, {"u3", "u4", "u7"}},
    {"user All one millisecond", kUser, 0, "a", "b", "", 0, 5999, 6000, {"u4"}},
    {"user MsgID ignores the rest", kUser, 1, "x", "y", "u5", 7, 99999, 0, {"u5"}},
    {"user Service band 200", kUser, 2, "a", "b", "", 200, 0, 0, {"u1", "u2"}},
    {"user Service band 400", kUser, 2, "b", "a", "", 400, 0, 0, {"u3", "u4"}},
    {"user Service single 401", kUser, 2, "a", "b", "", 401, 0, 0, {"u4"}},
    {"user Service band 0", kUser, 2, "a", "b", "", 0, 0, 0, {"u7"}},
    {"user SenderID one direction", kUser, 3, "a", "b", "", 0, 0, 0, {"u1", "u3", "u4"}},
    {"user SService", kUser, 4, "a", "b", "", 400, 0, 5999, {"u3"}},
    {"user RecverID other direction", kUser, 5, "a", "b", "", 0, 0, 0, {"u2", "u7"}},
    {"user RService", kUser, 6, "a", "b", "", 200, 0, 0, {"u2"}},
    {"group All", kGroup, 0, "", "G1", "", 0, 0, 0, {"g1", "g2", "g3", "g5"}},
    {"group All window", kGroup, 0, "", "G1", "", 0, 5000, 6000, {"g2", "g3"}},
    {"group MsgID in another group", kGroup, 1, "", "G1", "g4", 0, 0, 0, {"g4"}},
    {"group Service band 400", kGroup, 2, "", "G1", "", 400, 0, 0, {"g2", "g3"}},
    {"group Service band 0", kGroup, 2, "", "G1", "", 0, 0, 0, {"g5"}},
    {"group UserID", kGroup, 3, "a", "G1", "", 0, 0, 0, {"g1", "g3", "g5"}},
    {"group UService", kGroup, 4, "a", "G1", "", 400, 0, 0, {"g3"}},
    {"broadcast All", kBCast, 0, "", "", "", 0, 0, 0, {"b1", "b2", "b3", "b4"}},
    {"broadcast All window", kBCast, 0, "", "", "", 0, 5000, 6000, {"b2", "b3"}},
    {"broadcast MsgID", kBCast, 1, "", "", "b2", 0, 0, 0, {"b2"}},
    {"broadcast Service band 400", kBCast, 2, "", "", "", 400, 0, 0, {"b2", "b3"}},
    {"broadcast Service single 401", kBCast, 2, "", "", "", 401, 0, 0, {"b3"}},
    {"broadcast UserID", kBCast, 3, "a", "", "", 0, 0, 0, {"b1", "b3", "b4"}},
    {"broadcast UService", kBCast, 4, "a", "", "", 0, 0, 0, {"b4"}},
    {"nothing matches", kGroup, 3, "nobody", "G1", "", 0, 0, 0, {}},
};

class DeleteTest : public StoreTestBase
{
protected:
    void SetUp() override
    {
        StoreTestBase::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(StoreAll(kStored));
    }

    static std::shared_ptr<CSigMsgDeleteReq> Req(uint32_t way, const SelectCase& c, const std::string& oper)
    {
        auto r = std::make_shared<CSigMsgDeleteReq>();
        r->ReqId = "req";
        r->OperId = oper;
        r->DeleteWay = way;
        CopySelectValues(c, *r);
        r->DeleteType = c.selector;
        r->TimeDelete = kDeleteTime;
        return r;
    }

    int Del(const std::shared_ptr<CSigMsgDeleteReq>& req)
    {
        Res = CNetResult();
        return Act->DelMsg(req, Res);
    }

    Ids Set(const std::string& sql)
    {
        std::vector<std::string> col = Column(sql);
        return Ids(col.begin(), col.end());
    }

    Ids AllIds()
    {
        Ids all;
        for (uint32_t k : {kUser, kGroup, kBCast})
        {
            Ids part = Set(std::string("select msg_id from ") + TableOf(k) + ";");
            all.insert(part.begin(), part.end());
        }
        return all;
    }

    Ids Removed(uint32_t kind)
    {
        return Set(std::string("select msg_id from ") + TableOf(kind) + " where msg_state = 2 and remove_time = " +
                   std::to_string(kDeleteTime) + ";");
    }

    static Ids Intersect(const Ids& a, const Ids& b)
    {
        Ids out;
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.begin()));
        return out;
    }

    CNetResult Res;
};

TEST_P(DeleteTest, SelfMarksExactlyTheSelectedMessages)
{
    for (const SelectCase& c : kSelectCases)
    {
        for (const char* table : {"msg_user_del", "msg_group_del", "msg_bcast_del"})
            ASSERT_EQ(0, Db.Exec(std::string("delete from ") + table + ";"));
        // The marks belong to the operator, who need not take part.
        ASSERT_EQ(0, Del(Req(kSelf, c, "op"))) << c.what << ": " << Res.Text;
        EXPECT_EQ(0, Res.Code);
        EXPECT_EQ("", Res.Text);
        std::string marks = std::string("select msg_id from ") + TableOf(c.kind) + "_del where user_id = 'op' and "
                            "delete_time = " + std::to_string(kDeleteTime) + ";";
        EXPECT_EQ(c.selected, Set(marks)) << c.what;
        EXPECT_EQ("0", Value("select count(*) from msg_user_del where user_id <> 'op';"));
        EXPECT_EQ(std::to_string(c.selected.size()),
                  Value("select (select count(*) from msg_user_del) + (select count(*) from msg_group_del) + "
                        "(select count(*) from msg_bcast_del);"))
            << c.what << ": no marks in the other kinds' tables";
    }
    EXPECT_EQ(16u, AllIds().size()) << "Self keeps every message";
    EXPECT_EQ("0", Value("select count(*) from msg_user where msg_state <> 0;"));
}

TEST_P(DeleteTest, SignMarksTheOperatorsSelectedMessagesRemoved)
{
    for (const SelectCase& c : kSelectCases)
    {
        for (uint32_t k : {kUser, kGroup, kBCast})
            ASSERT_EQ(0, Db.Exec(std::string("update ") + TableOf(k) + " set msg_state = 0, remove_time = 0;"));
        ASSERT_EQ(0, Del(Req(kSign, c, "a"))) << c.what << ": " << Res.Text;
        EXPECT_EQ(0, Res.Code);
        EXPECT_EQ(Intersect(c.selected, kOwnedByA), Removed(c.kind)) << c.what;
        size_t total = 0;
        for (uint32_t k : {kUser, kGroup, kBCast})
            total += Set(std::string("select msg_id from ") + TableOf(k) + " where msg_state <> 0;").size();
        EXPECT_EQ(Intersect(c.selected, kOwnedByA).size(), total) << c.what << ": nothing else changed";
    }
    EXPECT_EQ(16u, AllIds().size()) << "Sign keeps every row";
}

TEST_P(DeleteTest, RealDeletesTheOperatorsSelectedMessages)
{
    for (const SelectCase& c : kSelectCases)
    {
        Ids before = AllIds();
        ASSERT_EQ(0, Del(Req(kReal, c, "a"))) << c.what << ": " << Res.Text;
        Ids gone;
        Ids after = AllIds();
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::inserter(gone, gone.begin()));
        EXPECT_EQ(Intersect(Intersect(c.selected, kSentByA), before), gone) << c.what;
        // Put the rows back for the next case.
        for (const StoredMsg& s : kStored)
        {
            if (after.count(s.id) != 0)
                continue;
            CNetResult res;
            ASSERT_EQ(0, Store(s, res));
        }
    }
}

TEST_P(DeleteTest, OnlyTheSenderDeletesAUserMessageForGood)
{
    // u2 and u7 went from b to a: a may hide them from his own view, but
    // they stay for b.
    SelectCase fromB = kSelectCases[12]; // user RecverID: b's messages to a
    ASSERT_EQ(0, Del(Req(kReal, fromB, "a"))) << Res.Text;
    EXPECT_EQ(1u, Set("select msg_id from msg_user where msg_id = 'u2';").size());
    EXPECT_EQ(1u, Set("select msg_id from msg_user where msg_id = 'u7';").size());
    ASSERT_EQ(0, Del(Req(kSelf, fromB, "a"))) << Res.Text;
    EXPECT_EQ((Ids{"u2", "u7"}), Set("select msg_id from msg_user_del where user_id = 'a';"));
    // Their sender deletes them.
    SelectCase bToA = kSelectCases[10]; // user SenderID with sender b, receiver a
    bToA.sender = "b";
    bToA.recver = "a";
    ASSERT_EQ(0, Del(Req(kReal, bToA, "b"))) << Res.Text;
    EXPECT_TRUE(Set("select msg_id from msg_user where msg_id in ('u2', 'u7');").empty());
}

TEST_P(DeleteTest, RealLeavesTheDeletionMarksOfDeletedMessages)
{
    SelectCase groupAll = kSelectCases[14];
    ASSERT_EQ(0, Del(Req(kSelf, groupAll, "b")));
    EXPECT_EQ("4", Value("select count(*) from msg_group_del where user_id = 'b';"));
    ASSERT_EQ(0, Del(Req(kReal, groupAll, "a")));
    EXPECT_EQ((Ids{"g2", "g4"}), Set("select msg_id from msg_group;")) << "a's messages of G1 are gone";
    EXPECT_EQ("4", Value("select count(*) from msg_group_del where user_id = 'b';"));
}

TEST_P(DeleteTest, RealReportsTheDatabasesRefusal)
{
    ASSERT_EQ(0, Db.Exec("drop table msg_bcast;"));
    EXPECT_EQ(-1, Del(Req(kReal, kSelectCases[21], "a")));
    EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
    EXPECT_NE(std::string::npos, Res.Text.find("msg_bcast")) << Res.Text;
    EXPECT_EQ("7", Value("select count(*) from msg_user;"));
    EXPECT_EQ("5", Value("select count(*) from msg_group;"));
}

TEST_P(DeleteTest, SignOnlyTouchesWhatTheOperatorMayChange)
{
    SelectCase groupAll = kSelectCases[14];
    ASSERT_EQ(0, Del(Req(kSign, groupAll, "b")));
    EXPECT_EQ((Ids{"g2"}), Removed(kGroup)) << "b sent only g2";
    SelectCase userAll = kSelectCases[0];
    ASSERT_EQ(0, Del(Req(kSign, userAll, "c")));
    EXPECT_TRUE(Removed(kUser).empty()) << "c takes no part between a and b";
    ASSERT_EQ(0, Del(Req(kSign, userAll, "b")));
    EXPECT_EQ((Ids{"u1", "u2", "u3", "u4", "u7"}), Removed(kUser)) << "b is party to them";
    SelectCase byId = kSelectCases[23]; // broadcast b2, sent by b
    ASSERT_EQ(0, Del(Req(kReal, byId, "a")));
    EXPECT_EQ(1u, Set("select msg_id from msg_bcast where msg_id = 'b2';").size()) << "a cannot delete b's row";
}

TEST_P(DeleteTest, SignMarksCancelledRowsAgainWithTheNewTime)
{
    CNetResult res;
    ASSERT_EQ(0, Act->AddMsg(Msg(kGroup, "a", "G1", "cancel", 1, 1, "g1", 4242), res));
    ASSERT_EQ("1", Value("select msg_state from msg_group where msg_id = 'g1';"));
    SelectCase byId = kSelectCases[16];
    byId.msgId = "g1";
    ASSERT_EQ(0, Del(Req(kSign, byId, "a")));
    EXPECT_EQ("2", Value("select msg_state from msg_group where msg_id = 'g1';"));
    EXPECT_EQ(std::to_string(kDeleteTime), Value("select remove_time from msg_group where msg_id = 'g1';"));
}

TEST_P(DeleteTest, RepeatedSelfMarkIsSkippedAndKeepsItsTime)
{
    SelectCase byId = kSelectCases[5]; // user u5
    auto first = Req(kSelf, byId, "op");
    ASSERT_EQ(0, Del(first));
    auto second = Req(kSelf, byId, "op");
    second->TimeDelete = kDeleteTime + 5;
    EXPECT_EQ(0, Del(second)) << Res.Text;
    EXPECT_EQ(0, Res.Code);
    EXPECT_EQ((std::vector<std::string>{std::to_string(kDeleteTime)}),
              Column("select delete_time from msg_user_del where msg_id = 'u5';"));
    // A selection with old and new messages marks the new ones and skips the old.
    SelectCase all = kSelectCases[0];
    ASSERT_EQ(0, Del(Req(kSelf, all, "op")));
    ASSERT_EQ(0, Del(Req(kSelf, kSelectCases[10], "op")));
    EXPECT_EQ("5", Value("select count(*) from msg_user_del where msg_id <> 'u5';"));
    // Another user's mark of the same message is a mark of its own.
    ASSERT_EQ(0, Del(Req(kSelf, byId, "other")));
    EXPECT_EQ("2", Value("select count(*) from msg_user_del where msg_id = 'u5';"));
}

TEST_P(DeleteTest, IdsWithQuotesSelectTheirMessage)
{
    const std::string id = "it's \\ \"odd\"";
    CNetResult res;
    ASSERT_EQ(0, Act->AddMsg(Msg(kUser, "a'b", "c", id, 200, 1, "x", 100), res)) << res.Text;
    SelectCase byId = kSelectCases[5];
    byId.msgId = id.c_str();
    ASSERT_EQ(0, Del(Req(kSelf, byId, "o'p"))) << Res.Text;
    auto rows = Rows("select msg_id, user_id from msg_user_del;");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(id, rows[0][0]);
    EXPECT_EQ("o'p", rows[0][1]);
    ASSERT_EQ(0, Del(Req(kSign, byId, "a'b"))) << Res.Text;
    EXPECT_EQ("1", Value("select count(*) from msg_user where msg_state = 2;"));
    EXPECT_EQ(16u + 1u, AllIds().size());
}

TEST_P(DeleteTest, NulInASelectorValueIsRefused)
{
    SelectCase byId = kSelectCases[5];
    for (uint32_t way : {kSelf, kSign, kReal})
    {
        auto req = Req(way, byId, "op");
        req->MsgId = std::string("u5\0x", 4);
        EXPECT_EQ(-1, Del(req));
        EXPECT_EQ(SDB_CODE_BAD_VALUE, Res.Code);
    }
    EXPECT_EQ("0", Value("select count(*) from msg_user_del;"));
    EXPECT_EQ(16u, AllIds().size());
}

TEST_P(DeleteTest, UnknownWaysKindsAndSelectorsAreNamed)
{
    struct Case
    {
        uint32_t way;
        uint32_t kind;
        uint32_t selector;
        const char* text;
    };
    const Case cases[] = {
        {7, kUser, 0, "UnKnown Delete Way UnKnown(7)"},
        {kSelf, 0, 0, "UnKnown Delete MsgType None(0)"},
        {kSelf, 9, 0, "UnKnown Delete MsgType UnKnown(9)"},
        {kSign, 0, 0, "UnKnown Delete MsgType None(0)"},
        {kSign, 4, 0, "UnKnown Delete MsgType UnKnown(4)"},
        {kReal, 0, 0, "UnKnown Real Delete MsgType None(0)"},
        {kSelf, kGroup, 5, "UnKnown Group Msg DeleteType UnKnown(5)"},
        {kSelf, kUser, 7, "UnKnown User Msg DeleteType UnKnown(7)"},
        {kSelf, kBCast, 5, "UnKnown BCast Msg DeleteType UnKnown(5)"},
        {kSign, kGroup, 5, "UnKnown Group Msg DeleteType UnKnown(5)"},
        {kSign, kUser, 7, "UnKnown User Msg DeleteType UnKnown(7)"},
        {kSign, kBCast, 4294967295u, "UnKnown BCast Msg DeleteType UnKnown(4294967295)"},
        {kReal, kUser, 7, "UnKnown User Msg DeleteType UnKnown(7)"},
    };
    for (const Case& c : cases)
    {
        SelectCase sel = kSelectCases[0];
        sel.kind = c.kind;
        sel.selector = c.selector;
        auto req = Req(c.way, sel, "a");
        EXPECT_EQ(-1, Del(req));
        EXPECT_EQ(SDB_CODE_UNKNOWN, Res.Code);
        EXPECT_EQ(c.text, Res.Text);
    }
    EXPECT_EQ(16u, AllIds().size());
    EXPECT_EQ("0", Value("select count(*) from msg_user_del;"));
    EXPECT_EQ("0", Value("select count(*) from msg_user where msg_state <> 0;"));
}

INSTANTIATE_ON_BOTH_DATABASES(DeleteTest);

TEST(DeleteWithoutConnection, EveryWayFailsWithCodeAndEmptyText)
{
    CSDBAct act(CSDBConf{});
    for (uint32_t way : {kSelf, kSign, kReal})
    {
        for (const SelectCase& c : kSelectCases)
        {
            auto r = std::make_shared<CSigMsgDeleteReq>();
            r->DeleteWay = way;
            r->MsgType = c.kind;
            r->DeleteType = c.selector;
            CNetResult res;
            EXPECT_EQ(-1, act.DelMsg(r, res)) << c.what;
            EXPECT_EQ(SDB_CODE_DB_ERROR, res.Code);
            EXPECT_EQ("", res.Text);
        }
    }
}
} // namespace
