#pragma once
// What the receiver asks of the system about its networks: the list of
// network interfaces with their first IPv4 address and default route, the
// name of the Wi-Fi network a wireless interface is connected to, and
// events when the machine gains or loses its connection to the network.
// The Linux implementation is LinuxNetworkWatch; tests may stand in their
// own.
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One network interface as the system lists it.
struct NetInterface {
    enum class Kind { Ethernet, Wireless, Other };

    std::string name;         // the system's name of the interface ("eth0")
    std::string displayName;  // human-readable name shown to the user
    std::string mac;          // "00:1A:2B:3C:4D:5E", upper case; empty when none
    Kind kind = Kind::Other;
    bool operational = false; // link is up and carries traffic
    std::string ipv4;         // the first IPv4 address, dotted; empty when none
    bool defaultRoute = false; // an IPv4 default route leaves through it
    std::string gateway;      // that route's gateway, dotted; empty for a device route
};

class NetworkWatch {
public:
    // Told on the thread that called start().
    class Listener {
    public:
        virtual ~Listener() = default;
        // id names the connection: a GUID text in braces, 38 characters.
        virtual void networkDisconnect(const std::string& id) = 0;
        virtual void networkConnect(const std::string& id) = 0;
    };

    virtual ~NetworkWatch() = default;

    // Fills list afresh, in the system's order; false when the system could
    // not be asked (list is then empty).
    virtual bool interfaces(std::vector<NetInterface>& list) = 0;
    // The name (SSID) of the Wi-Fi network that interface ifName is
    // connected to, UTF-8; empty when it is not connected or nothing answers.
    virtual std::string wirelessNetworkName(const std::string& ifName) = 0;
    // Starts watching for network events; they go to listener (which may be
    // changed or cleared with setListener). False when watching cannot start.
    virtual bool start() = 0;
    virtual void setListener(Listener* listener) = 0;

    // The implementation for this system.
    static std::unique_ptr<NetworkWatch> create();
};

}  // namespace platform
