#include "config/CConfig.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <tinyxml.h>

#include "util/PathUtil.h"

namespace {

std::string TrimValue(const std::string& s)
{
    const char* set = "\t \r\n";
    const size_t b = s.find_first_not_of(set);
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(set);
    return s.substr(b, e - b + 1);
}

// The trimmed leading text of key inside root; false when the element is
// missing or does not begin with text.
bool ReadText(const TiXmlElement* root, const char* key, std::string& out)
{
    if (!root)
        return false;
    const TiXmlElement* e = root->FirstChildElement(key);
    if (!e)
        return false;
    const TiXmlNode* first = e->FirstChild();
    if (!first || !first->ToText())
        return false;
    out = TrimValue(first->ToText()->ValueStr());
    return true;
}

void ReadString(const TiXmlElement* root, const char* key, std::string& field, const char* def)
{
    field = def;
    std::string v;
    if (ReadText(root, key, v))
        field = v;
}

void ReadPath(const TiXmlElement* root, const char* key, std::string& field)
{
    field.clear();
    std::string v;
    if (!ReadText(root, key, v))
        return;
    std::string full;
    field = GetFullPath(full, v) ? full : v;
}

template <typename T>
void ReadNumber(const TiXmlElement* root, const char* key, T& field, T def)
{
    field = def;
    std::string v;
    if (ReadText(root, key, v))
        field = static_cast<T>(std::atoi(v.c_str()));
}

void ReadFlag(const TiXmlElement* root, const char* key, bool& field)
{
    field = false;
    std::string v;
    if (ReadText(root, key, v))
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
    TiXmlDocument doc;
    if (!doc.LoadFile(path.c_str()))
        return -1;
    if (!doc.RootElement())
        return -1;
    const TiXmlElement* root = doc.FirstChildElement("XMLCONFIG");

    ReadFlag(root, "EnableIPv4", EnableIPv4);
    ReadFlag(root, "EnableIPv6", EnableIPv6);
    ReadString(root, "InnerIPv4", InnerIPv4, "");
    ReadString(root, "OuterIPv4", OuterIPv4, "");
    ReadString(root, "InnerIPv6", InnerIPv6, "");
    ReadString(root, "OuterIPv6", OuterIPv6, "");
    ReadString(root, "IFName", IFName, "eth0");
    ReadFlag(root, "BSetIFScopeId", BSetIFScopeId);
    ReadNumber<uint16_t>(root, "SignalUdpPort", SignalUdpPort, 1979);
    ReadNumber<uint16_t>(root, "SignalTcpPort", SignalTcpPort, 1979);
    ReadNumber<uint16_t>(root, "SignalWSPort", SignalWSPort, 1980);
    ReadNumber<uint16_t>(root, "SignalWSSPort", SignalWSSPort, 1981);
    ReadString(root, "WssServerName", WssServerName, "");
    ReadPath(root, "WssCertificateFile", WssCertificateFile);
    ReadPath(root, "WssPrivateKeyFile", WssPrivateKeyFile);
    ReadPath(root, "WssChainFile", WssChainFile);
    ReadPath(root, "WssCACertificateFile", WssCACertificateFile);
    ReadPath(root, "WssCAPrivateKeyFile", WssCAPrivateKeyFile);
    ReadNumber<uint16_t>(root, "HttpPort", HttpPort, 80);
    ReadString(root, "HttpAddr", HttpAddr, "0.0.0.0");
    ReadFlag(root, "EnableRedisSub", EnableRedisSub);
    ReadFlag(root, "EnableRedisPub", EnableRedisPub);
    ReadNumber<uint16_t>(root, "RedisPort", RedisPort, 0);
    ReadString(root, "RedisHost", RedisHost, "");
    ReadString(root, "RedisPswd", RedisPswd, "");
    ReadString(root, "LoginSecret", LoginSecret, "");
    ReadPath(root, "OwnerLoginFile", OwnerLoginFile);
    ReadNumber<int32_t>(root, "RDBType", RDBType, 0);
    ReadFlag(root, "EnableDBEngine", EnableDBEngine);
    ReadNumber<uint16_t>(root, "MySQLPort", MySQLPort, 0);
    ReadString(root, "MySQLHost", MySQLHost, "");
    ReadString(root, "MySQLUser", MySQLUser, "");
    ReadString(root, "MySQLPswd", MySQLPswd, "");
    ReadString(root, "MySQLDBName", MySQLDBName, "");
    ReadPath(root, "SQLiteDBFile", SQLiteDBFile);
    ReadNumber<uint32_t>(root, "GUserCountPushIntervalMS", GUserCountPushIntervalMS, 10000);
    ReadNumber<uint32_t>(root, "GMsgCountCheckIntervalMS", GMsgCountCheckIntervalMS, 1000);
    ReadNumber<uint32_t>(root, "GMsgCountPerInterval", GMsgCountPerInterval, 5);
    ReadNumber<uint32_t>(root, "GUserCountThreshold", GUserCountThreshold, 100);
    ReadNumber<uint32_t>(root, "NetActiveSvrTimeoutMsec", NetActiveSvrTimeoutMsec, 20000);
    ReadNumber<uint32_t>(root, "KcpMaxConns", KcpMaxConns, 1024);
    ReadNumber<uint32_t>(root, "KcpMaxConnsPerIp", KcpMaxConnsPerIp, 256);
    ReadNumber<uint32_t>(root, "RedisHoldMsec", RedisHoldMsec, 5000);
    ReadNumber<uint32_t>(root, "RedisHoldMax", RedisHoldMax, 10000);
    return 0;
}
