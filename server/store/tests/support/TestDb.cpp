#include "TestDb.h"

#include "MariaDbFixture.h"
#include "rdb/CRDBEngine.h"
#include "rdb/CRDBResult.h"
#include "rdb/CRDBase.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

const char* TestDbKindName(TestDbKind kind)
{
    return kind == TestDbKind::MariaDB ? "MariaDB" : "SQLite";
}

TestDb::~TestDb()
{
    // The server is shared by every case of the run: leave it as found.
    if (DbKind == TestDbKind::MariaDB && !DbName.empty())
    {
        if (MariaDbFixture* server = MariaDbFixture::Get())
            server->DropDatabase(DbName);
    }
    if (!TempDir.empty())
    {
        std::string cmd = "rm -rf '" + TempDir + "'";
        if (std::system(cmd.c_str()) != 0)
        {
        }
    }
}

bool TestDb::Create(TestDbKind kind)
{
    DbKind = kind;
    if (kind == TestDbKind::MariaDB)
    {
        MariaDbFixture* server = MariaDbFixture::Get();
        if (server == nullptr)
        {
            Err = "MariaDB fixture: " + MariaDbFixture::LastError();
            return false;
        }
        DbName = server->CreateDatabase();
        if (DbName.empty())
        {
            Err = "create database failed";
            return false;
        }
        return true;
    }
    char tmpl[] = "/tmp/sigstore-sqlite-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
    {
        Err = "mkdtemp failed";
        return false;
    }
    TempDir = tmpl;
    DbName = TempDir + "/store.db";
    return true;
}

CRDBConf TestDb::Conf() const
{
    CRDBConf conf;
    if (DbKind == TestDbKind::MariaDB)
    {
        MariaDbFixture* server = MariaDbFixture::Get();
        conf.Type = RDB_TYPE_MYSQL;
        conf.Mysql.Host = server->Host;
        conf.Mysql.Port = server->Port();
        conf.Mysql.User = server->User();
        conf.Mysql.Password = server->Password();
        conf.Mysql.DBName = DbName;
        conf.Mysql.Charset = "utf8mb4";
    }
    else
    {
        conf.Type = RDB_TYPE_SQLITE;
        conf.SQLite.File = DbName;
    }
    return conf;
}

int TestDb::QueryValue(const std::string& sql, std::string& value) const
{
    value.clear();
    std::vector<std::vector<std::string>> rows;
    if (Rows(sql, rows) != 0)
        return -1;
    if (!rows.empty() && !rows[0].empty())
        value = rows[0][0];
    return 0;
}

int TestDb::Exec(const std::string& sql) const
{
    CRDBEngine engine(Conf());
    if (engine.Open() != 0)
        return -1;
    return engine.Execute(sql);
}

int TestDb::Rows(const std::string& sql, std::vector<std::vector<std::string>>& rows) const
{
    rows.clear();
    CRDBEngine engine(Conf());
    if (engine.Open() != 0)
        return -1;
    CRDBResult* raw = nullptr;
    int ret = engine.GetConn()->Query(sql, raw);
    std::unique_ptr<CRDBResult> result(raw);
    if (ret != 0)
        return -1;
    for (uint64_t r = 0; result && r < result->RowCount(); ++r)
    {
        std::vector<std::string> cells;
        for (uint32_t c = 0; c < result->ColumnCount(); ++c)
        {
            std::string v;
            result->Value(r, c, v);
            cells.push_back(v);
        }
        rows.push_back(cells);
    }
    return 0;
}

CSDBConf TestDb::SDBConf(const std::string& serverInstance) const
{
    CSDBConf conf;
    conf.ServerInstance = serverInstance;
    if (DbKind == TestDbKind::MariaDB)
    {
        MariaDbFixture* server = MariaDbFixture::Get();
        conf.RDBType = 1;
        conf.MySQLHost = server->Host;
        conf.MySQLPort = server->Port();
        conf.MySQLUser = server->User();
        conf.MySQLPswd = server->Password();
        conf.MySQLDBName = DbName;
    }
    else
    {
        conf.RDBType = 2;
        conf.SQLiteDBFile = DbName;
    }
    return conf;
}
