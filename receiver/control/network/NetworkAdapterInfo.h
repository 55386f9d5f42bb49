#pragma once
// One usable network adapter of the receiver, as the hub, the home page and
// the LAN announcement see it. All texts are UTF-8.
#include <map>
#include <string>

struct NetworkAdapterInfo {
    std::string ip;           // the adapter's first IPv4 address, dotted
    std::string name;         // Wi-Fi network name (wireless) or the interface's human-readable name (wired)
    std::string adapterName;  // the system's name of the adapter
    std::string mac;          // "00:1A:2B:3C:4D:5E"
    bool wireless = false;
    std::string extra;        // nothing fills it; always empty
};

// Usable adapters by IP text, ordered byte-wise by that text.
using NetworkAdapterMap = std::map<std::string, NetworkAdapterInfo>;
