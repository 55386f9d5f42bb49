#pragma once
// Free loopback ports and the temporary configuration with which tests and
// benchmarks start a real Signalling. Header only, so that any test folder can
// include it whichever parts of the tree are configured.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sigconf {

inline sockaddr_in Ipv4(in_addr_t host, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(port);
    return a;
}

// A port the system hands out for type on 127.0.0.1; 0 when none.
inline uint16_t FreePort(int type)
{
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a = Ipv4(INADDR_LOOPBACK, 0);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Whether port can be bound for type on host right now.
inline bool Bindable(int type, uint16_t port, in_addr_t host = INADDR_LOOPBACK)
{
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return false;
    sockaddr_in a = Ipv4(host, port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Ports for one server: TCP and KCP share one number, as in the shipped
// configuration; 0 where none was found.
struct Ports {
    uint16_t tcp = 0;
    uint16_t udp = 0;
    uint16_t ws = 0;
    uint16_t wss = 0;
    uint16_t http = 0;  // not in BaseKeys: set "HttpPort" where wanted
};

// Like FreePort, but the socket stays bound (the caller closes fd), so that
// the system cannot hand out the same port again meanwhile.
inline uint16_t HoldFreePort(int type, int& fd)
{
    fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a = Ipv4(INADDR_LOOPBACK, 0);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        return ntohs(a.sin_port);
    close(fd);
    fd = -1;
    return 0;
}

// Different numbers for the listeners (a port freed at once could come back
// for the next pick, and a server given one number twice cannot start).
inline Ports PickPorts(in_addr_t udpHost = INADDR_LOOPBACK)
{
    Ports p;
    std::vector<int> held;
    auto hold = [&held](int type) {
        int fd = -1;
        const uint16_t port = HoldFreePort(type, fd);
        if (fd >= 0)
            held.push_back(fd);
        return port;
    };
    for (int i = 0; i < 50 && p.tcp == 0; ++i) {
        const uint16_t n = hold(SOCK_STREAM);
        if (n != 0 && Bindable(SOCK_DGRAM, n, udpHost))
            p.tcp = p.udp = n;
    }
    p.ws = hold(SOCK_STREAM);
    p.wss = hold(SOCK_STREAM);
    p.http = hold(SOCK_STREAM);
    for (int fd : held)
        close(fd);
    return p;
}

// IPv4 on loopback only, the given ports, Redis and the store off.
inline std::map<std::string, std::string> BaseKeys(const Ports& p)
{
    return {
        {"EnableIPv4", "1"},
        {"EnableIPv6", "0"},
        {"InnerIPv4", "127.0.0.1"},
        {"SignalUdpPort", std::to_string(p.udp)},
        {"SignalTcpPort", std::to_string(p.tcp)},
        {"SignalWSPort", std::to_string(p.ws)},
        {"SignalWSSPort", std::to_string(p.wss)},
        {"EnableRedisSub", "0"},
        {"EnableRedisPub", "0"},
        {"EnableDBEngine", "0"},
    };
}

// The whole configuration file: keys under XMLCONFIG, a logger writing into
// logDir with the given tag elements.
inline std::string ConfigXml(const std::map<std::string, std::string>& keys, const std::string& logDir,
                             const std::string& logTags)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XMLCONFIG>\n";
    for (const auto& kv : keys)
        x += "  <" + kv.first + ">" + kv.second + "</" + kv.first + ">\n";
    x += "</XMLCONFIG>\n<LOGCONFIG>\n  <BAsync>1</BAsync>\n  <BPTBase>0</BPTBase>\n  <LogPath>" + logDir +
         "/log/</LogPath>\n" + logTags + "</LOGCONFIG>\n";
    return x;
}

}  // namespace sigconf
