// The store as a user module of the server core uses it, on MariaDB and on
// SQLite: status rows through the core's store interface, with the
// connection's login record, and the group user count.

#include "DbParamTest.h"
#include "act/SDBCodes.h"
#include "engine/CSDBUStore.h"

namespace
{
class UStoreTest : public DbParamTest
{
protected:
    std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_EQ(0, Db.QueryValue(sql, v)) << sql;
        return v;
    }
};

TEST_P(UStoreTest, StatusRowsAndGroupCountGoThroughTheModulesOwnStore)
{
    CSUStorePtr store = std::make_shared<CSDBUStore>(Db.SDBConf());
    ASSERT_EQ(0, store->Init());
    CNetResult res;
    auto login = std::make_shared<CSigLoginReq>();
    login->UserId = "u1";
    login->LoginId = "S-1";
    login->UserName = "Ann";
    ASSERT_EQ(0, store->AddLoginStatus(login, res)) << res.Text;

    auto info = std::make_shared<CSUInfo>();
    info->UserId = "u1";
    info->LoginId = "S-1";
    info->UserName = "Ann";
    info->UExtInfo = "ux";
    info->DeviceId = "d1";
    info->DeviceType = 6;
    auto join = std::make_shared<CSigGroupJoinReq>();
    join->UserId = "u1";
    join->GroupId = "G1";
    ASSERT_EQ(0, store->AddGroupJoinStatus(join, info, res)) << res.Text;
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(0, Db.Rows("select login_id, user_name, user_info, device_id, device_type from ugjoin_status;", rows));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"S-1", "Ann", "ux", "d1", "6"}}), rows);

    join->UserId = "u2";
    ASSERT_EQ(0, store->AddGroupJoinStatus(join, nullptr, res));
    uint32_t count = 0;
    ASSERT_EQ(0, store->GetGroupUserCount("G1", count, res));
    EXPECT_EQ(2u, count);

    auto leave = std::make_shared<CSigGroupLeaveReq>();
    leave->UserId = "u1";
    leave->GroupId = "G1";
    ASSERT_EQ(0, store->DelGroupJoinStatus(leave, info, res));
    ASSERT_EQ(0, store->GetGroupUserCount("G1", count, res));
    EXPECT_EQ(1u, count);

    auto logout = std::make_shared<CSigLogoutReq>();
    logout->UserId = "u1";
    logout->LoginId = "S-1";
    ASSERT_EQ(0, store->DelLoginStatus(logout, res));
    EXPECT_EQ("0", Value("select count(*) from ulogin_status;"));
}

INSTANTIATE_ON_BOTH_DATABASES(UStoreTest);

TEST(UStoreWithoutDatabase, InitFailsAndEveryOperationIsRefused)
{
    CSDBUStore store{CSDBConf{}};
    EXPECT_EQ(-1, store.Init());
    CNetResult res;
    EXPECT_EQ(-1, store.AddLoginStatus(std::make_shared<CSigLoginReq>(), res));
    EXPECT_EQ(SDB_CODE_DB_ERROR, res.Code);
    uint32_t count = 5;
    EXPECT_EQ(-1, store.GetGroupUserCount("G1", count, res));
    EXPECT_EQ(0u, count);
}
} // namespace
