#include "LinuxNetworkWatch.h"

#include <QSocketNotifier>
#include <QUuid>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

namespace platform {

namespace {

const char* const kSysClassNet = "/sys/class/net/";
const char* const kProcRoute = "/proc/net/route";

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::string();
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// An interface name the kernel gave is used in a /sys path only when it is
// one plain path component.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

struct Collected {
    std::string ipv4;
    unsigned flags = 0;
};

}  // namespace

std::unique_ptr<NetworkWatch> NetworkWatch::create()
{
    return std::make_unique<LinuxNetworkWatch>();
}

LinuxNetworkWatch::LinuxNetworkWatch() = default;

LinuxNetworkWatch::~LinuxNetworkWatch()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LinuxNetworkWatch::interfaces(std::vector<NetInterface>& list)
{
    list.clear();
    ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0)
        return false;

    // Names in the order the system lists them, each with its first IPv4
    // address and its flags.
    std::vector<std::string> order;
    std::map<std::string, Collected> byName;
    for (ifaddrs* a = head; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr)
            continue;
        const std::string name = a->ifa_name;
        auto it = byName.find(name);
        if (it == byName.end()) {
            order.push_back(name);
            it = byName.emplace(name, Collected()).first;
        }
        it->second.flags |= a->ifa_flags;
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && it->second.ipv4.empty()) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            it->second.ipv4 = linuxnet::dottedIpv4(sin->sin_addr.s_addr);
        }
    }
    ::freeifaddrs(head);

    // The first default route of each interface.
    std::map<std::string, linuxnet::RouteEntry> defaults;
    for (const auto& r : linuxnet::parseRouteTable(readFile(kProcRoute)))
        if (linuxnet::isDefaultRoute(r))
            defaults.emplace(r.iface, r);

    for (const std::string& name : order) {
        const Collected& c = byName[name];
        NetInterface i;
        i.name = name;
        i.displayName = name;
        i.ipv4 = c.ipv4;
        if (plainName(name)) {
            const std::string dir = kSysClassNet + name + "/";
            const std::string type = trimmed(readFile(dir + "type"));
            const std::string oper = trimmed(readFile(dir + "operstate"));
            i.mac = linuxnet::normalizeMac(trimmed(readFile(dir + "address")));
            if (type == std::to_string(ARPHRD_ETHER))
                i.kind = exists(dir + "wireless") || exists(dir + "phy80211") ? NetInterface::Kind::Wireless
                                                                            : NetInterface::Kind::Ethernet;
            // Some drivers never report their state ("unknown"); then the
            // running flag tells.
            i.operational = oper == "up" ||
                            (oper == "unknown" && (c.flags & IFF_UP) != 0 && (c.flags & IFF_RUNNING) != 0);
        }
        const auto d = defaults.find(name);
        if (d != defaults.end()) {
            i.defaultRoute = true;
            if ((d->second.flags & RTF_GATEWAY) != 0)
                i.gateway = linuxnet::dottedIpv4(d->second.gateway);
        }
        list.push_back(i);
    }
    return true;
}

std::string LinuxNetworkWatch::wirelessNetworkName(const std::string& ifName)
{
    if (!plainName(ifName))
        return std::string();
    std::string name = wifiNameFromNl80211(ifName);
    if (name.empty())
        name = wifiNameFromIw(ifName);
    if (name.empty())
        name = wifiNameFromNmcli(ifName);
    return name;
}

bool LinuxNetworkWatch::start()
{
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_last = connectedNow() ? linuxnet::NetEvent::Connect : linuxnet::NetEvent::Disconnect;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readNotices(); });
    return true;
}

void LinuxNetworkWatch::setListener(Listener* listener)
{
    m_listener = listener;
}

std::string LinuxNetworkWatch::connectionId(const std::string& ifName)
{
    static const QUuid ns("{6f1c3a52-9d8e-4b17-a0c4-3e5d2b7f8a91}");
    return QUuid::createUuidV5(ns, QByteArray::fromStdString(ifName)).toString().toStdString();
}

bool LinuxNetworkWatch::connectedNow()
{
    std::vector<NetInterface> list;
    if (!interfaces(list))
        return false;
    for (const auto& i : list)
        if (i.name != "lo" && i.operational && !i.ipv4.empty() && i.defaultRoute)
            return true;
    return false;
}

void LinuxNetworkWatch::report(linuxnet::NetChange change, const std::string& ifName)
{
    const linuxnet::NetEvent event = linuxnet::decideNetEvent(change, connectedNow(), m_last);
    if (event == linuxnet::NetEvent::None)
        return;
    m_last = event;
    if (m_listener == nullptr)
        return;
    const std::string id = connectionId(ifName);
    if (event == linuxnet::NetEvent::Connect)
        m_listener->networkConnect(id);
    else
        m_listener->networkDisconnect(id);
}

void LinuxNetworkWatch::readNotices()
{
    alignas(nlmsghdr) char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // ENOBUFS: notices were lost; look at the state as it is now.
            if (n < 0 && errno == ENOBUFS)
                report(linuxnet::NetChange::LinkChanged, std::string());
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            char nameBuf[IF_NAMESIZE] = {};
            auto ifNameOf = [&nameBuf](unsigned index) {
                return std::string(index != 0 && ::if_indextoname(index, nameBuf) ? nameBuf : "");
            };
            switch (h->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK: {
                const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
                report(linuxnet::NetChange::LinkChanged, ifNameOf(static_cast<unsigned>(info->ifi_index)));
                break;
            }
            case RTM_NEWADDR:
            case RTM_DELADDR: {
                const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
                if (ifa->ifa_family != AF_INET)
                    break;
                report(h->nlmsg_type == RTM_NEWADDR ? linuxnet::NetChange::AddressAdded
                                                    : linuxnet::NetChange::AddressRemoved,
                       ifNameOf(ifa->ifa_index));
                break;
            }
            case RTM_NEWROUTE:
            case RTM_DELROUTE: {
                const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
                if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST)
                    break;
                unsigned table = rt->rtm_table;
                unsigned oif = 0;
                int attrLen = static_cast<int>(RTM_PAYLOAD(h));
                for (auto* a = RTM_RTA(rt); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
                    if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(uint32_t))
                        table = *static_cast<const uint32_t*>(RTA_DATA(a));
                    else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(uint32_t))
                        oif = *static_cast<const uint32_t*>(RTA_DATA(a));
                }
                if (table != RT_TABLE_MAIN)
                    break;
                report(h->nlmsg_type == RTM_NEWROUTE ? linuxnet::NetChange::DefaultRouteAdded
                                                     : linuxnet::NetChange::DefaultRouteRemoved,
                       ifNameOf(oif));
                break;
            }
            default:
                break;
            }
        }
    }
}

}  // namespace platform
