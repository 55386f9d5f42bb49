#include "LinuxNetParse.h"

#include <arpa/inet.h>
#include <net/route.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace platform {
namespace linuxnet {

namespace {

bool parseHex32(const std::string& s, uint32_t& out)
{
    if (s.empty() || s.size() > 8)
        return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    out = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
    return true;
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string firstLine(const std::string& s)
{
    const auto nl = s.find('\n');
    std::string line = nl == std::string::npos ? s : s.substr(0, nl);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

std::vector<RouteEntry> parseRouteTable(const std::string& text)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::vector<RouteEntry> out;
    std::istringstream in(text);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        std::string iface, dest, gw, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> dest >> gw >> flags >> refcnt >> use >> metric >> mask))
            continue;
        RouteEntry e;
        uint32_t f = 0;
        if (!parseHex32(dest, e.destination) || !parseHex32(gw, e.gateway) || !parseHex32(flags, f) ||
            !parseHex32(mask, e.mask))
            continue;
        e.iface = iface;
        e.flags = f;
        out.push_back(e);
    }
    return out;
}

bool isDefaultRoute(const RouteEntry& entry)
{
    return entry.destination == 0 && entry.mask == 0 && (entry.flags & RTF_UP) != 0;
}

std::string dottedIpv4(uint32_t networkOrder)
{
    in_addr a{};
    a.s_addr = networkOrder;
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::string normalizeMac(const std::string& text)
{
    unsigned bytes[6] = {};
    int count = 0;
    size_t i = 0;
    while (count < 6 && i < text.size()) {
        const int hi = hexValue(text[i]);
        const int lo = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return std::string();
        bytes[count++] = static_cast<unsigned>(hi * 16 + lo);
        i += 2;
        if (i < text.size() && text[i] == ':')
            ++i;
        else if (count < 6)
            return std::string();
    }
    if (count < 6)
        return std::string();
    bool allZero = true;
    for (unsigned b : bytes)
        allZero = allZero && b == 0;
    if (allZero)
        return std::string();
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return buf;
}

bool isVirtualInterfaceName(const std::string& name)
{
    if (name == "lo")
        return true;
    static const char* const prefixes[] = {"docker", "virbr", "vboxnet", "vmnet"};
    for (const char* p : prefixes)
        if (startsWith(name, p))
            return true;
    return false;
}

std::string ssidFromIwLink(const std::string& output)
{
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 6, "SSID: ") != 0)
            continue;
        const std::string raw = line.substr(start + 6);
        std::string ssid;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' && hexValue(raw[i + 2]) >= 0 &&
                hexValue(raw[i + 3]) >= 0) {
                ssid.push_back(static_cast<char>(hexValue(raw[i + 2]) * 16 + hexValue(raw[i + 3])));
                i += 3;
            } else {
                ssid.push_back(raw[i]);
            }
        }
        return ssid;
    }
    return std::string();
}

std::string valueFromNmcliTerse(const std::string& output)
{
    const std::string line = firstLine(output);
    if (line == "--")
        return std::string();
    std::string value;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == ':' || line[i + 1] == '\\'))
            ++i;
        value.push_back(line[i]);
    }
    return value;
}

NetEvent decideNetEvent(NetChange change, bool connectedNow, NetEvent lastReported)
{
    if (change == NetChange::DefaultRouteAdded)
        return NetEvent::Connect;
    if (!connectedNow && lastReported != NetEvent::Disconnect)
        return NetEvent::Disconnect;
    if (connectedNow && lastReported == NetEvent::Disconnect)
        return NetEvent::Connect;
    return NetEvent::None;
}

}  // namespace linuxnet
}  // namespace platform
