#pragma once
// Where the message store keeps its data, as the server's configuration names it.

#include <cstdint>
#include <string>

struct CSDBConf
{
    uint32_t RDBType = 0; // 1 MySQL, 2 SQLite
    std::string MySQLHost;
    uint16_t MySQLPort = 0;
    std::string MySQLUser;
    std::string MySQLPswd;
    std::string MySQLDBName;
    std::string SQLiteDBFile;
    // Names this server's rows in the login and group-join status tables, so
    // that servers sharing one database clear only their own rows at start.
    // Stable across restarts of the same server.
    std::string ServerInstance;

    // The values of the process-wide configuration (CConfig).
    static CSDBConf FromConfig();
};
