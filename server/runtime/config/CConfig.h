#pragma once
// The server's settings, read once at start-up from the XMLCONFIG element of
// its XML file and read-only afterwards.
#include <cstdint>
#include <string>

class CConfig {
public:
    CConfig() = default;
    virtual ~CConfig() = default;

    // The process-wide instance; never null.
    static CConfig* GetInstance();

    // Reads the file: 0 on success (also without an XMLCONFIG element, every
    // key then has its default); -1 when the file cannot be read, is not
    // well-formed XML or holds no element (nothing is assigned then).
    int Parse(std::string path);

    bool EnableIPv4 = false;
    bool EnableIPv6 = false;
    std::string InnerIPv4;
    std::string OuterIPv4;
    std::string InnerIPv6;
    std::string OuterIPv6;
    std::string IFName;
    bool BSetIFScopeId = false;
    uint16_t SignalUdpPort = 0;
    uint16_t SignalTcpPort = 0;
    uint16_t SignalWSPort = 0;
    uint16_t SignalWSSPort = 0;
    // Whether the WebSocket listeners (ws and wss) are opened at all; on
    // unless the file says 0. A server whose clients all use TCP or KCP
    // then needs neither port.
    bool EnableWS = true;
    std::string WssServerName;
    std::string WssCertificateFile;
    std::string WssPrivateKeyFile;
    std::string WssChainFile;
    std::string WssCACertificateFile;
    std::string WssCAPrivateKeyFile;
    uint16_t HttpPort = 0;
    std::string HttpAddr;
    bool EnableRedisSub = false;
    bool EnableRedisPub = false;
    uint16_t RedisPort = 0;
    std::string RedisHost;
    std::string RedisPswd;
    int32_t RDBType = 0;
    bool EnableDBEngine = false;
    uint16_t MySQLPort = 0;
    std::string MySQLHost;
    std::string MySQLUser;
    std::string MySQLPswd;
    std::string MySQLDBName;
    std::string SQLiteDBFile;
    uint32_t GUserCountPushIntervalMS = 0;
    uint32_t GMsgCountCheckIntervalMS = 0;
    uint32_t GMsgCountPerInterval = 0;
    uint32_t GUserCountThreshold = 0;
    uint32_t NetActiveSvrTimeoutMsec = 0;
    // Live KCP connections in total and per source IP; a connect request over
    // either cap is refused.
    uint32_t KcpMaxConns = 0;
    uint32_t KcpMaxConnsPerIp = 0;
    // How long a message waits for Redis (while it is unreachable, or while
    // the channel has no subscriber right after a reconnection), and how
    // many messages may wait at once.
    uint32_t RedisHoldMsec = 0;
    uint32_t RedisHoldMax = 0;
    // Secret of the optional login check (empty: logins are not checked).
    // Never logged.
    std::string LoginSecret;
    // An owner-only file that reserves one user id for the holder of its
    // secret (the receiver that runs this server); empty: none is reserved.
    std::string OwnerLoginFile;
};
