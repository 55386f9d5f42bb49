#include "config/CConfig.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "conf/CConfigFile.h"
#include "util/PathUtil.h"

namespace {

void ReadString(const CConfigFile& file, const char* key, std::string& field, const char* def)
{
    field = def;
    std::string v;
    if (file.Value(key, v))
        field = v;
}

void ReadPath(const CConfigFile& file, const char* key, std::string& field)
{
    field.clear();
    std::string v;
    if (!file.Value(key, v))
        return;
    std::string full;
    field = GetFullPath(full, v) ? full : v;
}

template <typename T>
void ReadNumber(const CConfigFile& file, const char* key, T& field, T def)
{
    field = def;
    std::string v;
    if (file.Value(key, v))
        field = static_cast<T>(std::atoi(v.c_str()));
}

void ReadFlag(const CConfigFile& file, const char* key, bool& field, bool def = false)
{
    field = def;
    std::string v;
    if (file.Value(key, v))
        field = std::atoi(v.c_str()) != 0;
}

}  // namespace

CConfig* CConfig::GetInstance()
{
    static std::atomic<CConfig*> instance{nullptr};
    static std::unique_ptr<CConfig> holder;
    static std::mutex mtx;
    CConfig* p = instance.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(mtx);
    p = instance.load(std::memory_order_relaxed);
    if (!p) {
        holder.reset(new CConfig());
        p = holder.get();
        instance.store(p, std::memory_order_release);
    }
    return p;
}

int CConfig::Parse(std::string path)
{
    // What the file holds, and how a value is trimmed, is read as the
    // receiver reads it too (CConfigFile).
    CConfigFile file;
    if (!file.Load(path))
        return -1;

    ReadFlag(file, "EnableIPv4", EnableIPv4);
    ReadFlag(file, "EnableIPv6", EnableIPv6);
    ReadString(file, "InnerIPv4", InnerIPv4, "");
    ReadString(file, "OuterIPv4", OuterIPv4, "");
    ReadString(file, "InnerIPv6", InnerIPv6, "");
    ReadString(file, "OuterIPv6", OuterIPv6, "");
    ReadString(file, "IFName", IFName, "eth0");
    ReadFlag(file, "BSetIFScopeId", BSetIFScopeId);
    ReadNumber<uint16_t>(file, "SignalUdpPort", SignalUdpPort, 1979);
    ReadNumber<uint16_t>(file, "SignalTcpPort", SignalTcpPort, 1979);
    ReadNumber<uint16_t>(file, "SignalWSPort", SignalWSPort, 1980);
    ReadNumber<uint16_t>(file, "SignalWSSPort", SignalWSSPort, 1981);
    ReadFlag(file, "EnableWS", EnableWS, true);
    ReadString(file, "WssServerName", WssServerName, "");
    ReadPath(file, "WssCertificateFile", WssCertificateFile);
    ReadPath(file, "WssPrivateKeyFile", WssPrivateKeyFile);
    ReadPath(file, "WssChainFile", WssChainFile);
    ReadPath(file, "WssCACertificateFile", WssCACertificateFile);
    ReadPath(file, "WssCAPrivateKeyFile", WssCAPrivateKeyFile);
    ReadNumber<uint16_t>(file, "HttpPort", HttpPort, 80);
    ReadString(file, "HttpAddr", HttpAddr, "0.0.0.0");
    ReadFlag(file, "EnableRedisSub", EnableRedisSub);
    ReadFlag(file, "EnableRedisPub", EnableRedisPub);
    ReadNumber<uint16_t>(file, "RedisPort", RedisPort, 0);
    ReadString(file, "RedisHost", RedisHost, "");
    ReadString(file, "RedisPswd", RedisPswd, "");
    ReadString(file, "LoginSecret", LoginSecret, "");
    ReadPath(file, "OwnerLoginFile", OwnerLoginFile);
    ReadNumber<int32_t>(file, "RDBType", RDBType, 0);
    ReadFlag(file, "EnableDBEngine", EnableDBEngine);
    ReadNumber<uint16_t>(file, "MySQLPort", MySQLPort, 0);
    ReadString(file, "MySQLHost", MySQLHost, "");
    ReadString(file, "MySQLUser", MySQLUser, "");
    ReadString(file, "MySQLPswd", MySQLPswd, "");
    ReadString(file, "MySQLDBName", MySQLDBName, "");
    ReadPath(file, "SQLiteDBFile", SQLiteDBFile);
    ReadNumber<uint32_t>(file, "GUserCountPushIntervalMS", GUserCountPushIntervalMS, 10000);
    ReadNumber<uint32_t>(file, "GMsgCountCheckIntervalMS", GMsgCountCheckIntervalMS, 1000);
    ReadNumber<uint32_t>(file, "GMsgCountPerInterval", GMsgCountPerInterval, 5);
    ReadNumber<uint32_t>(file, "GUserCountThreshold", GUserCountThreshold, 100);
    ReadNumber<uint32_t>(file, "NetActiveSvrTimeoutMsec", NetActiveSvrTimeoutMsec, 20000);
    ReadNumber<uint32_t>(file, "KcpMaxConns", KcpMaxConns, 1024);
    ReadNumber<uint32_t>(file, "KcpMaxConnsPerIp", KcpMaxConnsPerIp, 256);
    ReadNumber<uint32_t>(file, "RedisHoldMsec", RedisHoldMsec, 5000);
    ReadNumber<uint32_t>(file, "RedisHoldMax", RedisHoldMax, 10000);
    return 0;
}
