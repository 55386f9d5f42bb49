#include "act/CSDBConf.h"

#include "config/CConfig.h"

#include <unistd.h>

CSDBConf CSDBConf::FromConfig()
{
    const CConfig* cfg = CConfig::GetInstance();
    CSDBConf conf;
    conf.RDBType = cfg->RDBType < 0 ? 0u : static_cast<uint32_t>(cfg->RDBType);
    conf.MySQLHost = cfg->MySQLHost;
    conf.MySQLPort = cfg->MySQLPort;
    conf.MySQLUser = cfg->MySQLUser;
    conf.MySQLPswd = cfg->MySQLPswd;
    conf.MySQLDBName = cfg->MySQLDBName;
    conf.SQLiteDBFile = cfg->SQLiteDBFile;
    // Host name and listening ports tell the servers of one database apart,
    // and stay the same when a server restarts.
    char host[256] = {0};
    if (gethostname(host, sizeof(host) - 1) != 0)
        host[0] = '\0';
    conf.ServerInstance = std::string(host) + ":" + std::to_string(cfg->SignalUdpPort) + ":" +
                          std::to_string(cfg->SignalTcpPort) + ":" + std::to_string(cfg->SignalWSPort);
    if (conf.ServerInstance.size() > 128)
        conf.ServerInstance.resize(128);
    return conf;
}
