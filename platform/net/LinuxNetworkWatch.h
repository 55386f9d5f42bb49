#pragma once
// The network watch on Linux:
// - interfaces from getifaddrs, /sys/class/net/<if>/{type,operstate,
//   address,wireless,phy80211} and the default routes of /proc/net/route;
// - events from a rtnetlink socket (links, IPv4 addresses, IPv4 routes)
//   read on a QSocketNotifier of the thread that calls start();
// - the Wi-Fi name from nl80211, else from "iw" or "nmcli" when present.
#include <memory>

#include "LinuxNetParse.h"
#include "NetworkWatch.h"

class QSocketNotifier;

namespace platform {

class LinuxNetworkWatch : public NetworkWatch {
public:
    LinuxNetworkWatch();
    ~LinuxNetworkWatch() override;

    bool interfaces(std::vector<NetInterface>& list) override;
    std::string wirelessNetworkName(const std::string& ifName) override;
    bool start() override;
    void setListener(Listener* listener) override;

    // The connection id reported for an interface: a GUID text in braces
    // derived from its name, so one interface always has the same id.
    static std::string connectionId(const std::string& ifName);

private:
    void readNotices();
    bool connectedNow();
    void report(linuxnet::NetChange change, const std::string& ifName);

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Listener* m_listener = nullptr;
    linuxnet::NetEvent m_last = linuxnet::NetEvent::None;
};

// The Wi-Fi name lookups, one per source; each returns empty when it gets
// no answer. Used by LinuxNetworkWatch::wirelessNetworkName in this order.
std::string wifiNameFromNl80211(const std::string& ifName);
std::string wifiNameFromIw(const std::string& ifName);
std::string wifiNameFromNmcli(const std::string& ifName);

}  // namespace platform
