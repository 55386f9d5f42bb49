// Opening the store and creating its schema, on MariaDB and on SQLite.

#include "MariaDbFixture.h"
#include "StoreTestBase.h"
#include "act/SDBLog.h"

#include <algorithm>
#include <mutex>

namespace
{
const std::vector<std::string> kTables = {"global_info",   "msg_bcast",     "msg_bcast_del", "msg_group",
                                          "msg_group_del", "msg_user",      "msg_user_del",  "stream_publish",
                                          "ugjoin_status", "ulogin_status", "user_action"};

// Collects the store's log lines while it lives.
class LogLines
{
public:
    LogLines()
    {
        SetSDBLogHook([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(Mutex);
            Lines.push_back(line);
        });
    }
    ~LogLines() { SetSDBLogHook(nullptr); }
    std::vector<std::string> Get()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Lines;
    }
    size_t Count(const std::string& line)
    {
        std::vector<std::string> all = Get();
        return static_cast<size_t>(std::count(all.begin(), all.end(), line));
    }

private:
    std::mutex Mutex;
    std::vector<std::string> Lines;
};

class SchemaTest : public DbParamTest
{
protected:
    std::vector<std::string> Tables()
    {
        std::vector<std::vector<std::string>> rows;
        std::string sql = IsMysql() ? "select table_name from information_schema.tables where table_schema = '" +
                                          Db.Name() + "' order by table_name;"
                                    : "select name from sqlite_master where type = 'table' and name not like "
                                      "'sqlite_%' order by name;";
        EXPECT_EQ(0, Db.Rows(sql, rows));
        std::vector<std::string> names;
        for (const auto& r : rows)
            names.push_back(r[0]);
        return names;
    }
    std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_EQ(0, Db.QueryValue(sql, v)) << sql;
        return v;
    }
};

TEST_P(SchemaTest, InitCreatesTheElevenTables)
{
    CSDBAct act(Db.SDBConf());
    ASSERT_EQ(0, act.Init());
    EXPECT_EQ(kTables, Tables());

    // Every column has its default: a bare insert works in each table.
    for (const std::string& t : kTables)
    {
        if (t == "stream_publish")
            continue;
        EXPECT_EQ(0, Db.Exec("insert into " + t + " (" + (t.find("msg_") == 0 && t.find("_del") == std::string::npos
                                                               ? "msg_id"
                                                               : (t == "global_info" ? "name" : "user_id")) +
                             ") values('x');"))
            << t;
    }
    EXPECT_EQ("0", Value("select msg_state from msg_user where msg_id = 'x';"));
    EXPECT_EQ("0", Value("select remove_time from msg_user where msg_id = 'x';"));
    EXPECT_EQ("", Value("select msg_content from msg_user where msg_id = 'x';"));
}

TEST_P(SchemaTest, StreamTableKeyFollowsTheDialect)
{
    CSDBAct act(Db.SDBConf());
    ASSERT_EQ(0, act.Init());
    if (IsMysql())
    {
        EXPECT_EQ("bigint(20) unsigned",
                  Value("select column_type from information_schema.columns where table_schema = '" + Db.Name() +
                        "' and table_name = 'stream_publish' and column_name = 'stream_index';"));
        EXPECT_EQ("auto_increment",
                  Value("select extra from information_schema.columns where table_schema = '" + Db.Name() +
                        "' and table_name = 'stream_publish' and column_name = 'stream_index';"));
        EXPECT_EQ("PRIMARY", Value("select constraint_name from information_schema.key_column_usage where "
                                   "table_schema = '" +
                                   Db.Name() + "' and table_name = 'stream_publish' and column_name = 'stream_index';"));
        EXPECT_EQ("utf8mb4_bin", Value("select table_collation from information_schema.tables where table_schema = '" +
                                       Db.Name() + "' and table_name = 'msg_user';"));
    }
    else
    {
        std::string sql = Value("select sql from sqlite_master where name = 'stream_publish';");
        EXPECT_NE(std::string::npos, sql.find("stream_index  INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,")) << sql;
    }
    // Generated keys count up.
    ASSERT_EQ(0, Db.Exec("insert into stream_publish (room_id) values('r');"));
    ASSERT_EQ(0, Db.Exec("insert into stream_publish (room_id) values('r');"));
    EXPECT_EQ("2", Value("select max(stream_index) from stream_publish;"));
}

TEST_P(SchemaTest, SecondInitKeepsMessagesMarksAndStreams)
{
    {
        CSDBAct first(Db.SDBConf());
        ASSERT_EQ(0, first.Init());
    }
    ASSERT_EQ(0, Db.Exec("insert into msg_group (msg_id, sender_id) values('m1', 'a');"));
    ASSERT_EQ(0, Db.Exec("insert into msg_user_del (msg_id, user_id) values('m1', 'a');"));
    ASSERT_EQ(0, Db.Exec("insert into stream_publish (room_id, stream_id) values('g', 7);"));
    ASSERT_EQ(0, Db.Exec("insert into global_info (name, value) values('k', 'v');"));
    CSDBAct second(Db.SDBConf());
    ASSERT_EQ(0, second.Init());
    EXPECT_EQ("a", Value("select sender_id from msg_group where msg_id = 'm1';"));
    EXPECT_EQ("1", Value("select count(*) from msg_user_del;"));
    EXPECT_EQ("7", Value("select stream_id from stream_publish;"));
    EXPECT_EQ("v", Value("select value from global_info;"));
}

TEST_P(SchemaTest, StatusRowsOfThisServerAreClearedOncePerProcess)
{
    {
        CSDBAct setup(Db.SDBConf("setup-server"));
        ASSERT_EQ(0, setup.Init());
    }
    for (const char* table : {"ulogin_status", "ugjoin_status", "user_action"})
    {
        ASSERT_EQ(0, Db.Exec(std::string("insert into ") + table + " (user_id, server_id) values('mine', 'srvA');"));
        ASSERT_EQ(0, Db.Exec(std::string("insert into ") + table + " (user_id, server_id) values('other', 'srvB');"));
    }
    CSDBAct a1(Db.SDBConf("srvA"));
    ASSERT_EQ(0, a1.Init());
    for (const char* table : {"ulogin_status", "ugjoin_status", "user_action"})
        EXPECT_EQ("other", Value(std::string("select group_concat(user_id) from ") + table + ";")) << table;

    // A later store object of the same server (another module) keeps the
    // rows its server has written since.
    ASSERT_EQ(0, Db.Exec("insert into ulogin_status (user_id, login_id, server_id) values('new', 'L1', 'srvA');"));
    CSDBAct a2(Db.SDBConf("srvA"));
    ASSERT_EQ(0, a2.Init());
    EXPECT_EQ("2", Value("select count(*) from ulogin_status;"));
}

TEST_P(SchemaTest, StatusTableOfAnOlderLayoutIsRecreated)
{
    ASSERT_EQ(0, Db.Exec("create table ulogin_status(user_id VARCHAR(64) NOT NULL DEFAULT '', login_id VARCHAR(128) "
                         "NOT NULL DEFAULT '', UNIQUE(user_id, login_id));"));
    ASSERT_EQ(0, Db.Exec("insert into ulogin_status (user_id, login_id) values('stale', 'L');"));
    CSDBAct act(Db.SDBConf());
    ASSERT_EQ(0, act.Init());
    EXPECT_EQ("0", Value("select count(*) from ulogin_status;"));
    EXPECT_EQ(0, Db.Exec("insert into ulogin_status (user_id, login_id, server_id) values('u', 'L', 's');"));
}

// A group's count, member list and search read only that group's join rows
// through the (group_id, user_id) index; a table left by an earlier start
// without it gets it too.
TEST_P(SchemaTest, GroupJoinRowsAreReadThroughTheGroupIndex)
{
    const std::string currentWithoutIndex =
        "create table ugjoin_status(user_id VARCHAR(64) NOT NULL DEFAULT '', login_id VARCHAR(128) NOT NULL "
        "DEFAULT '', group_id VARCHAR(64) NOT NULL DEFAULT '', user_name VARCHAR(128) NOT NULL DEFAULT '', "
        "user_info VARCHAR(2048) NOT NULL DEFAULT '', guser_info VARCHAR(2048) NOT NULL DEFAULT '', device_id "
        "VARCHAR(64) NOT NULL DEFAULT '', device_type INT NOT NULL DEFAULT 0, join_time BIGINT NOT NULL DEFAULT 0, "
        "server_id VARCHAR(128) NOT NULL DEFAULT '', UNIQUE(user_id, login_id, group_id));";
    for (const bool tableExisted : {false, true})
    {
        SCOPED_TRACE(tableExisted ? "table without the index existed" : "fresh database");
        Db.Exec("drop table if exists ugjoin_status;");
        if (tableExisted) {
            ASSERT_EQ(0, Db.Exec(currentWithoutIndex));
        }
        CSDBAct act(Db.SDBConf());
        ASSERT_EQ(0, act.Init());
        std::vector<std::vector<std::string>> plan;
        const std::string count =
            "select count(distinct user_id) AS guser_count from ugjoin_status where group_id = 'g';";
        if (IsMysql())
        {
            EXPECT_EQ("ugjoin_status_group",
                      Value("select index_name from information_schema.statistics where table_schema = '" +
                            Db.Name() + "' and table_name = 'ugjoin_status' and seq_in_index = 1 and "
                                        "column_name = 'group_id';"));
            ASSERT_EQ(0, Db.Rows("explain " + count, plan));
        }
        else
        {
            ASSERT_EQ(0, Db.Rows("explain query plan " + count, plan));
        }
        std::string text;
        for (const auto& row : plan)
            for (const auto& cell : row)
                text += cell + " ";
        EXPECT_NE(std::string::npos, text.find("ugjoin_status_group")) << text;
    }
    // The count itself: distinct users, not rows.
    for (const char* row : {"('u1', 'L1', 'g')", "('u1', 'L2', 'g')", "('u2', 'L3', 'g')", "('u3', 'L4', 'h')"})
        ASSERT_EQ(0, Db.Exec(std::string("insert into ugjoin_status (user_id, login_id, group_id) values") + row + ";"));
    CSDBAct act(Db.SDBConf());
    uint32_t n = 0;
    CNetResult res;
    ASSERT_EQ(0, act.Open());
    ASSERT_EQ(0, act.GetGroupUserCount("g", n, res));
    EXPECT_EQ(2u, n);
    ASSERT_EQ(0, act.GetGroupUserCount("nobody", n, res));
    EXPECT_EQ(0u, n);
}

// A join table the index cannot be made on (a layout that has server_id
// but no group_id): the failure is logged under the index's own text, not
// the table's, and the store opens without the index.
TEST_P(SchemaTest, AGroupIndexThatCannotBeMadeIsLoggedAsTheIndexAndInitGoesOn)
{
    ASSERT_EQ(0, Db.Exec("create table ugjoin_status(user_id VARCHAR(64) NOT NULL DEFAULT '', login_id VARCHAR(128) "
                         "NOT NULL DEFAULT '', server_id VARCHAR(128) NOT NULL DEFAULT '');"));
    LogLines log;
    CSDBAct act(Db.SDBConf());
    ASSERT_EQ(0, act.Init());
    const std::string label = "Create Index User Group Join Status: ";
    std::vector<std::string> lines = log.Get();
    ASSERT_EQ(1u, lines.size()) << (lines.empty() ? std::string() : lines[0]);
    EXPECT_EQ(0u, lines[0].find(label)) << lines[0];
    EXPECT_GT(lines[0].size(), label.size()) << "carries the database's text";
}

TEST_P(SchemaTest, FailingCreateLogsLabelThenStepAndStops)
{
    if (IsMysql())
    {
        MariaDbFixture* server = MariaDbFixture::Get();
        ASSERT_EQ(0, server->RootExec("CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'pw';GRANT SELECT ON " +
                                      Db.Name() + ".* TO 'reader'@'127.0.0.1';"));
    }
    else
    {
        // An index already holds the table's name.
        ASSERT_EQ(0, Db.Exec("create table other(x INT);"));
        ASSERT_EQ(0, Db.Exec("create index global_info on other(x);"));
    }
    CSDBConf conf = Db.SDBConf();
    if (IsMysql())
    {
        conf.MySQLUser = "reader";
        conf.MySQLPswd = "pw";
    }
    LogLines log;
    CSDBAct act(conf);
    EXPECT_EQ(-1, act.Init());
    std::vector<std::string> lines = log.Get();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[0].find("Create Table Global Info: "));
    EXPECT_GT(lines[0].size(), std::string("Create Table Global Info: ").size()) << "carries the database's text";
    EXPECT_EQ("Create Table Global Info Failed!", lines[1]);
    std::vector<std::string> tables = Tables();
    EXPECT_TRUE(std::find(tables.begin(), tables.end(), "msg_user") == tables.end()) << "nothing created after";
}

INSTANTIATE_ON_BOTH_DATABASES(SchemaTest);

// Settings that cannot give the store one shared database.
TEST(StoreOpen, RefusedSettingsFailInitWithOneLine)
{
    struct Case
    {
        const char* what;
        uint32_t type;
        const char* sqliteFile;
    };
    const Case cases[] = {
        {"no database kind", 0, ""},
        {"unknown kind", 3, ""},
        {"sqlite without a file", 2, ""},
        {"sqlite in memory", 2, ":memory:"},
        {"sqlite file in a missing folder", 2, "/nonexistent-sigstore-dir/db"},
    };
    for (const Case& c : cases)
    {
        LogLines log;
        CSDBConf conf;
        conf.RDBType = c.type;
        conf.SQLiteDBFile = c.sqliteFile;
        CSDBAct act(conf);
        EXPECT_EQ(-1, act.Open()) << c.what;
        EXPECT_EQ(-1, act.Init()) << c.what;
        EXPECT_EQ(1u, log.Count("Init DB Engine Failed!")) << c.what;
    }
}

TEST(StoreOpen, UnreachableMysqlFailsInitAndCreatesNothing)
{
    MariaDbFixture* server = MariaDbFixture::Get();
    ASSERT_NE(nullptr, server) << MariaDbFixture::LastError();
    CSDBConf conf;
    conf.RDBType = 1;
    conf.MySQLHost = "127.0.0.1";
    conf.MySQLPort = 1; // nothing listens there
    conf.MySQLUser = server->User();
    conf.MySQLPswd = server->Password();
    conf.MySQLDBName = "nothing";
    LogLines log;
    CSDBAct act(conf);
    EXPECT_EQ(-1, act.Init());
    EXPECT_EQ(1u, log.Count("Init DB Engine Failed!"));
    for (const std::string& line : log.Get())
        EXPECT_EQ(std::string::npos, line.find(server->Password())) << "no password in the log";
    EXPECT_EQ(0u, log.Count("Create Table Global Info Failed!"));
}

TEST(StoreOpen, UninitTwiceIsHarmless)
{
    CSDBAct act(CSDBConf{});
    act.Uninit();
    act.Uninit();
}
} // namespace
