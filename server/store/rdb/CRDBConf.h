#pragma once
// Options of one database connection engine.

#include <cstdint>
#include <string>

// MySQL / MariaDB connection options.
struct CRDBMysqlConf
{
    uint32_t Port = 0;
    std::string Host;
    std::string User;
    std::string Password;
    std::string DBName;
    std::string UnixSocket;
    uint32_t ClientFlags = 0;
    std::string Charset;
};

// SQLite connection options.
struct CRDBSQLiteConf
{
    uint32_t Flags = 6; // SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
    std::string File = ":memory:";
    std::string VfsName;
};

// Database kinds a connection engine can open.
enum : uint32_t
{
    RDB_TYPE_NONE = 0,
    RDB_TYPE_MYSQL = 1,
    RDB_TYPE_SQLITE = 2,
};

struct CRDBConf
{
    uint32_t Type = RDB_TYPE_NONE; // 1 MySQL, 2 SQLite, anything else: no database
    CRDBMysqlConf Mysql;
    CRDBSQLiteConf SQLite;
};
