#include "RtcNetworkDeviceNotify.h"

#include <QDebug>

#include <cstdio>

#include "ComputerName.h"
#include "LinuxNetParse.h"
#include "NetworkWatch.h"

namespace rtc {

// Passes the system's events on to the one listener, while one is set.
class RtcNetworkDeviceNotify::Relay : public platform::NetworkWatch::Listener {
public:
    RtcNetworkListener* listener = nullptr;

    void networkDisconnect(const std::string& id) override
    {
        if (listener != nullptr)
            listener->networkDisconnect(id);
    }
    void networkConnect(const std::string& id) override
    {
        if (listener != nullptr)
            listener->networkConnect(id);
    }
};

RtcNetworkDeviceNotify* RtcNetworkDeviceNotify::instance()
{
    // Lives to the end of the process; the subscription is never withdrawn.
    static RtcNetworkDeviceNotify* const notify = new RtcNetworkDeviceNotify(platform::NetworkWatch::create());
    return notify;
}

RtcNetworkDeviceNotify::RtcNetworkDeviceNotify(std::unique_ptr<platform::NetworkWatch> watch)
    : m_watch(std::move(watch)), m_relay(std::make_unique<Relay>())
{
    if (m_watch) {
        m_watch->setListener(m_relay.get());
        // Without events the receiver still enumerates when asked.
        m_watching = m_watch->start();
    }
}

RtcNetworkDeviceNotify::~RtcNetworkDeviceNotify()
{
    removeListener();
    if (m_watch)
        m_watch->setListener(nullptr);
}

void RtcNetworkDeviceNotify::addListener(RtcNetworkListener* listener)
{
    m_relay->listener = listener;
}

void RtcNetworkDeviceNotify::removeListener()
{
    m_relay->listener = nullptr;
}

namespace {

std::string wiredName(const std::vector<platform::NetInterface>& list, const std::string& mac)
{
    std::string name;
    for (const auto& i : list)
        if (i.mac == mac)
            name = i.displayName;
    return name;
}

std::string wirelessName(platform::NetworkWatch& watch, const std::vector<platform::NetInterface>& list,
                         const std::string& mac)
{
    std::string lastConnected;
    for (const auto& i : list) {
        if (i.kind != platform::NetInterface::Kind::Wireless)
            continue;
        const std::string ssid = watch.wirelessNetworkName(i.name);
        if (!mac.empty() && i.mac == mac)
            return ssid;
        if (!ssid.empty())
            lastConnected = ssid;
    }
    return lastConnected;
}

void printMac(const std::string& mac)
{
    std::string dashed = mac;
    for (char& c : dashed)
        if (c == ':')
            c = '-';
    std::printf("%s\n", dashed.c_str());
}

}  // namespace

NetworkAdapterMap RtcNetworkDeviceNotify::enumerateAdapters()
{
    NetworkAdapterMap map;
    if (!m_watch)
        return map;
    std::vector<platform::NetInterface> list;
    const bool ok = m_watch->interfaces(list);
    for (const auto& i : list)
        qDebug() << "interface ==========" << QString::fromStdString(i.name) << QString::fromStdString(i.mac)
                 << QString::fromStdString(i.ipv4) << QString::fromStdString(i.gateway) << i.operational;
    if (!ok)
        return map;

    for (const auto& i : list) {
        const bool wireless = i.kind == platform::NetInterface::Kind::Wireless;
        if (i.kind != platform::NetInterface::Kind::Ethernet && !wireless)
            continue;
        if (platform::linuxnet::isVirtualInterfaceName(i.name))
            continue;
        printMac(i.mac);
        if (!i.operational)
            continue;
        // Only an adapter with an address and a default route carries the
        // receiver's traffic.
        if (i.ipv4.empty() || !i.defaultRoute || i.gateway.find("0.0.0.0") != std::string::npos)
            continue;
        if (map.count(i.ipv4) != 0)
            continue;  // the first adapter listed with this address stays

        NetworkAdapterInfo info;
        info.ip = i.ipv4;
        info.mac = i.mac;
        info.adapterName = i.name;
        info.wireless = wireless;
        info.name = wireless ? wirelessName(*m_watch, list, i.mac) : wiredName(list, i.mac);
        map.emplace(info.ip, info);
    }
    return map;
}

std::string RtcNetworkDeviceNotify::adapterDisplayName(bool wireless, const std::string& mac)
{
    if (!m_watch)
        return std::string();
    std::vector<platform::NetInterface> list;
    if (!m_watch->interfaces(list))
        return std::string();
    return wireless ? wirelessName(*m_watch, list, mac) : wiredName(list, mac);
}

std::string RtcNetworkDeviceNotify::computerName(std::string* error)
{
    std::string name;
    std::string failure;
    if (platform::computerName(name, failure) != 0) {
        qWarning() << QString::fromStdString(failure);
        if (error != nullptr)
            *error = failure;
        return std::string();
    }
    if (error != nullptr)
        error->clear();
    return name;
}

}  // namespace rtc
