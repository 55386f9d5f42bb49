// The database connection layer against a real MariaDB server and a real
// SQLite file: statements, result sets, escaping, transactions, dialects.

#include "DbParamTest.h"
#include "MariaDbFixture.h"
#include "rdb/CRDBEngine.h"
#include "rdb/CRDBMysql.h"
#include "rdb/CRDBResult.h"
#include "rdb/CRDBSQLite.h"
#include "rdb/CRDBase.h"

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using ResultPtr = std::unique_ptr<CRDBResult>;

ResultPtr RunQuery(CRDBase& conn, const std::string& sql, int& ret)
{
    CRDBResult* raw = nullptr;
    ret = conn.Query(sql, raw);
    return ResultPtr(raw);
}

class RdbLayerTest : public DbParamTest
{
protected:
    void SetUp() override
    {
        DbParamTest::SetUp();
        if (HasFatalFailure())
            return;
        Engine = std::make_unique<CRDBEngine>(Db.Conf());
        ASSERT_EQ(0, Engine->Open()) << Engine->GetError();
        ASSERT_TRUE(Engine->GetConn());
        Conn = Engine->GetConn().get();
        ASSERT_EQ(0, Engine->Execute("create table t(id INT NOT NULL DEFAULT 0, name VARCHAR(64) NOT NULL "
                                     "DEFAULT '', note VARCHAR(8) NULL)" + Engine->TableOptions() + ";"))
            << Engine->GetError();
    }

    std::unique_ptr<CRDBEngine> Engine;
    CRDBase* Conn = nullptr;
};

TEST_P(RdbLayerTest, SelectMatchingNothingGivesNoRows)
{
    int ret = -1;
    ResultPtr result = RunQuery(*Conn, "select id, name from t where id = 5;", ret);
    ASSERT_EQ(0, ret) << Conn->GetError();
    if (IsMysql())
    {
        // MySQL hands back an empty set that still names its columns.
        ASSERT_TRUE(result);
        EXPECT_EQ(0u, result->RowCount());
        EXPECT_EQ(2u, result->ColumnCount());
        std::string name;
        EXPECT_EQ(0, result->ColumnName(1, name));
        EXPECT_EQ("name", name);
    }
    else
    {
        EXPECT_FALSE(result);
    }
}

TEST_P(RdbLayerTest, ResultSetHoldsRowsAsTexts)
{
    ASSERT_EQ(0, Engine->Execute("insert into t (id, name, note) values(1, 'one', NULL);"));
    ASSERT_EQ(0, Engine->Execute("insert into t (id, name, note) values(2, 'two', 'x');"));
    int ret = -1;
    ResultPtr result = RunQuery(*Conn, "select id, name, note from t order by id;", ret);
    ASSERT_EQ(0, ret) << Conn->GetError();
    ASSERT_TRUE(result);
    EXPECT_EQ(IsMysql() ? 1u : 2u, result->GetType());
    ASSERT_EQ(2u, result->RowCount());
    ASSERT_EQ(3u, result->ColumnCount());

    std::string value = "unchanged";
    EXPECT_EQ(0, result->Value(0, 0u, value));
    EXPECT_EQ("1", value);
    EXPECT_EQ(0, result->Value(0, 2u, value));
    EXPECT_EQ("", value) << "NULL reads as the empty text";
    EXPECT_EQ(0, result->Value(1, std::string("name"), value));
    EXPECT_EQ("two", value);
    EXPECT_EQ(0, result->Value(1, std::string("note"), value));
    EXPECT_EQ("x", value);

    uint32_t index = 99;
    EXPECT_EQ(0, result->ColumnIndex("note", index));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(-1, result->ColumnIndex("NOTE", index)) << "names compare byte for byte";
    EXPECT_EQ(-1, result->Value(2, 0u, value));
    EXPECT_EQ(-1, result->Value(0, 3u, value));
    EXPECT_EQ(-1, result->Value(0, std::string("missing"), value));
    EXPECT_EQ(-1, result->ColumnName(3, value));

    result->Clear();
    EXPECT_EQ(0u, result->RowCount());
    EXPECT_EQ(0u, result->ColumnCount());
}

TEST_P(RdbLayerTest, AffectedRowsCountsChangedRows)
{
    ASSERT_EQ(0, Engine->Execute("insert into t (id, name) values(1, 'a');"));
    ASSERT_EQ(0, Engine->Execute("insert into t (id, name) values(2, 'a');"));
    ASSERT_EQ(0, Engine->Execute("insert into t (id, name) values(3, 'b');"));
    ASSERT_EQ(0, Engine->Execute("update t set note = 'n' where name = 'a';"));
    EXPECT_EQ(2u, Conn->AffectedRows());
    ASSERT_EQ(0, Engine->Execute("delete from t where id = 77;"));
    EXPECT_EQ(0u, Conn->AffectedRows());
}

TEST_P(RdbLayerTest, FailedStatementSetsErrorAndNextSuccessClearsIt)
{
    EXPECT_EQ(-1, Engine->Execute("insert into no_such_table values(1);"));
    int code = 0;
    std::string text = Conn->GetError(&code);
    EXPECT_NE(0, code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, Engine->GetError());

    EXPECT_EQ(0, Engine->Execute("insert into t (id) values(1);"));
    EXPECT_EQ("", Engine->GetError());
    Conn->GetError(&code);
    EXPECT_EQ(0, code);
}

// Texts that must survive escaping and the database byte for byte.
const char* const kHardTexts[] = {
    "plain",
    "it's",
    "''",
    "back\\slash",
    "\\'",
    "trailing backslash\\",
    "double \"quoted\"",
    "line\nfeed",
    "carriage\rreturn",
    "tab\there",
    "ctrl-z \x1a and backspace \b",
    "UTF-8: Grüße, 日本語",
    "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89",
    "'); DROP TABLE t; --",
    "\\'); DROP TABLE t; --",
    "%_ wildcards",
    "",
};

TEST_P(RdbLayerTest, EscapedTextsRoundTripByteForByte)
{
    int id = 0;
    for (const char* text : kHardTexts)
    {
        ++id;
        std::string value = text;
        std::string escaped = Engine->Escape(value);
        EXPECT_EQ(std::string(text), value) << "Escape leaves its argument alone";
        ASSERT_EQ(0, Engine->Execute("insert into t (id, name) values(" + std::to_string(id) + ", '" + escaped +
                                     "');"))
            << text << ": " << Engine->GetError();
        std::string back;
        ASSERT_EQ(0, Db.QueryValue("select name from t where id = " + std::to_string(id) + ";", back));
        EXPECT_EQ(std::string(text), back) << "stored form of [" << text << "]";
        // The escaped text also finds the row by equality.
        int ret = -1;
        ResultPtr found = RunQuery(*Conn, "select id from t where name = '" + escaped + "';", ret);
        ASSERT_EQ(0, ret);
        ASSERT_TRUE(found) << text;
        EXPECT_EQ(1u, found->RowCount()) << text;
    }
    std::string count;
    ASSERT_EQ(0, Db.QueryValue("select count(*) from t;", count));
    EXPECT_EQ(std::to_string(id), count);
}

TEST_P(RdbLayerTest, QuoteEscapeFollowsTheDialect)
{
    EXPECT_EQ(IsMysql() ? "a\\'b" : "a''b", Engine->Escape("a'b"));
    EXPECT_EQ(IsMysql() ? "a\\\\b" : "a\\b", Engine->Escape("a\\b"));
    EXPECT_EQ(IsMysql() ? "a\\nb" : "a\nb", Engine->Escape("a\nb"));
}

TEST_P(RdbLayerTest, RollbackDropsAndCommitKeepsTheTransaction)
{
    ASSERT_EQ(0, Conn->Begin()) << Conn->GetError();
    EXPECT_TRUE(Conn->InTransaction());
    ASSERT_EQ(0, Engine->Execute("insert into t (id, name) values(1, 'rolled back');"));
    EXPECT_EQ(0, Engine->Rollback());
    EXPECT_EQ(0, Engine->End());
    std::string count;
    ASSERT_EQ(0, Db.QueryValue("select count(*) from t;", count));
    EXPECT_EQ("0", count);

    ASSERT_EQ(0, Conn->Begin());
    ASSERT_EQ(0, Engine->Execute("insert into t (id, name) values(2, 'kept');"));
    // Another connection does not see the row before the commit.
    ASSERT_EQ(0, Db.QueryValue("select count(*) from t;", count));
    EXPECT_EQ("0", count);
    EXPECT_EQ(0, Engine->Commit());
    EXPECT_FALSE(Conn->InTransaction());
    EXPECT_EQ(0, Engine->End());
    ASSERT_EQ(0, Db.QueryValue("select name from t;", count));
    EXPECT_EQ("kept", count);

    // After End the connection commits each statement by itself again.
    ASSERT_EQ(0, Engine->Execute("insert into t (id, name) values(3, 'auto');"));
    ASSERT_EQ(0, Db.QueryValue("select count(*) from t;", count));
    EXPECT_EQ("2", count);
}

TEST_P(RdbLayerTest, EndSucceedsEvenWhereAutocommitIsUnknown)
{
    ASSERT_EQ(0, Conn->Begin());
    EXPECT_EQ(0, Engine->Commit());
    EXPECT_EQ(0, Conn->End());
    if (IsMysql())
        EXPECT_EQ("", Conn->GetError());
    else
        EXPECT_NE("", Conn->GetError()) << "SQLite has no SET statement; its failure stays behind";
}

TEST_P(RdbLayerTest, TableOperations)
{
    ASSERT_EQ(0, Engine->Execute("insert into t (id) values(1);"));
    ASSERT_EQ(0, Conn->TruncateTable("t")) << Conn->GetError();
    std::string count;
    ASSERT_EQ(0, Db.QueryValue("select count(*) from t;", count));
    EXPECT_EQ("0", count);
    ASSERT_EQ(0, Engine->Execute("insert into t (id) values(1);"));
    ASSERT_EQ(0, Conn->DeleteAll("t"));
    ASSERT_EQ(0, Db.QueryValue("select count(*) from t;", count));
    EXPECT_EQ("0", count);
    EXPECT_EQ(0, Conn->DropTable("t"));
    EXPECT_EQ(0, Conn->DropTable("t")) << "dropping a missing table is no failure";
    EXPECT_EQ(-1, Engine->Execute("insert into t (id) values(1);"));
}

TEST_P(RdbLayerTest, LastIdOfAnAutoIncrementTable)
{
    std::string create = "create table seq(idx " + Conn->AutoIncType() + ", v INT NOT NULL DEFAULT 0" +
                         Conn->PrimaryKeyClause("idx") + ")" + Conn->TableOptions() + ";";
    ASSERT_EQ(0, Engine->Execute(create)) << create << ": " << Engine->GetError();
    ASSERT_EQ(0, Engine->Execute("insert into seq (v) values(10);"));
    ASSERT_EQ(0, Engine->Execute("insert into seq (v) values(20);"));
    uint64_t id = 99;
    ASSERT_EQ(0, Conn->LastIdQuery("seq", id)) << Conn->GetError();
    EXPECT_EQ(2u, id);
    EXPECT_EQ(-1, Conn->LastIdQuery("no_such_table", id));
    EXPECT_EQ(0u, id);
}

TEST_P(RdbLayerTest, UpsertClauseUpdatesTheExistingKey)
{
    ASSERT_EQ(0, Engine->Execute("create table kv(k VARCHAR(16) NOT NULL DEFAULT '', v INT NOT NULL DEFAULT 0, "
                                 "primary key(k))" + Engine->TableOptions() + ";"));
    for (int v : {1, 2})
    {
        std::string sql = "insert into kv (k, v) values('a', " + std::to_string(v) + ")" +
                          Engine->UpsertClause("k") + " v = " + std::to_string(v) + ";";
        ASSERT_EQ(0, Engine->Execute(sql)) << sql << ": " << Engine->GetError();
    }
    std::string value;
    ASSERT_EQ(0, Db.QueryValue("select count(*) from kv;", value));
    EXPECT_EQ("1", value);
    ASSERT_EQ(0, Db.QueryValue("select v from kv;", value));
    EXPECT_EQ("2", value);
}

INSTANTIATE_ON_BOTH_DATABASES(RdbLayerTest);

// The dialect texts exactly as the SQL builders paste them.
struct DialectCase
{
    uint32_t type;
    const char* tableOptions;
    const char* autoInc;
    const char* inlinePk;
    const char* pkStreamIndex;
    const char* upsertMsgId;
    const char* lastId;
};

TEST(RdbDialect, TextsOfEachKind)
{
    const DialectCase cases[] = {
        {RDB_TYPE_MYSQL, "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
         " BIGINT UNSIGNED NOT NULL AUTO_INCREMENT", "", ", PRIMARY KEY (stream_index)",
         " ON DUPLICATE KEY UPDATE ", " LAST_INSERT_ID() "},
        {RDB_TYPE_SQLITE, "", " INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT", " PRIMARY KEY ", "",
         " ON CONFLICT(msg_id) DO UPDATE SET ", " LAST_INSERT_ROWID() "},
    };
    for (const DialectCase& c : cases)
    {
        CRDBConf conf;
        conf.Type = c.type;
        // Point MySQL at nothing: the dialect is set even when opening fails.
        conf.Mysql.Host = "127.0.0.1";
        conf.Mysql.Port = 1;
        conf.SQLite.File = ":memory:";
        CRDBEngine engine(conf);
        engine.Open();
        ASSERT_TRUE(engine.GetConn());
        const CRDBase& conn = *engine.GetConn();
        EXPECT_EQ(c.type, conn.GetType());
        EXPECT_EQ(c.tableOptions, conn.TableOptions());
        EXPECT_EQ(c.autoInc, conn.AutoIncType());
        EXPECT_EQ(c.inlinePk, conn.InlinePrimaryKey());
        EXPECT_EQ(c.pkStreamIndex, conn.PrimaryKeyClause("stream_index"));
        EXPECT_EQ(c.upsertMsgId, conn.UpsertClause("msg_id"));
        EXPECT_EQ(c.upsertMsgId, engine.UpsertClause("msg_id"));
        EXPECT_EQ(c.lastId, conn.LastIdFunction());
        EXPECT_EQ(c.tableOptions, engine.TableOptions());
    }
}

TEST(RdbEngine, WithoutADatabaseEveryOperationFailsSoftly)
{
    for (uint32_t type : {0u, 3u})
    {
        CRDBConf conf;
        conf.Type = type;
        CRDBEngine engine(conf);
        EXPECT_EQ(-1, engine.Open());
        EXPECT_FALSE(engine.GetConn());
        EXPECT_EQ(-1, engine.Execute("select 1;"));
        EXPECT_EQ(-1, engine.Commit());
        EXPECT_EQ(-1, engine.Rollback());
        EXPECT_EQ(-1, engine.End());
        EXPECT_EQ("", engine.GetError());
        EXPECT_EQ("", engine.Escape("it's"));
        EXPECT_EQ("", engine.TableOptions());
        EXPECT_EQ("", engine.UpsertClause("msg_id"));
    }
}

TEST(RdbBase, BackslashRuleOfTheBaseClass)
{
    CRDBase base(0);
    EXPECT_EQ(std::string("\\0\\010\\t\\n\\r\\Z\\\\\\'\\\"x", 21),
              base.Escape(std::string("\0\b\t\n\r\x1a\\'\"x", 10)));
}

TEST(RdbBase, LastIdTakesTheFirstRowThatGivesOne)
{
    // A set filled the way SQLite fills it, with a zero row before the id.
    CRDBSQLite conn(CRDBSQLiteConf{});
    ASSERT_EQ(0, conn.Open());
    int ret = -1;
    ResultPtr result =
        RunQuery(conn, "select 0 as other, 0 as last_id union all select 1, 42 union all select 2, 43;", ret);
    ASSERT_EQ(0, ret);
    ASSERT_TRUE(result);
    uint64_t id = 7;
    conn.GetLastId(result.get(), id);
    EXPECT_EQ(42u, id);
    conn.GetLastId(nullptr, id);
    EXPECT_EQ(0u, id);
}

TEST(RdbSQLite, StatementWithNulIsRefusedNotCut)
{
    char tmpl[] = "/tmp/sigstore-nul-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    CRDBSQLiteConf conf;
    conf.File = std::string(tmpl) + "/db";
    CRDBSQLite conn(conf);
    ASSERT_EQ(0, conn.Open());
    ASSERT_EQ(0, conn.Execute("create table t(v TEXT);"));
    // Cut at the NUL this would insert one row and skip the rest.
    std::string sql = std::string("insert into t values('a');\0 drop table t;", 41);
    EXPECT_EQ(-1, conn.Execute(sql));
    EXPECT_EQ("the statement holds a NUL byte!", conn.GetError());
    int ret = -1;
    ResultPtr result = RunQuery(conn, "select count(*) from t;", ret);
    ASSERT_EQ(0, ret);
    std::string count;
    result->Value(0, 0u, count);
    EXPECT_EQ("0", count);
    conn.Close();
    std::string cmd = std::string("rm -rf ") + tmpl;
    EXPECT_EQ(0, std::system(cmd.c_str()));
}

TEST(RdbSQLite, HandleMissingAndOpenFailures)
{
    CRDBSQLiteConf conf;
    conf.File = "/nonexistent-dir-sigstore/x/db";
    CRDBSQLite conn(conf);
    EXPECT_EQ(-1, conn.Execute("select 1;"));
    EXPECT_EQ("the SQLite handle is null!", conn.GetError());
    EXPECT_EQ(-1, conn.Open());
    int code = 0;
    EXPECT_FALSE(conn.GetError(&code).empty());
    EXPECT_NE(0, code);

    // The second open honours the record's flags: read-only cannot create.
    CRDBSQLiteConf ro;
    ro.File = "/tmp/sigstore-missing-file-that-is-never-created.db";
    ro.Flags = 1; // SQLITE_OPEN_READONLY
    CRDBSQLite roConn(ro);
    EXPECT_EQ(-1, roConn.OpenV2());
    EXPECT_EQ(0, roConn.CloseV2());
}

TEST(RdbSQLite, WriterWaitsForAnotherConnectionsLock)
{
    char tmpl[] = "/tmp/sigstore-busy-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    CRDBSQLiteConf conf;
    conf.File = std::string(tmpl) + "/db";
    CRDBSQLite first(conf);
    CRDBSQLite second(conf);
    ASSERT_EQ(0, first.Open());
    ASSERT_EQ(0, second.Open());
    ASSERT_EQ(0, first.Execute("create table t(v INT);"));
    ASSERT_EQ(0, first.BeginWrite());
    ASSERT_EQ(0, first.Execute("insert into t values(1);"));
    std::thread releaser([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.Commit();
    });
    // Without a busy timeout this fails at once with "database is locked".
    EXPECT_EQ(0, second.Execute("insert into t values(2);")) << second.GetError();
    releaser.join();
    int ret = -1;
    ResultPtr result = RunQuery(second, "select count(*) from t;", ret);
    std::string count;
    result->Value(0, 0u, count);
    EXPECT_EQ("2", count);
    first.Close();
    second.Close();
    std::string cmd = std::string("rm -rf ") + tmpl;
    EXPECT_EQ(0, std::system(cmd.c_str()));
}

// MySQL-only behaviour: the session and the lost connection.
class RdbMysqlTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Db.Create(TestDbKind::MariaDB)) << Db.Error(); }
    TestDb Db;
};

TEST_F(RdbMysqlTest, NullHandleAndRefusedLogin)
{
    CRDBMysql never(CRDBMysqlConf{});
    EXPECT_EQ(-1, never.Execute("select 1;"));
    EXPECT_EQ("the MySql handle is null!", never.GetError());

    CRDBConf conf = Db.Conf();
    conf.Mysql.Password = "wrong";
    CRDBEngine engine(conf);
    EXPECT_EQ(-1, engine.Open());
    int code = 0;
    engine.GetConn()->GetError(&code);
    EXPECT_EQ(1045, code) << engine.GetError();
}

TEST_F(RdbMysqlTest, ValueTooLongFailsInsteadOfBeingCut)
{
    CRDBEngine engine(Db.Conf());
    ASSERT_EQ(0, engine.Open());
    ASSERT_EQ(0, engine.Execute("create table s(v VARCHAR(4) NOT NULL DEFAULT '')" + engine.TableOptions() + ";"));
    EXPECT_EQ(0, engine.Execute("insert into s values('abcd');"));
    EXPECT_EQ(-1, engine.Execute("insert into s values('abcde');"));
    EXPECT_EQ(0, engine.Execute("insert into s values('\xF0\x9F\x98\x80\xF0\x9F\x98\x80');"))
        << "four characters of four bytes fit";
    std::string count;
    ASSERT_EQ(0, Db.QueryValue("select count(*) from s;", count));
    EXPECT_EQ("2", count);
}

TEST_F(RdbMysqlTest, LostConnectionIsReopenedAndTheStatementSentAgain)
{
    CRDBEngine engine(Db.Conf());
    ASSERT_EQ(0, engine.Open());
    ASSERT_EQ(0, engine.Execute("create table r(v INT NOT NULL DEFAULT 0);"));
    std::string connId;
    {
        int ret = -1;
        ResultPtr result = RunQuery(*engine.GetConn(), "select connection_id();", ret);
        ASSERT_EQ(0, ret);
        result->Value(0, 0u, connId);
    }
    MariaDbFixture* server = MariaDbFixture::Get();
    ASSERT_EQ(0, server->RootExec("KILL " + connId + ";"));
    EXPECT_EQ(0, engine.Execute("insert into r values(1);")) << engine.GetError();
    std::string count;
    ASSERT_EQ(0, Db.QueryValue("select count(*) from r;", count));
    EXPECT_EQ("1", count) << "sent once more after the reconnect, and only once";
    // The reconnected session still speaks utf8mb4 in strict mode.
    int ret = -1;
    ResultPtr result = RunQuery(*engine.GetConn(), "select @@character_set_client, @@sql_mode;", ret);
    ASSERT_EQ(0, ret);
    std::string value;
    result->Value(0, 0u, value);
    EXPECT_EQ("utf8mb4", value);
    result->Value(0, 1u, value);
    EXPECT_NE(std::string::npos, value.find("STRICT_ALL_TABLES"));
}

TEST_F(RdbMysqlTest, FailedPingReportsItsErrorAndSendsNothing)
{
    MariaDbFixture* server = MariaDbFixture::Get();
    ASSERT_EQ(0, server->RootExec("CREATE USER 'brief'@'127.0.0.1' IDENTIFIED BY 'pw';GRANT ALL ON " + Db.Name() +
                                  ".* TO 'brief'@'127.0.0.1';"));
    CRDBConf conf = Db.Conf();
    conf.Mysql.User = "brief";
    conf.Mysql.Password = "pw";
    CRDBEngine engine(conf);
    ASSERT_EQ(0, engine.Open()) << engine.GetError();
    ASSERT_EQ(0, engine.Execute("create table r(v INT NOT NULL DEFAULT 0);"));
    std::string connId;
    int ret = -1;
    ResultPtr result = RunQuery(*engine.GetConn(), "select connection_id();", ret);
    ASSERT_EQ(0, ret);
    result->Value(0, 0u, connId);
    // The user is gone, so reconnecting is refused.
    ASSERT_EQ(0, server->RootExec("DROP USER 'brief'@'127.0.0.1';KILL " + connId + ";"));
    EXPECT_EQ(-1, engine.Execute("insert into r values(1);"));
    int code = 0;
    engine.GetConn()->GetError(&code);
    EXPECT_NE(0, code);
    EXPECT_FALSE(engine.GetError().empty());
    std::string count;
    ASSERT_EQ(0, Db.QueryValue("select count(*) from r;", count));
    EXPECT_EQ("0", count);
}

TEST_F(RdbMysqlTest, LostConnectionInsideATransactionIsNotRetried)
{
    CRDBEngine engine(Db.Conf());
    ASSERT_EQ(0, engine.Open());
    ASSERT_EQ(0, engine.Execute("create table r(v INT NOT NULL DEFAULT 0)" + engine.TableOptions() + ";"));
    int ret = -1;
    ResultPtr result = RunQuery(*engine.GetConn(), "select connection_id();", ret);
    std::string connId;
    result->Value(0, 0u, connId);
    ASSERT_EQ(0, engine.GetConn()->Begin());
    ASSERT_EQ(0, engine.Execute("insert into r values(1);"));
    ASSERT_EQ(0, MariaDbFixture::Get()->RootExec("KILL " + connId + ";"));
    // The first insert died with the session; the second must not be
    // committed on its own on a fresh session.
    EXPECT_EQ(-1, engine.Execute("insert into r values(2);"));
    engine.Rollback();
    engine.End();
    std::string count;
    ASSERT_EQ(0, Db.QueryValue("select count(*) from r;", count));
    EXPECT_EQ("0", count);
    // The connection is usable again afterwards.
    EXPECT_EQ(0, engine.Execute("insert into r values(3);")) << engine.GetError();
}
} // namespace
