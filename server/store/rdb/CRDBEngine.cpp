#include "rdb/CRDBEngine.h"

#include "rdb/CRDBMysql.h"
#include "rdb/CRDBSQLite.h"

CRDBEngine::~CRDBEngine()
{
    if (Conn)
        Conn->Close();
    Conn.reset();
}

int CRDBEngine::Open()
{
    std::shared_ptr<CRDBase> conn;
    if (Conf.Type == RDB_TYPE_MYSQL)
    {
        conn = std::make_shared<CRDBMysql>(Conf.Mysql);
        // Tables hold utf8mb4 with binary comparison, so ids and texts match
        // byte for byte as they do in SQLite.
        conn->SetDialect("ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
                         " BIGINT UNSIGNED NOT NULL AUTO_INCREMENT", "", ", PRIMARY KEY (%s)",
                         " ON DUPLICATE KEY UPDATE ", " LAST_INSERT_ID() ", " FOR UPDATE");
    }
    else if (Conf.Type == RDB_TYPE_SQLITE)
    {
        conn = std::make_shared<CRDBSQLite>(Conf.SQLite);
        conn->SetDialect("", " INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT", " PRIMARY KEY ", "",
                         " ON CONFLICT(%s) DO UPDATE SET ", " LAST_INSERT_ROWID() ", "");
    }
    if (Conn)
        Conn->Close();
    Conn = conn;
    if (!Conn)
        return -1;
    return Conn->Open();
}

std::string CRDBEngine::GetError() const
{
    return Conn ? Conn->GetError() : std::string();
}

std::string CRDBEngine::Escape(const std::string& text)
{
    return Conn ? Conn->Escape(text) : std::string();
}

int CRDBEngine::Execute(const std::string& sql)
{
    return Conn ? Conn->Execute(sql) : -1;
}

int CRDBEngine::Commit()
{
    return Conn ? Conn->Commit() : -1;
}

int CRDBEngine::Rollback()
{
    return Conn ? Conn->Rollback() : -1;
}

int CRDBEngine::End()
{
    return Conn ? Conn->End() : -1;
}

std::string CRDBEngine::TableOptions() const
{
    return Conn ? Conn->TableOptions() : std::string();
}

std::string CRDBEngine::UpsertClause(const std::string& keys) const
{
    return Conn ? Conn->UpsertClause(keys) : std::string();
}
