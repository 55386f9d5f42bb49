// The login-user, group-user and stream queries and the group user count on
// MariaDB and on SQLite: which rows each selects, in which order, how many,
// and how a user with several logins is listed once.

#include "StoreTestBase.h"
#include "act/SDBCodes.h"

#include <functional>

namespace
{
struct LoginRow
{
    const char* user;
    const char* login;
    const char* name;
    uint64_t time;
};

// User a logged in twice; the names hold quotes, wildcards and escapes.
const LoginRow kLogins[] = {
    {"a", "La1", "alpha", 1000}, {"a", "La2", "alpha", 3000}, {"b", "Lb1", "bravo", 2000},
    {"c", "Lc1", "it's", 4000},  {"d", "Ld1", "a_c", 5000},   {"e", "Le1", "abc", 6000},
    {"f", "Lf1", "50%off", 7000}, {"g", "Lg1", "x|y\\z", 8000},
};

struct JoinRow
{
    const char* user;
    const char* login;
    const char* group;
    const char* guinfo;
    uint64_t time;
};

const JoinRow kJoins[] = {
    {"a", "La1", "G1", "ga1", 1100}, {"a", "La2", "G1", "ga2", 3100}, {"b", "Lb1", "G1", "gb", 2100},
    {"c", "Lc1", "G1", "gc", 4100},  {"d", "Ld1", "G2", "gd", 5100},  {"e", "Le1", "G'1", "ge", 6100},
};

// "user@time" per record, in list order.
using Seen = std::vector<std::string>;

std::shared_ptr<CSigLoginReq> LoginOf(const LoginRow& r)
{
    auto l = std::make_shared<CSigLoginReq>();
    l->UserId = r.user;
    l->LoginId = r.login;
    l->UserName = r.name;
    l->UExtInfo = std::string("info of ") + r.user;
    l->DeviceId = std::string("dev-") + r.login;
    l->DeviceType = 2;
    l->TimeLogin = r.time;
    return l;
}

class QueryTest : public StoreTestBase
{
protected:
    void SetUp() override
    {
        StoreTestBase::SetUp();
        if (HasFatalFailure())
            return;
        CNetResult res;
        for (const LoginRow& r : kLogins)
            ASSERT_EQ(0, Act->AddLoginStatus(LoginOf(r), res)) << res.Text;
        for (const JoinRow& j : kJoins)
        {
            std::shared_ptr<CSigLoginReq> login;
            for (const LoginRow& r : kLogins)
                if (std::string(r.login) == j.login)
                    login = LoginOf(r);
            auto req = std::make_shared<CSigGroupJoinReq>();
            req->UserId = j.user;
            req->GroupId = j.group;
            req->GUExtInfo = j.guinfo;
            req->TimeGJoin = j.time;
            ASSERT_EQ(0, Act->AddGroupJoinStatus(req, login, res)) << res.Text;
        }
    }

    template <class List>
    static Seen Users(const List& list)
    {
        Seen out;
        for (const auto& info : list)
            out.push_back(info->UserId + "@" + std::to_string(TimeOf(*info)));
        return out;
    }
    static uint64_t TimeOf(const CLUserInfo& i) { return i.TimeLogin; }
    static uint64_t TimeOf(const CGUserInfo& i) { return i.TimeGJoin; }

    CNetResult Res;
};

struct WindowCase
{
    const char* what;
    const char* key; // search text; null: the plain list
    uint64_t begin;
    uint64_t end;
    uint32_t perCount;
    Seen expected;
};

const WindowCase kLUserCases[] = {
    {"everybody, newest login per user, oldest first", nullptr, 0, 0, 0,
     {"b@2000", "a@3000", "c@4000", "d@5000", "e@6000", "f@7000", "g@8000"}},
    {"window takes the newest login inside it", nullptr, 1000, 2500, 0, {"a@1000", "b@2000"}},
    {"end equal to begin: no upper bound", nullptr, 3000, 3000, 0,
     {"a@3000", "c@4000", "d@5000", "e@6000", "f@7000", "g@8000"}},
    {"end below begin: no upper bound", nullptr, 6000, 10, 0, {"e@6000", "f@7000", "g@8000"}},
    {"one millisecond", nullptr, 3000, 3001, 0, {"a@3000"}},
    {"count 3: the three earliest", nullptr, 0, 0, 3, {"b@2000", "a@3000", "c@4000"}},
    {"window past every login", nullptr, 9000, 0, 0, {}},
    {"name", "alpha", 0, 0, 0, {"a@3000"}},
    {"single quote is literal", "'", 0, 0, 0, {"c@4000"}},
    {"underscore matches any one character", "a_c", 0, 0, 0, {"d@5000", "e@6000"}},
    {"percent matches any run", "0%o", 0, 0, 0, {"f@7000"}},
    {"percent alone matches every name", "%", 0, 0, 0,
     {"b@2000", "a@3000", "c@4000", "d@5000", "e@6000", "f@7000", "g@8000"}},
    {"empty text matches every name", "", 0, 0, 2, {"b@2000", "a@3000"}},
    {"pipe is literal", "x|y", 0, 0, 0, {"g@8000"}},
    {"backslash is literal", "y\\z", 0, 0, 0, {"g@8000"}},
    {"backslash escapes nothing: then any one character", "\\_", 0, 0, 0, {"g@8000"}},
    {"search inside a window", "a", 5000, 0, 0, {"d@5000", "e@6000"}},
    {"no match", "zulu", 0, 0, 0, {}},
};

TEST_P(QueryTest, LoginUserListAndSearchSelectTheNewestLoginPerUser)
{
    for (const WindowCase& c : kLUserCases)
    {
        CSDBAct::LUserList list;
        Res = CNetResult();
        int ret;
        if (c.key == nullptr)
        {
            auto req = std::make_shared<CSigLUserListReq>();
            req->TimeBegin = c.begin;
            req->TimeEnd = c.end;
            req->PerCount = c.perCount;
            ret = Act->GetLUserList(req, list, Res);
        }
        else
        {
            auto req = std::make_shared<CSigLUserSearchReq>();
            req->UNameKey = c.key;
            req->TimeBegin = c.begin;
            req->TimeEnd = c.end;
            req->PerCount = c.perCount;
            ret = Act->SearchLUser(req, list, Res);
        }
        EXPECT_EQ(0, ret) << c.what << ": " << Res.Text;
        EXPECT_EQ(0, Res.Code) << c.what;
        EXPECT_EQ(c.expected, Users(list)) << c.what;
    }
}

TEST_P(QueryTest, LoginUserRecordsCarryTheValuesOfTheChosenLogin)
{
    CSDBAct::LUserList list;
    auto req = std::make_shared<CSigLUserListReq>();
    ASSERT_EQ(0, Act->GetLUserList(req, list, Res));
    ASSERT_EQ(7u, list.size());
    const CLUserInfo& a = *(*std::next(list.begin()));
    EXPECT_EQ("a", a.UserId);
    EXPECT_EQ("La2", a.LoginId);
    EXPECT_EQ("alpha", a.UserName);
    EXPECT_EQ("info of a", a.UExtInfo);
    EXPECT_EQ("dev-La2", a.DeviceId);
    EXPECT_EQ(2u, a.DeviceType);
    EXPECT_EQ(3000u, a.TimeLogin);

    struct InfoCase
    {
        const char* user;
        Seen expected;
        const char* login;
    };
    const InfoCase cases[] = {
        {"a", {"a@3000"}, "La2"}, {"g", {"g@8000"}, "Lg1"}, {"nobody", {}, ""}, {"a' or '1'='1", {}, ""}};
    for (const InfoCase& c : cases)
    {
        CSDBAct::LUserList one;
        auto info = std::make_shared<CSigLUserInfoReq>();
        info->UserId = c.user;
        EXPECT_EQ(0, Act->GetLUserInfo(info, one, Res)) << c.user;
        EXPECT_EQ(c.expected, Users(one)) << c.user;
        if (!one.empty()) {
            EXPECT_EQ(c.login, one.front()->LoginId);
        }
    }
}

TEST_P(QueryTest, EmptyCellsLeaveTheirFieldsAtTheStart)
{
    ASSERT_EQ(0, Db.Exec("update ulogin_status set user_info = '', device_type = 0 where user_id = 'b';"));
    CSDBAct::LUserList list;
    auto req = std::make_shared<CSigLUserInfoReq>();
    req->UserId = "b";
    ASSERT_EQ(0, Act->GetLUserInfo(req, list, Res));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("", list.front()->UExtInfo);
    EXPECT_EQ(0u, list.front()->DeviceType);
    EXPECT_EQ("bravo", list.front()->UserName);
}

struct GroupCase
{
    const char* what;
    const char* group;
    const char* key; // null: the plain list
    uint64_t begin;
    uint64_t end;
    uint32_t perCount;
    Seen expected;
};

const GroupCase kGUserCases[] = {
    {"members once each, newest join, earliest first", "G1", nullptr, 0, 0, 0, {"b@2100", "a@3100", "c@4100"}},
    {"window takes the newest join inside it", "G1", nullptr, 1000, 2500, 0, {"a@1100", "b@2100"}},
    {"end not after begin: no upper bound", "G1", nullptr, 3000, 3000, 0, {"a@3100", "c@4100"}},
    {"count 2", "G1", nullptr, 0, 0, 2, {"b@2100", "a@3100"}},
    {"another group", "G2", nullptr, 0, 0, 0, {"d@5100"}},
    {"group id with a quote", "G'1", nullptr, 0, 0, 0, {"e@6100"}},
    {"group id is not a pattern", "G%", nullptr, 0, 0, 0, {}},
    {"search", "G1", "a", 0, 0, 0, {"b@2100", "a@3100"}},
    {"search with quote", "G1", "'", 0, 0, 0, {"c@4100"}},
    {"search in another group", "G2", "_", 0, 0, 0, {"d@5100"}},
    {"search with count", "G1", "", 0, 0, 1, {"b@2100"}},
    {"search with window", "G1", "a", 2500, 0, 0, {"a@3100"}},
};

TEST_P(QueryTest, GroupUserListAndSearchSelectTheNewestJoinPerMember)
{
    for (const GroupCase& c : kGUserCases)
    {
        CSDBAct::GUserList list;
        Res = CNetResult();
        int ret;
        if (c.key == nullptr)
        {
            auto req = std::make_shared<CSigGUserListReq>();
            req->GroupId = c.group;
            req->TimeBegin = c.begin;
            req->TimeEnd = c.end;
            req->PerCount = c.perCount;
            ret = Act->GetGUserList(req, list, Res);
        }
        else
        {
            auto req = std::make_shared<CSigGUserSearchReq>();
            req->GroupId = c.group;
            req->UNameKey = c.key;
            req->TimeBegin = c.begin;
            req->TimeEnd = c.end;
            req->PerCount = c.perCount;
            ret = Act->SearchGUser(req, list, Res);
        }
        EXPECT_EQ(0, ret) << c.what << ": " << Res.Text;
        EXPECT_EQ(c.expected, Users(list)) << c.what;
    }
}

TEST_P(QueryTest, GroupUserInfoIsTheNewestJoinRowOfTheMember)
{
    auto req = std::make_shared<CSigGUserInfoReq>();
    req->UserId = "a";
    req->GroupId = "G1";
    CSDBAct::GUserList list;
    ASSERT_EQ(0, Act->GetGUserInfo(req, list, Res));
    ASSERT_EQ(1u, list.size());
    const CGUserInfo& a = *list.front();
    EXPECT_EQ("a", a.UserId);
    EXPECT_EQ("G1", a.GroupId);
    EXPECT_EQ("La2", a.LoginId);
    EXPECT_EQ("alpha", a.UserName);
    EXPECT_EQ("info of a", a.UExtInfo);
    EXPECT_EQ("ga2", a.GUExtInfo);
    EXPECT_EQ("dev-La2", a.DeviceId);
    EXPECT_EQ(2u, a.DeviceType);
    EXPECT_EQ(3100u, a.TimeGJoin);

    req->UserId = "d"; // a member of G2 only
    list.clear();
    EXPECT_EQ(0, Act->GetGUserInfo(req, list, Res));
    EXPECT_TRUE(list.empty());
}

TEST_P(QueryTest, GroupUserInfoMessageReplacesTheMembersInfo)
{
    auto req = std::make_shared<CSigGUserInfoReq>();
    req->UserId = "b";
    req->GroupId = "G1";
    // Text content is stored as sent, binary content in its base64 form.
    const std::pair<bool, const char*> cases[] = {{false, "hello"}, {true, "AP8="}};
    for (const auto& c : cases)
    {
        CNetResult res;
        auto msg = Msg(2, "b", "G1", "gi-1", 3, 0, c.first ? std::string("\0\xff", 2) : std::string("hello"), 9000);
        msg->BMsgBinary = c.first;
        ASSERT_EQ(0, Act->AddMsg(msg, res)) << res.Text;
        CSDBAct::GUserList list;
        ASSERT_EQ(0, Act->GetGUserInfo(req, list, Res));
        ASSERT_EQ(1u, list.size());
        EXPECT_EQ(c.second, list.front()->GUExtInfo);
    }
}

TEST_P(QueryTest, GroupUserCountCountsDistinctUsers)
{
    const std::pair<const char*, uint32_t> cases[] = {{"G1", 3}, {"G2", 1}, {"G'1", 1}, {"none", 0}, {"", 0}};
    for (const auto& c : cases)
    {
        uint32_t count = 99;
        EXPECT_EQ(0, Act->GetGroupUserCount(c.first, count, Res)) << c.first;
        EXPECT_EQ(c.second, count) << c.first;
    }
}

struct StreamCase
{
    const char* what;
    const char* room;
    uint64_t begin;
    uint64_t end;
    uint32_t perCount;
    std::vector<uint32_t> expected;
};

TEST_P(QueryTest, StreamListSelectsTheRoomsStreamsInTheirWindow)
{
    CSDBAct::GStreamList none;
    auto req = std::make_shared<CSigGStreamListReq>();
    req->GroupId = "R1";
    ASSERT_EQ(0, Act->GetGStreamList(req, none, Res));
    EXPECT_TRUE(none.empty()) << "nobody fills the table but the outside";

    const char* insert = "insert into stream_publish (room_id, user_id, tag, stream_id, stream_pt, stream_type, "
                         "stream_codec, publish_lan, publish_wan, publish_port, start_time) values ";
    ASSERT_EQ(0, Db.Exec(std::string(insert) + "('R1', 'u1', 'cam', 1, 96, 1, 'H264', '10.0.0.1', '1.2.3.4', 5000, 100);"));
    ASSERT_EQ(0, Db.Exec(std::string(insert) + "('R1', 'u2', '', 2, 97, 2, 'OPUS', '', '', 0, 200);"));
    ASSERT_EQ(0, Db.Exec(std::string(insert) + "('R1', 'u1', 'scr', 3, 96, 1, 'H264', '', '', 5002, 300);"));
    ASSERT_EQ(0, Db.Exec(std::string(insert) + "('R''2', 'u3', 't', 4, 96, 1, 'H264', '', '', 1, 150);"));

    const StreamCase cases[] = {
        {"whole room", "R1", 0, 0, 0, {1, 2, 3}},      {"from 150", "R1", 150, 0, 0, {2, 3}},
        {"before 250", "R1", 0, 250, 0, {1, 2}},       {"end not after begin", "R1", 200, 200, 0, {2, 3}},
        {"count 2", "R1", 0, 0, 2, {1, 2}},            {"room with quote", "R'2", 0, 0, 0, {4}},
        {"room that has none", "R3", 0, 0, 0, {}},
    };
    for (const StreamCase& c : cases)
    {
        auto r = std::make_shared<CSigGStreamListReq>();
        r->GroupId = c.room;
        r->TimeBegin = c.begin;
        r->TimeEnd = c.end;
        r->PerCount = c.perCount;
        CSDBAct::GStreamList list;
        EXPECT_EQ(0, Act->GetGStreamList(r, list, Res)) << c.what << ": " << Res.Text;
        std::vector<uint32_t> ids;
        for (const auto& s : list)
            ids.push_back(s->StreamId);
        EXPECT_EQ(c.expected, ids) << c.what;
    }

    CSDBAct::GStreamList list;
    ASSERT_EQ(0, Act->GetGStreamList(req, list, Res));
    ASSERT_EQ(3u, list.size());
    const CGStreamInfo& cam = *list.front();
    EXPECT_EQ("R1", cam.GroupId);
    EXPECT_EQ("u1", cam.UserId);
    EXPECT_EQ(96u, cam.StreamPt);
    EXPECT_EQ(1u, cam.StreamType);
    EXPECT_EQ("cam", cam.StreamTag);
    EXPECT_EQ("H264", cam.StreamCodec);
    EXPECT_EQ("10.0.0.1", cam.PublishLan);
    EXPECT_EQ("1.2.3.4", cam.PublishWan);
    EXPECT_EQ(5000u, cam.PublishPort);
    EXPECT_EQ(100u, cam.TimeStart);
    const CGStreamInfo& opus = **std::next(list.begin());
    EXPECT_EQ("", opus.StreamTag);
    EXPECT_EQ(0u, opus.PublishPort);
}

// Every query with its request filled in; returns the operation's result
// and how many elements it appended.
using QueryOp = std::function<int(CSDBAct&, CNetResult&, size_t&)>;

std::vector<std::pair<const char*, QueryOp>> AllQueries()
{
    return {
        {"GetLUserInfo",
         [](CSDBAct& a, CNetResult& r, size_t& n) {
             CSDBAct::LUserList l;
             int ret = a.GetLUserInfo(std::make_shared<CSigLUserInfoReq>(), l, r);
             n = l.size();
             return ret;
         }},
        {"GetLUserList",
         [](CSDBAct& a, CNetResult& r, size_t& n) {
             CSDBAct::LUserList l;
             int ret = a.GetLUserList(std::make_shared<CSigLUserListReq>(), l, r);
             n = l.size();
             return ret;
         }},
        {"SearchLUser",
         [](CSDBAct& a, CNetResult& r, size_t& n) {
             CSDBAct::LUserList l;
             int ret = a.SearchLUser(std::make_shared<CSigLUserSearchReq>(), l, r);
             n = l.size();
             return ret;
         }},
        {"GetGUserInfo",
         [](CSDBAct& a, CNetResult& r, size_t& n) {
             CSDBAct::GUserList l;
             auto req = std::make_shared<CSigGUserInfoReq>();
             req->UserId = "a";
             req->GroupId = "G1";
             int ret = a.GetGUserInfo(req, l, r);
             n = l.size();
             return ret;
         }},
        {"GetGUserList",
         [](CSDBAct& a, CNetResult& r, size_t& n) {
             CSDBAct::GUserList l;
             auto req = std::make_shared<CSigGUserListReq>();
             req->GroupId = "G1";
             int ret = a.GetGUserList(req, l, r);
             n = l.size();
             return ret;
         }},
        {"SearchGUser",
         [](CSDBAct& a, CNetResult& r, size_t& n) {
             CSDBAct::GUserList l;
             auto req = std::make_shared<CSigGUserSearchReq>();
             req->GroupId = "G1";
             int ret = a.SearchGUser(req, l, r);
             n = l.size();
             return ret;
         }},
        {"GetGStreamList",
         [](CSDBAct& a, CNetResult& r, size_t& n) {
             CSDBAct::GStreamList l;
             int ret = a.GetGStreamList(std::make_shared<CSigGStreamListReq>(), l, r);
             n = l.size();
             return ret;
         }},
        {"GetGroupUserCount",
         [](CSDBAct& a, CNetResult& r, size_t& n) {
             uint32_t count = 7;
             int ret = a.GetGroupUserCount("G1", count, r);
             n = count;
             return ret;
         }},
    };
}

TEST_P(QueryTest, AFailedStatementGivesCode21WithTheDatabasesText)
{
    for (const char* table : {"ulogin_status", "ugjoin_status", "stream_publish"})
        ASSERT_EQ(0, Db.Exec(std::string("drop table ") + table + ";"));
    for (auto& q : AllQueries())
    {
        CNetResult res;
        size_t n = 99;
        EXPECT_EQ(-1, q.second(*Act, res, n)) << q.first;
        EXPECT_EQ(SDB_CODE_DB_ERROR, res.Code) << q.first;
        EXPECT_NE("", res.Text) << q.first;
        EXPECT_EQ(0u, n) << q.first;
    }
}

INSTANTIATE_ON_BOTH_DATABASES(QueryTest);

TEST(QueryWithoutConnection, EveryQueryFailsWithCodeAndEmptyText)
{
    CSDBAct act(CSDBConf{});
    for (auto& q : AllQueries())
    {
        CNetResult res;
        size_t n = 99;
        EXPECT_EQ(-1, q.second(act, res, n)) << q.first;
        EXPECT_EQ(SDB_CODE_DB_ERROR, res.Code) << q.first;
        EXPECT_EQ("", res.Text) << q.first;
        EXPECT_EQ(0u, n) << q.first;
    }
}
} // namespace
