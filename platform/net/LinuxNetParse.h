#pragma once
// Pure pieces of the Linux network watch: reading the kernel's text files
// and tool outputs, and the rule that turns kernel notices into connect
// and disconnect events. Kept apart from the system calls so they can be
// checked on their own.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace linuxnet {

// One line of /proc/net/route.
struct RouteEntry {
    std::string iface;
    uint32_t destination = 0;  // network byte order, as the kernel prints it
    uint32_t gateway = 0;
    uint32_t mask = 0;
    unsigned flags = 0;        // RTF_* bits
};

// The lines of /proc/net/route after its header; malformed lines are left out.
std::vector<RouteEntry> parseRouteTable(const std::string& text);
// Whether the entry is an IPv4 default route in use (0.0.0.0/0, RTF_UP).
bool isDefaultRoute(const RouteEntry& entry);
// A network-order IPv4 address as dotted text.
std::string dottedIpv4(uint32_t networkOrder);

// A hardware address text (any case, ':' separated, as in
// /sys/class/net/<if>/address) as "AA:BB:CC:DD:EE:FF" from its first six
// bytes; empty when it has fewer than six valid bytes or is all zero.
std::string normalizeMac(const std::string& text);

// Whether an interface name is one of the machine's virtual adapters that
// never carry the receiver's traffic (loopback, container and hypervisor
// bridges).
bool isVirtualInterfaceName(const std::string& name);

// The SSID from the output of "iw dev <if> link" (with its \xNN escapes
// decoded); empty when not connected.
std::string ssidFromIwLink(const std::string& output);
// The value printed by "nmcli -g <field> ..." (one line, with '\:' and '\\'
// escapes); empty for "--" or no output.
std::string valueFromNmcliTerse(const std::string& output);

// What a netlink notice says happened.
enum class NetChange { DefaultRouteAdded, DefaultRouteRemoved, AddressAdded, AddressRemoved, LinkChanged };
enum class NetEvent { None, Connect, Disconnect };

// The event to report for change, given whether the machine is connected
// afterwards (an operational interface with an IPv4 address and a default
// route) and the last event reported: a default route appearing always
// means Connect; any other change reports only a change of state
// (disconnected after Connect, connected again after Disconnect).
NetEvent decideNetEvent(NetChange change, bool connectedNow, NetEvent lastReported);

}  // namespace linuxnet
}  // namespace platform
