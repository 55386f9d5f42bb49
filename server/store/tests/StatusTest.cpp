// Login and group-join status rows on MariaDB and on SQLite: one row per
// login and per membership of a login, refreshed by a repeated login or
// join, removed by logout and leave, tagged with the server's instance.

#include "StoreTestBase.h"
#include "act/SDBCodes.h"

#include <functional>

namespace
{
using Table = std::vector<std::vector<std::string>>;

std::shared_ptr<CSigLoginReq> Login(const std::string& user, const std::string& login, const std::string& name,
                                    uint64_t time, const std::string& info = "info", const std::string& device = "dev",
                                    uint32_t deviceType = 3)
{
    auto r = std::make_shared<CSigLoginReq>();
    r->UserId = user;
    r->LoginId = login;
    r->UserName = name;
    r->UExtInfo = info;
    r->DeviceId = device;
    r->DeviceType = deviceType;
    r->TimeLogin = time;
    r->UserKey = "key-not-stored";
    r->UserToken = "token-not-stored";
    return r;
}

std::shared_ptr<CSigGroupJoinReq> Join(const std::string& user, const std::string& group, const std::string& guinfo,
                                       uint64_t time)
{
    auto r = std::make_shared<CSigGroupJoinReq>();
    r->OperId = user;
    r->UserId = user;
    r->GroupId = group;
    r->GUExtInfo = guinfo;
    r->TimeGJoin = time;
    return r;
}

std::shared_ptr<CSigGroupLeaveReq> Leave(const std::string& user, const std::string& group)
{
    auto r = std::make_shared<CSigGroupLeaveReq>();
    r->OperId = user;
    r->UserId = user;
    r->GroupId = group;
    return r;
}

std::shared_ptr<CSigLogoutReq> Logout(const std::string& user, const std::string& login)
{
    auto r = std::make_shared<CSigLogoutReq>();
    r->UserId = user;
    r->LoginId = login;
    return r;
}

class StatusTest : public StoreTestBase
{
protected:
    const char* kLoginCols =
        "select user_id, login_id, user_name, user_info, device_id, device_type, login_time, server_id from "
        "ulogin_status order by user_id, login_id;";
    const char* kJoinCols =
        "select user_id, login_id, group_id, user_name, user_info, guser_info, device_id, device_type, join_time, "
        "server_id from ugjoin_status order by user_id, login_id, group_id;";

    CNetResult Res;
};

TEST_P(StatusTest, LoginRowIsAddedAndARepeatedLoginRefreshesIt)
{
    ASSERT_EQ(0, Act->AddLoginStatus(Login("u1", "L1", "Ann", 1000), Res)) << Res.Text;
    EXPECT_EQ((Table{{"u1", "L1", "Ann", "info", "dev", "3", "1000", "test-server"}}), Rows(kLoginCols));
    ASSERT_EQ(0, Act->AddLoginStatus(Login("u1", "L1", "Anne", 2000, "info2", "dev2", 5), Res)) << Res.Text;
    EXPECT_EQ((Table{{"u1", "L1", "Anne", "info2", "dev2", "5", "2000", "test-server"}}), Rows(kLoginCols));
    EXPECT_EQ(0, Res.Code);
    EXPECT_EQ("", Res.Text);
}

TEST_P(StatusTest, LogoutRemovesOnlyItsLoginAndAllItsMemberships)
{
    auto l1 = Login("u1", "L1", "Ann", 1000);
    auto l2 = Login("u1", "L2", "Ann", 1500);
    ASSERT_EQ(0, Act->AddLoginStatus(l1, Res));
    ASSERT_EQ(0, Act->AddLoginStatus(l2, Res));
    ASSERT_EQ(0, Act->AddLoginStatus(Login("u2", "L1", "Bob", 1200), Res));
    for (const char* g : {"G1", "G2", "G3"})
    {
        ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u1", g, "gi", 1100), l1, Res));
        ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u1", g, "gi", 1600), l2, Res));
    }
    EXPECT_EQ("3", Value("select count(*) from ulogin_status;"));
    EXPECT_EQ("6", Value("select count(*) from ugjoin_status;"));

    ASSERT_EQ(0, Act->DelLoginStatus(Logout("u1", "L1"), Res)) << Res.Text;
    EXPECT_EQ((Table{{"u1", "L2"}, {"u2", "L1"}}),
              Rows("select user_id, login_id from ulogin_status order by user_id, login_id;"))
        << "only u1's login L1 is gone";
    EXPECT_EQ((std::vector<std::string>{"L2", "L2", "L2"}),
              Column("select login_id from ugjoin_status order by group_id;"))
        << "L1's memberships in every group are gone without a leave";
    // A logout of a login that has no row succeeds and changes nothing.
    EXPECT_EQ(0, Act->DelLoginStatus(Logout("u9", "L9"), Res));
    EXPECT_EQ("2", Value("select count(*) from ulogin_status;"));
}

TEST_P(StatusTest, LoginValuesCarryingQuotesAndBackslashesAreStoredAsSent)
{
    const std::string name = "O'Brien \\ \"x\" %_";
    const std::string info = "{\"k\":\"it's\"}\\n";
    ASSERT_EQ(0, Act->AddLoginStatus(Login("u'1", "L\\1", name, 7, info, "d'ev"), Res)) << Res.Text;
    EXPECT_EQ((Table{{"u'1", "L\\1", name, info, "d'ev", "3", "7", "test-server"}}), Rows(kLoginCols));
    auto login = Login("u'1", "L\\1", name, 7, info, "d'ev");
    ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u'1", "G'1", info, 9), login, Res)) << Res.Text;
    EXPECT_EQ((Table{{"u'1", "L\\1", "G'1", name, info, info, "d'ev", "3", "9", "test-server"}}), Rows(kJoinCols));
    ASSERT_EQ(0, Act->DelGroupJoinStatus(Leave("u'1", "G'1"), login, Res));
    ASSERT_EQ(0, Act->DelLoginStatus(Logout("u'1", "L\\1"), Res));
    EXPECT_EQ("0", Value("select count(*) from ulogin_status;"));
    EXPECT_EQ("0", Value("select count(*) from ugjoin_status;"));
}

TEST_P(StatusTest, JoinTakesTheLoginRecordAndARepeatedJoinRefreshesIt)
{
    auto login = Login("u1", "L1", "Ann", 1000, "uinfo", "phone", 2);
    ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u1", "G1", "first", 1100), login, Res)) << Res.Text;
    EXPECT_EQ((Table{{"u1", "L1", "G1", "Ann", "uinfo", "first", "phone", "2", "1100", "test-server"}}),
              Rows(kJoinCols));
    auto changed = Login("u1", "L1", "Anne", 1000, "uinfo2", "tablet", 4);
    ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u1", "G1", "second", 1300), changed, Res)) << Res.Text;
    EXPECT_EQ((Table{{"u1", "L1", "G1", "Anne", "uinfo2", "second", "tablet", "4", "1300", "test-server"}}),
              Rows(kJoinCols));
}

TEST_P(StatusTest, AnEmptyLoginRecordGivesEmptyValuesAndLeavesMatchOnlyEmptyLoginIds)
{
    ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u1", "G1", "gi", 50), nullptr, Res)) << Res.Text;
    EXPECT_EQ((Table{{"u1", "", "G1", "", "", "gi", "", "0", "50", "test-server"}}), Rows(kJoinCols));
    auto login = Login("u1", "L1", "Ann", 1000);
    ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u1", "G1", "gi", 60), login, Res));
    ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u1", "G2", "gi", 60), login, Res));

    ASSERT_EQ(0, Act->DelGroupJoinStatus(Leave("u1", "G1"), nullptr, Res));
    EXPECT_EQ((Table{{"G1", "L1"}, {"G2", "L1"}}),
              Rows("select group_id, login_id from ugjoin_status order by group_id;"));
    ASSERT_EQ(0, Act->DelGroupJoinStatus(Leave("u1", "G1"), login, Res));
    EXPECT_EQ((Table{{"G2", "L1"}}), Rows("select group_id, login_id from ugjoin_status order by group_id;"))
        << "a leave removes the one group of its login";
}

TEST_P(StatusTest, LogoutRunsBothDeletesInOneTransaction)
{
    auto login = Login("u1", "L1", "Ann", 1000);
    ASSERT_EQ(0, Act->AddLoginStatus(login, Res));
    ASSERT_EQ(0, Act->AddGroupJoinStatus(Join("u1", "G1", "gi", 1100), login, Res));
    // The second delete cannot run: the memberships must stay as they were.
    ASSERT_EQ(0, Db.Exec("drop table ulogin_status;"));
    EXPECT_EQ(-1, Act->DelLoginStatus(Logout("u1", "L1"), Res));
    EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
    EXPECT_NE("", Res.Text);
    EXPECT_EQ("1", Value("select count(*) from ugjoin_status;"));

    // And the first one failing fails the logout too.
    Res = CNetResult();
    ASSERT_EQ(0, Db.Exec("drop table ugjoin_status;"));
    EXPECT_EQ(-1, Act->DelLoginStatus(Logout("u1", "L1"), Res));
    EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
    EXPECT_NE("", Res.Text);
}

TEST_P(StatusTest, AFailedStatementReportsTheDatabasesText)
{
    ASSERT_EQ(0, Db.Exec("drop table ulogin_status;"));
    ASSERT_EQ(0, Db.Exec("drop table ugjoin_status;"));
    EXPECT_EQ(-1, Act->AddLoginStatus(Login("u1", "L1", "Ann", 1), Res));
    EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
    EXPECT_NE(std::string::npos, Res.Text.find("ulogin_status")) << Res.Text;
    Res = CNetResult();
    EXPECT_EQ(-1, Act->AddGroupJoinStatus(Join("u1", "G1", "", 1), nullptr, Res));
    EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
    EXPECT_NE(std::string::npos, Res.Text.find("ugjoin_status")) << Res.Text;
    Res = CNetResult();
    EXPECT_EQ(-1, Act->DelGroupJoinStatus(Leave("u1", "G1"), nullptr, Res));
    EXPECT_EQ(SDB_CODE_DB_ERROR, Res.Code);
}

TEST_P(StatusTest, RowsOfAnotherServerSurviveThisServersStart)
{
    CSDBAct other(Db.SDBConf("other-server"));
    ASSERT_EQ(0, other.Init());
    ASSERT_EQ(0, other.AddLoginStatus(Login("u2", "L2", "Bob", 1), Res));
    ASSERT_EQ(0, Act->AddLoginStatus(Login("u1", "L1", "Ann", 1), Res));
    EXPECT_EQ((std::vector<std::string>{"other-server", "test-server"}),
              Column("select server_id from ulogin_status order by server_id;"));
}

INSTANTIATE_ON_BOTH_DATABASES(StatusTest);

TEST(StatusWithoutConnection, EveryOperationFailsWithCodeAndEmptyText)
{
    CSDBAct act(CSDBConf{});
    auto login = Login("u1", "L1", "Ann", 1);
    std::vector<std::pair<const char*, std::function<int(CNetResult&)>>> ops = {
        {"AddLoginStatus", [&](CNetResult& r) { return act.AddLoginStatus(login, r); }},
        {"DelLoginStatus", [&](CNetResult& r) { return act.DelLoginStatus(Logout("u1", "L1"), r); }},
        {"AddGroupJoinStatus", [&](CNetResult& r) { return act.AddGroupJoinStatus(Join("u1", "G", "", 1), login, r); }},
        {"DelGroupJoinStatus", [&](CNetResult& r) { return act.DelGroupJoinStatus(Leave("u1", "G"), login, r); }},
    };
    for (auto& op : ops)
    {
        CNetResult res;
        EXPECT_EQ(-1, op.second(res)) << op.first;
        EXPECT_EQ(SDB_CODE_DB_ERROR, res.Code) << op.first;
        EXPECT_EQ("", res.Text) << op.first;
    }
}
} // namespace
