// The message store behind the real server, on SQLite and on a private
// MariaDB: the rows that saves, logins, joins and deletes leave in the
// database (read there directly), and the store's answers to clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DbParamTest.h"
#include "MariaDbFixture.h"
#include "SigPackets.h"
#include "SigTestClient.h"
#include "SignallingProcess.h"
#include "base/ZTime.h"

using namespace sigtest;

namespace {

using Ids = std::vector<std::string>;

constexpr uint16_t kLoginRsp = 0x8001, kLogoutRsp = 0x8003, kJoinRsp = 0x8005, kGUserInfoRsp = 0x8202,
                   kGUserListRsp = 0x8203,
                   kGUserSearchRsp = 0x8204, kGStreamListRsp = 0x8205, kLUserListRsp = 0x8402,
                   kLUserSearchRsp = 0x8403, kAck = 0xA000, kDeleteRsp = 0xA001, kObtainRsp = 0xA002;

constexpr uint32_t kUser = 1, kGroup = 2, kBCast = 3;
constexpr uint32_t kSelf = 0, kSign = 1, kReal = 2;

uint64_t Now()
{
    return static_cast<uint64_t>(GetTimeMs());
}

// Logins and saves a few milliseconds apart, so that their receipt times
// (the order of every answer) differ.
void Gap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

const char* TableOf(uint32_t kind)
{
    return kind == kUser ? "msg_user" : kind == kGroup ? "msg_group" : "msg_bcast";
}

template <typename Req>
CZDataBufPtr Pkg(int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Req>&, CZDataBufPtr&),
                 const std::shared_ptr<Req>& req, uint32_t seq)
{
    CNetPkgIdx idx;
    idx.Sequence = seq;
    CZDataBufPtr pkg;
    EXPECT_EQ(0, (CSigPkg::GetInstance()->*build)(idx, req, pkg));
    return pkg;
}

struct Peer {
    std::unique_ptr<SigTestClient> conn;
    std::string user;
    std::string loginId;
};

// One message of a case's stored set.
struct Saved {
    uint32_t kind;
    const char* id;
    const char* sender;
    const char* recver;
    uint32_t srv;
};

// The selector values of an obtain or delete request.
struct Select {
    const char* what;
    const char* oper;
    uint32_t kind;
    uint32_t selector;
    const char* sender;
    const char* recver;
    const char* msgId;
    uint32_t srv;
    uint32_t perCount;
    Ids expected;  // obtain: in order; delete: the rows it removes, sorted
};

class SignallingStoreDb : public DbParamTest {
protected:
    void SetUp() override
    {
        DbParamTest::SetUp();
        if (HasFatalFailure())
            return;
        server.keys["EnableDBEngine"] = "1";
        if (IsMysql()) {
            MariaDbFixture* db = MariaDbFixture::Get();
            server.keys["RDBType"] = "1";
            server.keys["MySQLHost"] = db->Host;
            server.keys["MySQLPort"] = std::to_string(db->Port());
            server.keys["MySQLUser"] = db->User();
            server.keys["MySQLPswd"] = db->Password();
            server.keys["MySQLDBName"] = Db.Name();
        } else {
            server.keys["RDBType"] = "2";
            server.keys["SQLiteDBFile"] = Db.Name();
        }
        ASSERT_TRUE(server.Start()) << server.AllOutput();
    }
    void TearDown() override
    {
        peers.clear();
        if (server.Running()) {
            EXPECT_EQ(0, server.Stop()) << server.AllOutput();
        }
    }

    std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_EQ(0, Db.QueryValue(sql, v)) << sql;
        return v;
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(0, Db.Rows(sql, rows)) << sql;
        return rows;
    }
    // Sorted first column of every row.
    Ids Column(const std::string& sql)
    {
        Ids out;
        for (const auto& r : Rows(sql))
            out.push_back(r.empty() ? std::string() : r[0]);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Polls until the query's first cell is want (the store's workers run
    // beside the answers the clients see).
    bool WaitValue(const std::string& sql, const std::string& want, int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string v;
        do {
            if (Db.QueryValue(sql, v) == 0 && v == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        ADD_FAILURE() << sql << " gave '" << v << "', not '" << want << "'";
        return false;
    }

    template <typename Rsp>
    std::shared_ptr<Rsp> Ask(Peer& p, const CZDataBufPtr& pkg, uint16_t cmd,
                             int (CSigPkg::*parse)(const CZDataBufPtr&, std::shared_ptr<Rsp>&))
    {
        std::shared_ptr<Rsp> rsp;
        std::string pkt;
        if (!p.conn->Send(pkg) || !p.conn->WaitCmd(cmd, pkt, 5000)) {
            ADD_FAILURE() << "no answer " << std::hex << cmd << " for " << p.user;
            return nullptr;
        }
        EXPECT_EQ(seq, Head(pkt).Sequence);
        if (!Body(pkt, parse, rsp)) {
            ADD_FAILURE() << "answer does not decode";
            return nullptr;
        }
        return rsp;
    }

    // Sends a list or search request as asker with the fields they all carry
    // (count, window start) and checks it is answered with code 0; the
    // answer in rsp. Fatal failures: call it under ASSERT_NO_FATAL_FAILURE.
    template <typename Req, typename Rsp>
    void Query(Peer& asker, const std::shared_ptr<Req>& r, uint32_t perCount, uint64_t begin,
               int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Req>&, CZDataBufPtr&), uint16_t cmd,
               int (CSigPkg::*parse)(const CZDataBufPtr&, std::shared_ptr<Rsp>&), const char* what,
               std::shared_ptr<Rsp>& rsp)
    {
        r->OperId = asker.user;
        r->PerCount = perCount;
        r->TimeBegin = begin;
        rsp = Ask(asker, Pkg(build, r, ++seq), cmd, parse);
        ASSERT_TRUE(rsp) << what;
        EXPECT_EQ(0u, rsp->Code) << what << ": " << rsp->EMsg;
    }

    std::shared_ptr<CSigLoginRsp> LoginOn(Peer& p, const std::string& name)
    {
        auto r = std::make_shared<CSigLoginReq>();
        r->UserId = p.user;
        r->UserName = name;
        r->UExtInfo = "info of " + p.user;
        r->DeviceId = "dev-" + p.user;
        r->DeviceType = 2;
        auto rsp = Ask(p, Pkg(&CSigPkg::BuildLoginReq, r, ++seq), kLoginRsp, &CSigPkg::ParseLoginRsp);
        if (rsp) {
            EXPECT_EQ(0u, rsp->Code) << rsp->EMsg;
            p.loginId = rsp->LoginId;
        }
        return rsp;
    }

    // A new connection logged in as user with that name.
    Peer& Login(const std::string& user, const std::string& name = "")
    {
        peers.push_back(std::make_unique<Peer>());
        Peer& p = *peers.back();
        p.user = user;
        p.conn = SigTestClient::Make(SigTransport::Tcp);
        EXPECT_TRUE(p.conn->Connect(server.TcpPort()));
        EXPECT_TRUE(LoginOn(p, name.empty() ? "name-" + user : name));
        return p;
    }

    void JoinGroup(Peer& p, const std::string& group)
    {
        auto r = std::make_shared<CSigGroupJoinReq>();
        r->OperId = p.user;
        r->UserId = p.user;
        r->GroupId = group;
        r->GUExtInfo = "in " + group;
        auto rsp = Ask(p, Pkg(&CSigPkg::BuildGroupJoinReq, r, ++seq), kJoinRsp, &CSigPkg::ParseGroupJoinRsp);
        ASSERT_TRUE(rsp);
        EXPECT_EQ(0u, rsp->Code) << rsp->EMsg;
    }

    // Sends a message with SaveType 1 and waits until its row is stored.
    void Save(Peer& from, uint32_t kind, const std::string& id, const std::string& recver, uint32_t srv,
              const std::string& content = "c", bool binary = false)
    {
        auto m = std::make_shared<CSigMessage>();
        m->SenderId = from.user;
        m->RecverId = recver;
        m->SenderName = "name-" + from.user;
        m->MsgId = id;
        m->Content = content;
        m->MsgType = kind;
        m->SrvType = srv;
        m->SaveType = 1;
        m->BMsgBinary = binary;
        auto ack = Ask(from, Pkg(&CSigPkg::BuildMessage, m, ++seq), kAck, &CSigPkg::ParseMessageAck);
        ASSERT_TRUE(ack);
        EXPECT_EQ(0u, ack->Code) << id << ": " << ack->EMsg;
        ASSERT_TRUE(WaitValue(std::string("select count(*) from ") + TableOf(kind) + " where msg_id = '" + id + "';",
                              "1"))
            << id << "\n" << LastLogTexts();
        Gap();
    }

    void SaveAll(const std::vector<Saved>& set)
    {
        for (const Saved& s : set)
            ASSERT_NO_FATAL_FAILURE(Save(Who(s.sender), s.kind, s.id, s.recver, s.srv));
    }

    Peer& Who(const std::string& user)
    {
        for (auto& p : peers)
            if (p->user == user)
                return *p;
        ADD_FAILURE() << "no peer " << user;
        return *peers.front();
    }

    // Fills the selector fields an obtain and a delete request share from c,
    // sends the request as c's operator and checks the answer names it.
    template <typename Req, typename Rsp>
    std::shared_ptr<Rsp> AskSelected(const std::shared_ptr<Req>& r, const std::string& reqId, const Select& c,
                                     int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Req>&, CZDataBufPtr&),
                                     uint16_t cmd, int (CSigPkg::*parse)(const CZDataBufPtr&, std::shared_ptr<Rsp>&))
    {
        r->ReqId = reqId;
        r->OperId = c.oper;
        r->SenderId = c.sender;
        r->RecverId = c.recver;
        r->MsgId = c.msgId;
        r->MsgType = c.kind;
        r->SrvType = c.srv;
        auto rsp = Ask(Who(c.oper), Pkg(build, r, ++seq), cmd, parse);
        if (rsp) {
            EXPECT_EQ(r->ReqId, rsp->ReqId);
            EXPECT_EQ(r->OperId, rsp->OperId);
        }
        return rsp;
    }

    std::shared_ptr<CSigMsgObtainRsp> Obtain(const Select& c)
    {
        auto r = std::make_shared<CSigMsgObtainReq>();
        r->ObtainType = c.selector;
        r->PerCount = c.perCount;
        return AskSelected(r, std::string("obtain ") + c.what, c, &CSigPkg::BuildMsgObtainReq, kObtainRsp,
                           &CSigPkg::ParseMsgObtainRsp);
    }

    Ids Obtained(const Select& c)
    {
        Ids ids;
        auto rsp = Obtain(c);
        if (!rsp)
            return {"<no answer>"};
        EXPECT_EQ(0u, rsp->Code) << c.what << ": " << rsp->EMsg;
        for (const auto& m : rsp->MsgInfo)
            ids.push_back(m->MsgId);
        return ids;
    }

    std::shared_ptr<CSigMsgDeleteRsp> Delete(uint32_t way, const Select& c)
    {
        auto r = std::make_shared<CSigMsgDeleteReq>();
        r->DeleteWay = way;
        r->DeleteType = c.selector;
        return AskSelected(r, std::string("delete ") + c.what, c, &CSigPkg::BuildMsgDeleteReq, kDeleteRsp,
                           &CSigPkg::ParseMsgDeleteRsp);
    }

    // Users a, b and c logged in; a and b members of G1.
    void ThreeUsersTwoInG1()
    {
        Peer& a = Login("a");
        Login("b");
        Login("c");
        ASSERT_NO_FATAL_FAILURE(JoinGroup(a, "G1"));
        ASSERT_NO_FATAL_FAILURE(JoinGroup(Who("b"), "G1"));
    }

    Ids AllMessageIds()
    {
        Ids all;
        for (uint32_t k : {kUser, kGroup, kBCast}) {
            Ids part = Column(std::string("select msg_id from ") + TableOf(k) + ";");
            all.insert(all.end(), part.begin(), part.end());
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    std::string LoginRowsOf(const std::string& user)
    {
        return Value("select count(*) from ulogin_status where user_id = '" + user + "';");
    }
    std::string JoinRowsOf(const std::string& user)
    {
        return Value("select count(*) from ugjoin_status where user_id = '" + user + "';");
    }

    // The server's last log texts, for the message of a failed check.
    std::string LastLogTexts()
    {
        const std::vector<std::string> texts = server.LogTexts();
        std::string out;
        for (size_t i = texts.size() > 10 ? texts.size() - 10 : 0; i < texts.size(); ++i)
            out += texts[i] + "\n";
        return out;
    }

    SignallingProcess server;
    std::vector<std::unique_ptr<Peer>> peers;
    uint32_t seq = 100;
};

// ---- saving and the Sign delete ----

TEST_P(SignallingStoreDb, ASavedMessageLeavesARowThatASignDeleteMarksRemoved)
{
    Peer& a = Login("sa");
    Peer& b = Login("sb");
    const std::string text = "it's \\ \"q\"\nline ü 😀 '); DROP TABLE msg_user; --";
    const uint64_t before = Now();
    ASSERT_NO_FATAL_FAILURE(Save(a, kUser, "m-1", "sb", 1000, text));
    const uint64_t after = Now();

    auto row = Rows("select sender_id, recver_id, msg_content, msg_state, is_binary, create_time, srv_type from "
                    "msg_user where msg_id = 'm-1';");
    ASSERT_EQ(1u, row.size());
    EXPECT_EQ("sa", row[0][0]);
    EXPECT_EQ("sb", row[0][1]);
    EXPECT_EQ(text, row[0][2]);
    EXPECT_EQ("0", row[0][3]);
    EXPECT_EQ("0", row[0][4]);
    const uint64_t created = std::stoull(row[0][5]);
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    EXPECT_EQ("1000", row[0][6]);

    const uint64_t delBefore = Now();
    auto rsp = Delete(kSign, {"sign m-1", "sa", kUser, 1, "", "", "m-1", 0, 0, {}});
    ASSERT_TRUE(rsp);
    EXPECT_EQ(0u, rsp->Code) << rsp->EMsg;
    EXPECT_EQ("", rsp->EMsg);
    row = Rows("select msg_state, remove_time from msg_user where msg_id = 'm-1';");
    ASSERT_EQ(1u, row.size());
    EXPECT_EQ("2", row[0][0]);
    EXPECT_GE(std::stoull(row[0][1]), delBefore);
    EXPECT_LE(std::stoull(row[0][1]), Now());

    // Removed for everybody, the sender as well as the receiver.
    for (const char* oper : {"sa", "sb"})
        EXPECT_EQ(Ids{}, Obtained({"after sign", oper, kUser, 1, "", "", "m-1", 0, 0, {}})) << oper;
    (void)b;
}

// ---- login and group-join status rows ----

TEST_P(SignallingStoreDb, StatusRowsFollowLoginReloginAndLogout)
{
    Peer& other = Login("st-other");
    ASSERT_NO_FATAL_FAILURE(JoinGroup(other, "G1"));
    const uint64_t before = Now();
    Peer& u = Login("st-u", "user u");
    auto row = Rows("select login_id, user_name, user_info, device_id, device_type, login_time, server_id from "
                    "ulogin_status where user_id = 'st-u';");
    ASSERT_EQ(1u, row.size());
    EXPECT_EQ(u.loginId, row[0][0]);
    EXPECT_FALSE(u.loginId.empty());
    EXPECT_EQ("user u", row[0][1]);
    EXPECT_EQ("info of st-u", row[0][2]);
    EXPECT_EQ("dev-st-u", row[0][3]);
    EXPECT_EQ("2", row[0][4]);
    const uint64_t firstTime = std::stoull(row[0][5]);
    EXPECT_GE(firstTime, before);
    EXPECT_LE(firstTime, Now());
    EXPECT_FALSE(row[0][6].empty());

    ASSERT_NO_FATAL_FAILURE(JoinGroup(u, "G1"));
    ASSERT_NO_FATAL_FAILURE(JoinGroup(u, "G2"));
    row = Rows("select login_id, guser_info from ugjoin_status where user_id = 'st-u' order by group_id;");
    ASSERT_EQ(2u, row.size());
    EXPECT_EQ(u.loginId, row[0][0]);
    EXPECT_EQ("in G1", row[0][1]);
    EXPECT_EQ("in G2", row[1][1]);

    // A new login on the same connection: one row, of the new login, with
    // its time; the memberships of the ended login went with it.
    const std::string firstLogin = u.loginId;
    Gap();
    ASSERT_TRUE(LoginOn(u, "user u again"));
    EXPECT_NE(firstLogin, u.loginId);
    row = Rows("select login_id, user_name, login_time from ulogin_status where user_id = 'st-u';");
    ASSERT_EQ(1u, row.size());
    EXPECT_EQ(u.loginId, row[0][0]);
    EXPECT_EQ("user u again", row[0][1]);
    EXPECT_GT(std::stoull(row[0][2]), firstTime);
    EXPECT_EQ("0", JoinRowsOf("st-u"));

    ASSERT_NO_FATAL_FAILURE(JoinGroup(u, "G1"));
    EXPECT_EQ("1", JoinRowsOf("st-u"));
    auto out = std::make_shared<CSigLogoutReq>();
    out->UserId = u.user;
    out->LoginId = u.loginId;
    auto rsp = Ask(u, Pkg(&CSigPkg::BuildLogoutReq, out, ++seq), kLogoutRsp, &CSigPkg::ParseLogoutRsp);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(0u, rsp->Code) << rsp->EMsg;
    EXPECT_EQ("0", LoginRowsOf("st-u"));
    EXPECT_EQ("0", JoinRowsOf("st-u"));
    // Nobody else's rows went with them.
    EXPECT_EQ("1", LoginRowsOf("st-other"));
    EXPECT_EQ("1", JoinRowsOf("st-other"));
}

TEST_P(SignallingStoreDb, ALostConnectionRemovesItsStatusRows)
{
    Peer& u = Login("lost-u");
    ASSERT_NO_FATAL_FAILURE(JoinGroup(u, "G1"));
    EXPECT_EQ("1", LoginRowsOf("lost-u"));
    u.conn->Close();
    EXPECT_TRUE(WaitValue("select count(*) from ulogin_status where user_id = 'lost-u';", "0"));
    EXPECT_TRUE(WaitValue("select count(*) from ugjoin_status where user_id = 'lost-u';", "0"));
}

// ---- login-user and group-user queries ----

struct UserQueryCase {
    const char* what;
    const char* key;  // null: the list request
    int begin;        // index of the user whose login time opens the window; -1: 0
    int end;          // index of the user whose login time closes it; -1: 0
    uint32_t perCount;
    Ids expected;     // in order
};

TEST_P(SignallingStoreDb, LoginUserListAndSearchAnswerTheNewestLoginPerUser)
{
    const std::vector<std::pair<std::string, std::string>> users = {
        {"lq-a", "alpha"}, {"lq-b", "it's"}, {"lq-c", "a_c"}, {"lq-d", "abc"}, {"lq-e", "50%off"}};
    std::vector<uint64_t> t;
    for (const auto& u : users) {
        Peer& p = Login(u.first, u.second);
        t.push_back(std::stoull(
            Value("select login_time from ulogin_status where login_id = '" + p.loginId + "';")));
        Gap();
    }
    // A second login of lq-a before its real one, and one of lq-b long after:
    // each user is listed once, with his newest login.
    const uint64_t later = Now() + 3600 * 1000;
    ASSERT_EQ(0, Db.Exec("insert into ulogin_status (user_id, login_id, user_name, login_time) values "
                         "('lq-a', 'La-older', 'alpha', " + std::to_string(t[0] - 5) + "), "
                         "('lq-b', 'Lb-later', 'it''s', " + std::to_string(later) + ");"));

    const UserQueryCase cases[] = {
        {"everybody, oldest newest-login first", nullptr, -1, -1, 0, {"lq-a", "lq-c", "lq-d", "lq-e", "lq-b"}},
        {"window takes the newest login inside it", nullptr, 0, 3, 0, {"lq-a", "lq-b", "lq-c"}},
        {"window from a later login", nullptr, 2, -1, 0, {"lq-c", "lq-d", "lq-e", "lq-b"}},
        {"count 3: the three earliest", nullptr, -1, -1, 3, {"lq-a", "lq-c", "lq-d"}},
        {"count 1", nullptr, -1, -1, 1, {"lq-a"}},
        {"name", "alpha", -1, -1, 0, {"lq-a"}},
        {"single quote is literal", "'", -1, -1, 0, {"lq-b"}},
        {"underscore matches any one character", "a_c", -1, -1, 0, {"lq-c", "lq-d"}},
        {"percent matches any run", "0%o", -1, -1, 0, {"lq-e"}},
        {"percent alone matches every name", "%", -1, -1, 0, {"lq-a", "lq-c", "lq-d", "lq-e", "lq-b"}},
        {"search with count", "a", -1, -1, 2, {"lq-a", "lq-c"}},
        {"search inside a window", "a", 1, 4, 0, {"lq-c", "lq-d"}},
        {"no match", "zulu", -1, -1, 0, {}},
        {"quote cannot widen the search", "a' or '1'='1", -1, -1, 0, {}},
    };
    Peer& asker = Who("lq-a");
    for (const auto& c : cases) {
        const uint64_t begin = c.begin < 0 ? 0 : t[c.begin];
        const uint64_t end = c.end < 0 ? 0 : t[c.end];
        std::list<std::shared_ptr<CLUserInfo>> got;
        if (c.key == nullptr) {
            auto r = std::make_shared<CSigLUserListReq>();
            r->TimeEnd = end;
            std::shared_ptr<CSigLUserListRsp> rsp;
            ASSERT_NO_FATAL_FAILURE(Query(asker, r, c.perCount, begin, &CSigPkg::BuildLUserListReq, kLUserListRsp,
                                          &CSigPkg::ParseLUserListRsp, c.what, rsp));
            EXPECT_EQ(c.perCount, rsp->PerCount) << c.what;
            got = rsp->LUserInfo;
        } else {
            auto r = std::make_shared<CSigLUserSearchReq>();
            r->UNameKey = c.key;
            r->TimeEnd = end;
            std::shared_ptr<CSigLUserSearchRsp> rsp;
            ASSERT_NO_FATAL_FAILURE(Query(asker, r, c.perCount, begin, &CSigPkg::BuildLUserSearchReq,
                                          kLUserSearchRsp, &CSigPkg::ParseLUserSearchRsp, c.what, rsp));
            EXPECT_EQ(c.key, rsp->UNameKey) << c.what;
            got = rsp->LUserInfo;
        }
        Ids ids;
        for (const auto& info : got) {
            ids.push_back(info->UserId);
            // The values of the login the record stands for.
            if (info->UserId == "lq-a") {
                EXPECT_EQ(Who("lq-a").loginId, info->LoginId) << c.what;
                EXPECT_EQ(t[0], info->TimeLogin) << c.what;
                EXPECT_EQ("dev-lq-a", info->DeviceId) << c.what;
                EXPECT_EQ(2u, info->DeviceType) << c.what;
                EXPECT_EQ("info of lq-a", info->UExtInfo) << c.what;
            } else if (info->UserId == "lq-b") {
                const bool newest = end == 0 || end > later;
                EXPECT_EQ(newest ? "Lb-later" : Who("lq-b").loginId, info->LoginId) << c.what;
                EXPECT_EQ(newest ? later : t[1], info->TimeLogin) << c.what;
                EXPECT_EQ("it's", info->UserName) << c.what;
            }
        }
        EXPECT_EQ(c.expected, ids) << c.what;
    }
}

struct GroupQueryCase {
    const char* what;
    const char* group;
    const char* key;  // null: the list request
    int begin;        // index of the member whose join time opens the window; -1: 0
    uint32_t perCount;
    Ids expected;     // in order
};

TEST_P(SignallingStoreDb, GroupUserListAndSearchAnswerEachMemberOnce)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> members = {
        {"gq-a", "alpha", "G1"}, {"gq-b", "it's", "G1"}, {"gq-c", "a_c", "G1"},
        {"gq-d", "abc", "G2"},   {"gq-e", "eve", "G'1"}, {"gq-f", "fay", "G%"}};
    std::vector<uint64_t> t;
    for (const auto& m : members) {
        Peer& p = Login(std::get<0>(m), std::get<1>(m));
        ASSERT_NO_FATAL_FAILURE(JoinGroup(p, std::get<2>(m)));
        t.push_back(std::stoull(Value("select join_time from ugjoin_status where login_id = '" + p.loginId + "';")));
        Gap();
    }
    // An earlier join of gq-a by another login does not list it twice.
    ASSERT_EQ(0, Db.Exec("insert into ugjoin_status (user_id, login_id, group_id, user_name, join_time) values "
                         "('gq-a', 'Ga-older', 'G1', 'alpha', " + std::to_string(t[0] - 5) + ");"));

    const GroupQueryCase cases[] = {
        {"members once each, earliest first", "G1", nullptr, -1, 0, {"gq-a", "gq-b", "gq-c"}},
        {"count 2", "G1", nullptr, -1, 2, {"gq-a", "gq-b"}},
        {"window from the second join", "G1", nullptr, 1, 0, {"gq-b", "gq-c"}},
        {"another group", "G2", nullptr, -1, 0, {"gq-d"}},
        {"group id with a quote", "G'1", nullptr, -1, 0, {"gq-e"}},
        {"group id is not a pattern", "G%", nullptr, -1, 0, {"gq-f"}},
        {"search", "G1", "a", -1, 0, {"gq-a", "gq-c"}},
        {"search with quote", "G1", "'", -1, 0, {"gq-b"}},
        {"underscore matches any one character", "G1", "_", -1, 0, {"gq-a", "gq-b", "gq-c"}},
        {"underscore inside a name", "G1", "a_c", -1, 0, {"gq-c"}},
        {"percent matches any run", "G1", "l%a", -1, 0, {"gq-a"}},
        {"search with count", "G1", "", -1, 1, {"gq-a"}},
        {"search in another group", "G2", "b", -1, 0, {"gq-d"}},
    };
    for (const auto& c : cases) {
        // A member of the group asks.
        std::string member;
        for (const auto& m : members)
            if (member.empty() && std::get<2>(m) == c.group)
                member = std::get<0>(m);
        Peer& asker = Who(member);
        std::list<std::shared_ptr<CGUserInfo>> got;
        const uint64_t begin = c.begin < 0 ? 0 : t[c.begin];
        if (c.key == nullptr) {
            auto r = std::make_shared<CSigGUserListReq>();
            r->GroupId = c.group;
            std::shared_ptr<CSigGUserListRsp> rsp;
            ASSERT_NO_FATAL_FAILURE(Query(asker, r, c.perCount, begin, &CSigPkg::BuildGUserListReq, kGUserListRsp,
                                          &CSigPkg::ParseGUserListRsp, c.what, rsp));
            EXPECT_EQ(c.group, rsp->GroupId) << c.what;
            got = rsp->GUserInfo;
        } else {
            auto r = std::make_shared<CSigGUserSearchReq>();
            r->GroupId = c.group;
            r->UNameKey = c.key;
            std::shared_ptr<CSigGUserSearchRsp> rsp;
            ASSERT_NO_FATAL_FAILURE(Query(asker, r, c.perCount, begin, &CSigPkg::BuildGUserSearchReq,
                                          kGUserSearchRsp, &CSigPkg::ParseGUserSearchRsp, c.what, rsp));
            got = rsp->GUserInfo;
        }
        Ids ids;
        for (const auto& info : got) {
            ids.push_back(info->UserId);
            if (info->UserId == "gq-a") {
                EXPECT_EQ(Who("gq-a").loginId, info->LoginId) << c.what;
                EXPECT_EQ(t[0], info->TimeGJoin) << c.what;
                EXPECT_EQ("in G1", info->GUExtInfo) << c.what;
                EXPECT_EQ("dev-gq-a", info->DeviceId) << c.what;
            }
        }
        EXPECT_EQ(c.expected, ids) << c.what;
    }

    // Somebody outside the group learns nothing about its members.
    Peer& outsider = Who("gq-d");
    auto list = std::make_shared<CSigGUserListReq>();
    list->OperId = outsider.user;
    list->GroupId = "G1";
    auto listRsp = Ask(outsider, Pkg(&CSigPkg::BuildGUserListReq, list, ++seq), kGUserListRsp,
                       &CSigPkg::ParseGUserListRsp);
    ASSERT_TRUE(listRsp);
    EXPECT_EQ(25u, listRsp->Code);
    EXPECT_EQ("OperId Is Not A Group Member!", listRsp->EMsg);
    EXPECT_TRUE(listRsp->GUserInfo.empty());
    auto info = std::make_shared<CSigGUserInfoReq>();
    info->OperId = outsider.user;
    info->UserId = "gq-a";
    info->GroupId = "G1";
    auto infoRsp = Ask(outsider, Pkg(&CSigPkg::BuildGUserInfoReq, info, ++seq), kGUserInfoRsp,
                       &CSigPkg::ParseGUserInfoRsp);
    ASSERT_TRUE(infoRsp);
    EXPECT_EQ(25u, infoRsp->Code);
    EXPECT_TRUE(infoRsp->GUserInfo.empty());
}

TEST_P(SignallingStoreDb, StreamListAnswersARoomsStreams)
{
    Peer& asker = Login("sl-a");
    // The asker is in every room he asks about.
    for (const char* room : {"R1", "R'2", "R3"})
        ASSERT_NO_FATAL_FAILURE(JoinGroup(asker, room));
    ASSERT_EQ(0, Db.Exec("insert into stream_publish (room_id, user_id, tag, stream_id, stream_pt, stream_type, "
                         "stream_codec, publish_lan, publish_wan, publish_port, start_time) values "
                         "('R1', 'u1', 'cam', 1, 96, 1, 'H264', '10.0.0.1', '1.2.3.4', 5000, 100);"));
    ASSERT_EQ(0, Db.Exec("insert into stream_publish (room_id, user_id, stream_id, start_time) values "
                         "('R1', 'u2', 2, 200);"));
    ASSERT_EQ(0, Db.Exec("insert into stream_publish (room_id, user_id, stream_id, start_time) values "
                         "('R1', 'u3', 3, 300);"));
    ASSERT_EQ(0, Db.Exec("insert into stream_publish (room_id, user_id, stream_id, start_time) values "
                         "('R''2', 'u4', 4, 400);"));
    struct Case {
        const char* what;
        const char* room;
        uint64_t begin, end;
        uint32_t perCount;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"whole room", "R1", 0, 0, 0, {1, 2, 3}},       {"from 150", "R1", 150, 0, 0, {2, 3}},
        {"before 250", "R1", 0, 250, 0, {1, 2}},        {"count 2", "R1", 0, 0, 2, {1, 2}},
        {"room with a quote", "R'2", 0, 0, 0, {4}},     {"room that has none", "R3", 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        auto r = std::make_shared<CSigGStreamListReq>();
        r->GroupId = c.room;
        r->TimeEnd = c.end;
        std::shared_ptr<CSigGStreamListRsp> rsp;
        ASSERT_NO_FATAL_FAILURE(Query(asker, r, c.perCount, c.begin, &CSigPkg::BuildGStreamListReq, kGStreamListRsp,
                                      &CSigPkg::ParseGStreamListRsp, c.what, rsp));
        EXPECT_EQ(c.perCount, rsp->PerCount) << c.what;
        std::vector<uint32_t> ids;
        for (const auto& s : rsp->GStreamInfo) {
            ids.push_back(s->StreamId);
            if (s->StreamId == 1) {
                EXPECT_EQ("R1", s->GroupId);
                EXPECT_EQ("u1", s->UserId);
                EXPECT_EQ("cam", s->StreamTag);
                EXPECT_EQ(96u, s->StreamPt);
                EXPECT_EQ(1u, s->StreamType);
                EXPECT_EQ("H264", s->StreamCodec);
                EXPECT_EQ("10.0.0.1", s->PublishLan);
                EXPECT_EQ("1.2.3.4", s->PublishWan);
                EXPECT_EQ(5000u, s->PublishPort);
                EXPECT_EQ(100u, s->TimeStart);
            }
        }
        EXPECT_EQ(c.expected, ids) << c.what;
    }
}

// ---- obtaining messages ----

TEST_P(SignallingStoreDb, ObtainAnswersWhatTheOperatorMayReadAndHidesDeletedOnes)
{
    ASSERT_NO_FATAL_FAILURE(ThreeUsersTwoInG1());
    Peer& a = Who("a");
    const std::string text = "it's \\ \"q\"\nü 😀";
    const std::string bytes("\x00\xFF", 2);
    ASSERT_NO_FATAL_FAILURE(Save(a, kUser, "u1", "b", 200, text));
    ASSERT_NO_FATAL_FAILURE(SaveAll({{kUser, "u2", "b", "a", 201},
                                     {kUser, "u3", "a", "b", 400},
                                     {kUser, "u4", "a", "c", 200},
                                     {kGroup, "g1", "a", "G1", 200},
                                     {kGroup, "g2", "b", "G1", 400},
                                     {kBCast, "b1", "a", "all", 200}}));
    ASSERT_NO_FATAL_FAILURE(Save(a, kUser, "ubin", "b", 0, bytes, true));

    const Select cases[] = {
        {"user All both directions", "a", kUser, 0, "a", "b", "", 0, 0, {"u1", "u2", "u3", "ubin"}},
        {"user All count 2: the oldest", "a", kUser, 0, "a", "b", "", 0, 2, {"u1", "u2"}},
        {"user MsgID", "a", kUser, 1, "", "", "u4", 0, 0, {"u4"}},
        {"user Service band 200", "a", kUser, 2, "a", "b", "", 200, 0, {"u1", "u2"}},
        {"user SenderID one direction", "a", kUser, 3, "a", "b", "", 0, 0, {"u1", "u3", "ubin"}},
        {"user RecverID other direction", "a", kUser, 5, "a", "b", "", 0, 0, {"u2"}},
        {"group All", "a", kGroup, 0, "", "G1", "", 0, 0, {"g1", "g2"}},
        {"group UserID", "a", kGroup, 3, "b", "G1", "", 0, 0, {"g2"}},
        {"broadcast All", "c", kBCast, 0, "", "", "", 0, 0, {"b1"}},
        {"a group c is not in", "c", kGroup, 0, "", "G1", "", 0, 0, {}},
        {"a user message c is no party to", "c", kUser, 1, "", "", "u1", 0, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Obtained(c)) << c.what;

    // Content comes back byte for byte, binary content too.
    auto rsp = Obtain({"contents", "b", kUser, 0, "a", "b", "", 0, 0, {}});
    ASSERT_TRUE(rsp);
    ASSERT_EQ(4u, rsp->MsgInfo.size());
    const auto& first = rsp->MsgInfo.front();
    EXPECT_EQ(text, first->Content);
    EXPECT_FALSE(first->BMsgBinary);
    EXPECT_EQ("a", first->SenderId);
    EXPECT_EQ("b", first->RecverId);
    EXPECT_EQ("name-a", first->SenderName);
    EXPECT_EQ(200u, first->SrvType);
    EXPECT_EQ(kUser, first->MsgType);
    EXPECT_EQ(0u, first->MsgState);
    EXPECT_GT(first->TimeCreate, 0u);
    const auto& last = rsp->MsgInfo.back();
    EXPECT_EQ("ubin", last->MsgId);
    EXPECT_TRUE(last->BMsgBinary);
    EXPECT_EQ(bytes, last->Content);

    // b deletes u1 for himself: hidden from b only.
    auto del = Delete(kSelf, {"self u1", "b", kUser, 1, "", "", "u1", 0, 0, {}});
    ASSERT_TRUE(del);
    EXPECT_EQ(0u, del->Code) << del->EMsg;
    EXPECT_EQ("1", Value("select count(*) from msg_user_del where msg_id = 'u1' and user_id = 'b';"));
    EXPECT_EQ((Ids{"u2", "u3", "ubin"}), Obtained({"b after self", "b", kUser, 0, "a", "b", "", 0, 0, {}}));
    EXPECT_EQ((Ids{"u1", "u2", "u3", "ubin"}), Obtained({"a after self", "a", kUser, 0, "a", "b", "", 0, 0, {}}));
    // Deleting it again for himself changes nothing.
    del = Delete(kSelf, {"self u1 again", "b", kUser, 1, "", "", "u1", 0, 0, {}});
    ASSERT_TRUE(del);
    EXPECT_EQ(0u, del->Code) << del->EMsg;
    EXPECT_EQ("1", Value("select count(*) from msg_user_del where msg_id = 'u1';"));

    // a removes u3 by Sign: hidden from everybody; the row stays.
    del = Delete(kSign, {"sign u3", "a", kUser, 1, "", "", "u3", 0, 0, {}});
    ASSERT_TRUE(del);
    EXPECT_EQ(0u, del->Code) << del->EMsg;
    EXPECT_EQ("2", Value("select msg_state from msg_user where msg_id = 'u3';"));
    EXPECT_EQ((Ids{"u2", "ubin"}), Obtained({"b after sign", "b", kUser, 0, "a", "b", "", 0, 0, {}}));
    EXPECT_EQ((Ids{"u1", "u2", "ubin"}), Obtained({"a after sign", "a", kUser, 0, "a", "b", "", 0, 0, {}}));

    // A group message b deletes for himself stays visible to a.
    del = Delete(kSelf, {"self g1", "b", kGroup, 1, "", "G1", "g1", 0, 0, {}});
    ASSERT_TRUE(del);
    EXPECT_EQ(0u, del->Code) << del->EMsg;
    EXPECT_EQ((Ids{"g2"}), Obtained({"b group", "b", kGroup, 0, "", "G1", "", 0, 0, {}}));
    EXPECT_EQ((Ids{"g1", "g2"}), Obtained({"a group", "a", kGroup, 0, "", "G1", "", 0, 0, {}}));
}

// ---- Real deletes ----

TEST_P(SignallingStoreDb, EachRealDeleteSelectorDeletesItsRows)
{
    ASSERT_NO_FATAL_FAILURE(ThreeUsersTwoInG1());
    ASSERT_NO_FATAL_FAILURE(SaveAll({{kUser, "r1", "a", "b", 200},
                                     {kUser, "r2", "b", "a", 201},
                                     {kUser, "r3", "a", "b", 400},
                                     {kUser, "r4", "a", "c", 200},
                                     {kUser, "r5", "b", "c", 200},
                                     {kGroup, "rg1", "a", "G1", 200},
                                     {kGroup, "rg2", "a", "G1", 400},
                                     {kGroup, "rg3", "b", "G1", 200},
                                     {kBCast, "rb1", "a", "all", 200},
                                     {kBCast, "rb2", "a", "all", 400},
                                     {kBCast, "rb3", "b", "all", 400}}));
    // Run in this order, each on what the ones before left.
    const Select cases[] = {
        {"user MsgID", "a", kUser, 1, "", "", "r4", 0, 0, {"r4"}},
        {"user Service band 400", "a", kUser, 2, "a", "b", "", 400, 0, {"r3"}},
        {"user RecverID: what b sent to a stays", "a", kUser, 5, "a", "b", "", 0, 0, {}},
        {"user SenderID by its sender", "b", kUser, 3, "b", "a", "", 0, 0, {"r2"}},
        {"user All", "a", kUser, 0, "a", "b", "", 0, 0, {"r1"}},
        {"user All between others", "a", kUser, 0, "b", "c", "", 0, 0, {}},
        {"group UService", "a", kGroup, 4, "a", "G1", "", 400, 0, {"rg2"}},
        {"group All: only the operator's own", "a", kGroup, 0, "", "G1", "", 0, 0, {"rg1"}},
        {"broadcast Service band 400: only the operator's own", "a", kBCast, 2, "", "", "", 400, 0, {"rb2"}},
        {"broadcast UserID", "a", kBCast, 3, "a", "", "", 0, 0, {"rb1"}},
    };
    Ids left = AllMessageIds();
    for (const auto& c : cases) {
        auto rsp = Delete(kReal, c);
        ASSERT_TRUE(rsp) << c.what;
        EXPECT_EQ(0u, rsp->Code) << c.what << ": " << rsp->EMsg;
        Ids expected;
        std::set_difference(left.begin(), left.end(), c.expected.begin(), c.expected.end(),
                            std::back_inserter(expected));
        left = AllMessageIds();
        EXPECT_EQ(expected, left) << c.what;
    }
    EXPECT_EQ((Ids{"r5", "rb3", "rg3"}), left);
}

// ---- answers larger than one packet ----

TEST_P(SignallingStoreDb, LongAnswersAreCutToTheEarliestRowsThatFitOnePacket)
{
    Peer& a = Login("big-a");
    std::string values;
    for (int i = 0; i < 100; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "big-%03d", i);
        values += std::string(values.empty() ? "" : ", ") + "('" + id + "', 'L', '" + std::string(100, 'n') +
                  "', " + std::to_string(1000 + i) + ")";
    }
    ASSERT_EQ(0, Db.Exec("insert into ulogin_status (user_id, login_id, user_name, login_time) values " + values +
                         ";"));
    auto r = std::make_shared<CSigLUserListReq>();
    r->OperId = a.user;
    r->PerCount = 0;  // as many as fit
    auto rsp = Ask(a, Pkg(&CSigPkg::BuildLUserListReq, r, ++seq), kLUserListRsp, &CSigPkg::ParseLUserListRsp);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(0u, rsp->Code) << rsp->EMsg;
    ASSERT_GT(rsp->LUserInfo.size(), 5u);
    EXPECT_LT(rsp->LUserInfo.size(), 100u);
    int i = 0;
    for (const auto& info : rsp->LUserInfo) {
        char id[16];
        std::snprintf(id, sizeof id, "big-%03d", i++);
        EXPECT_EQ(id, info->UserId);
    }

    // Obtained messages likewise: five of 2000 bytes do not fit together.
    for (int m = 0; m < 5; ++m)
        ASSERT_NO_FATAL_FAILURE(Save(a, kUser, "big-m" + std::to_string(m), "big-b", 200, std::string(2000, 'x')));
    auto got = Obtained({"big messages", "big-a", kUser, 0, "big-a", "big-b", "", 0, 0, {}});
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.size(), 5u);
    EXPECT_EQ("big-m0", got.front());
}

// ---- refusals ----

TEST_P(SignallingStoreDb, RefusedRequestsAnswerTheStoresCodesAndTexts)
{
    Login("a");
    ASSERT_NO_FATAL_FAILURE(Save(Who("a"), kUser, "e1", "b", 200));
    struct Case {
        const char* what;
        bool obtain;  // else delete
        uint32_t way;
        uint32_t kind;
        uint32_t selector;
        std::string msgId;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"obtain without a kind", true, 0, 0, 0, "", 3, "UnKnown Obtain MsgType None(0)"},
        {"obtain of an unknown kind", true, 0, 7, 0, "", 3, "UnKnown Obtain MsgType UnKnown(7)"},
        {"obtain with an unknown filter", true, 0, kUser, 7, "", 3, "UnKnown User Msg ObtainType UnKnown(7)"},
        {"obtain with an unknown group filter", true, 0, kGroup, 5, "", 3,
         "UnKnown Group Msg ObtainType UnKnown(5)"},
        {"delete in an unknown way", false, 7, kUser, 0, "", 3, "UnKnown Delete Way UnKnown(7)"},
        {"Self delete without a kind", false, kSelf, 0, 0, "", 3, "UnKnown Delete MsgType None(0)"},
        {"Sign delete with an unknown selector", false, kSign, kGroup, 5, "", 3,
         "UnKnown Group Msg DeleteType UnKnown(5)"},
        {"Real delete without a kind", false, kReal, 0, 0, "", 3, "UnKnown Real Delete MsgType None(0)"},
        {"Real delete with an unknown selector", false, kReal, kUser, 7, "", 3,
         "UnKnown User Msg DeleteType UnKnown(7)"},
        {"message id holding a NUL", false, kSelf, kUser, 1, std::string("e1\0x", 4), 22,
         "Text Value Holds A NUL Byte"},
    };
    for (const auto& c : cases) {
        const Select s{c.what, "a", c.kind, c.selector, "a", "b", c.msgId.c_str(), 0, 0, {}};
        uint32_t code = 0;
        std::string text;
        if (c.obtain) {
            auto rsp = Obtain(s);
            ASSERT_TRUE(rsp) << c.what;
            EXPECT_TRUE(rsp->MsgInfo.empty()) << c.what;
            code = rsp->Code;
            text = rsp->EMsg;
        } else {
            auto r = std::make_shared<CSigMsgDeleteReq>();
            r->ReqId = c.what;
            r->OperId = "a";
            r->SenderId = "a";
            r->RecverId = "b";
            r->MsgId = c.msgId;
            r->MsgType = c.kind;
            r->DeleteWay = c.way;
            r->DeleteType = c.selector;
            auto rsp = Ask(Who("a"), Pkg(&CSigPkg::BuildMsgDeleteReq, r, ++seq), kDeleteRsp,
                           &CSigPkg::ParseMsgDeleteRsp);
            ASSERT_TRUE(rsp) << c.what;
            code = rsp->Code;
            text = rsp->EMsg;
        }
        EXPECT_EQ(c.code, code) << c.what;
        EXPECT_EQ(c.text, text) << c.what;
    }
    // None of them touched the stored message.
    auto row = Rows("select msg_state from msg_user where msg_id = 'e1';");
    ASSERT_EQ(1u, row.size());
    EXPECT_EQ("0", row[0][0]);
    EXPECT_EQ("0", Value("select count(*) from msg_user_del;"));
}

INSTANTIATE_ON_BOTH_DATABASES(SignallingStoreDb);

}  // namespace
