// Which adapters the receiver may use, their records and names, and the
// relay of network events to the one listener, over a stand-in system.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <vector>

#include "NetworkWatch.h"
#include "RtcNetworkDeviceNotify.h"

namespace {

using Kind = platform::NetInterface::Kind;

platform::NetInterface nic(const std::string& name, Kind kind, const std::string& ip, const std::string& mac,
                           bool up = true, bool route = true, const std::string& gateway = "10.0.0.1")
{
    platform::NetInterface i;
    i.name = name;
    i.displayName = name;
    i.kind = kind;
    i.ipv4 = ip;
    i.mac = mac;
    i.operational = up;
    i.defaultRoute = route;
    i.gateway = route ? gateway : std::string();
    return i;
}

class FakeWatch : public platform::NetworkWatch {
public:
    std::vector<platform::NetInterface> list;
    std::map<std::string, std::string> ssids;  // by interface name
    bool answers = true;
    bool canStart = true;
    Listener* listener = nullptr;

    bool interfaces(std::vector<platform::NetInterface>& out) override
    {
        out = answers ? list : std::vector<platform::NetInterface>();
        return answers;
    }
    std::string wirelessNetworkName(const std::string& ifName) override
    {
        const auto it = ssids.find(ifName);
        return it == ssids.end() ? std::string() : it->second;
    }
    bool start() override { return canStart; }
    void setListener(Listener* l) override { listener = l; }
};

struct Watched {
    FakeWatch* fake;
    std::unique_ptr<rtc::RtcNetworkDeviceNotify> notify;
};

Watched watched(std::vector<platform::NetInterface> list, std::map<std::string, std::string> ssids = {})
{
    auto fake = std::make_unique<FakeWatch>();
    fake->list = std::move(list);
    fake->ssids = std::move(ssids);
    FakeWatch* raw = fake.get();
    return {raw, std::make_unique<rtc::RtcNetworkDeviceNotify>(std::move(fake))};
}

std::vector<std::string> keys(const NetworkAdapterMap& map)
{
    std::vector<std::string> out;
    for (const auto& kv : map)
        out.push_back(kv.first);
    return out;
}

struct ChoiceCase {
    const char* name;
    std::vector<platform::NetInterface> list;
    std::vector<std::string> ips;  // in map order
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdapterChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(AdapterChoice, OnlyUsablePhysicalAdaptersAreListed)
{
    auto w = watched(GetParam().list);
    EXPECT_EQ(keys(w.notify->enumerateAdapters()), GetParam().ips);
}

const char* const kMacA = "00:1A:2B:3C:4D:5E";
const char* const kMacB = "00:1A:2B:3C:4D:5F";
const char* const kMacC = "00:1A:2B:3C:4D:60";

INSTANTIATE_TEST_SUITE_P(
    Systems, AdapterChoice,
    ::testing::Values(
        ChoiceCase{"VirtualWifiAndWiredWithoutRoute",
                   {nic("vmnet8", Kind::Ethernet, "192.168.56.1", kMacC),
                    nic("wlan0", Kind::Wireless, "192.168.1.23", kMacA, true, true, "192.168.1.1"),
                    nic("eth0", Kind::Ethernet, "10.0.0.5", kMacB, true, false)},
                   {"192.168.1.23"}},
        ChoiceCase{"UnpluggedAdapterIsLeftOut", {nic("eth0", Kind::Ethernet, "10.0.0.5", kMacA, false)}, {}},
        ChoiceCase{"OrderedByAddressText",
                   {nic("eth1", Kind::Ethernet, "192.168.0.2", kMacA), nic("eth0", Kind::Ethernet, "10.0.0.9", kMacB),
                    nic("eth2", Kind::Ethernet, "192.168.0.10", kMacC)},
                   {"10.0.0.9", "192.168.0.10", "192.168.0.2"}},
        ChoiceCase{"NoAddressNoRouteOrZeroGateway",
                   {nic("eth0", Kind::Ethernet, "", kMacA), nic("eth1", Kind::Ethernet, "10.1.0.2", kMacB, true, false),
                    nic("eth2", Kind::Ethernet, "10.2.0.2", kMacC, true, true, "0.0.0.0")},
                   {}},
        ChoiceCase{"DeviceRouteWithoutGatewayCounts",
                   {nic("eth0", Kind::Ethernet, "10.3.0.2", kMacA, true, true, "")},
                   {"10.3.0.2"}},
        ChoiceCase{"LoopbackTunnelsAndBridgesAreLeftOut",
                   {nic("lo", Kind::Ethernet, "127.0.0.1", ""), nic("tun0", Kind::Other, "10.8.0.2", ""),
                    nic("docker0", Kind::Ethernet, "172.17.0.1", kMacA), nic("virbr0", Kind::Ethernet, "192.168.122.1", kMacB),
                    nic("vboxnet0", Kind::Ethernet, "192.168.57.1", kMacC),
                    nic("veth1a2b", Kind::Ethernet, "10.200.0.1", kMacA)},
                   {"10.200.0.1"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(AdapterRecord, FieldsOfWiredAndWirelessAdapters)
{
    auto w = watched({nic("wlan0", Kind::Wireless, "192.168.1.23", kMacA, true, true, "192.168.1.1"),
                      nic("eth0", Kind::Ethernet, "10.0.0.5", kMacB)},
                     {{"wlan0", "Classroom \xe6\x95\x99\xe5\xae\xa4"}});
    const auto map = w.notify->enumerateAdapters();
    ASSERT_EQ(map.size(), 2u);
    const NetworkAdapterInfo& wifi = map.at("192.168.1.23");
    EXPECT_EQ(wifi.ip, "192.168.1.23");
    EXPECT_TRUE(wifi.wireless);
    EXPECT_EQ(wifi.name, "Classroom \xe6\x95\x99\xe5\xae\xa4");
    EXPECT_EQ(wifi.adapterName, "wlan0");
    EXPECT_EQ(wifi.mac, kMacA);
    EXPECT_EQ(wifi.extra, "");
    const NetworkAdapterInfo& wired = map.at("10.0.0.5");
    EXPECT_FALSE(wired.wireless);
    EXPECT_EQ(wired.name, "eth0");
    EXPECT_EQ(wired.adapterName, "eth0");
    EXPECT_EQ(wired.mac, kMacB);
}

TEST(AdapterRecord, SameAddressTwiceKeepsTheFirstListed)
{
    auto w = watched({nic("eth0", Kind::Ethernet, "10.0.0.5", kMacA), nic("eth1", Kind::Ethernet, "10.0.0.5", kMacB)});
    const auto map = w.notify->enumerateAdapters();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("10.0.0.5").adapterName, "eth0");
}

TEST(AdapterRecord, AFailedQueryGivesAnEmptyMap)
{
    auto w = watched({nic("eth0", Kind::Ethernet, "10.0.0.5", kMacA)});
    w.fake->answers = false;
    EXPECT_TRUE(w.notify->enumerateAdapters().empty());
    EXPECT_EQ(w.notify->adapterDisplayName(false, kMacA), "");
}

TEST(AdapterDisplayName, WiredTakesTheLastInterfaceWithThatAddress)
{
    auto vlan = nic("eth0.10", Kind::Ethernet, "10.10.0.5", kMacA);
    vlan.displayName = "eth0.10 (staff)";
    auto w = watched({nic("eth0", Kind::Ethernet, "10.0.0.5", kMacA), vlan, nic("eth1", Kind::Ethernet, "", kMacB)});
    EXPECT_EQ(w.notify->adapterDisplayName(false, kMacA), "eth0.10 (staff)");
    EXPECT_EQ(w.notify->adapterDisplayName(false, kMacB), "eth1");
    EXPECT_EQ(w.notify->adapterDisplayName(false, kMacC), "");
}

TEST(AdapterDisplayName, WirelessTakesItsOwnNetworkElseTheLastConnected)
{
    auto w = watched({nic("wlan0", Kind::Wireless, "192.168.1.23", kMacA), nic("wlan1", Kind::Wireless, "", kMacB),
                      nic("wlan2", Kind::Wireless, "", kMacC)},
                     {{"wlan0", "Staff"}, {"wlan1", "Guests"}});
    EXPECT_EQ(w.notify->adapterDisplayName(true, kMacA), "Staff");
    EXPECT_EQ(w.notify->adapterDisplayName(true, kMacB), "Guests");
    EXPECT_EQ(w.notify->adapterDisplayName(true, kMacC), "") << "its own interface is not connected";
    EXPECT_EQ(w.notify->adapterDisplayName(true, "02:00:00:00:00:01"), "Guests") << "no such adapter: the last connected";
    w.fake->ssids.clear();
    EXPECT_EQ(w.notify->adapterDisplayName(true, kMacA), "");
}

// ---- events ----

class Listener : public rtc::RtcNetworkListener {
public:
    std::vector<std::string> events;
    void networkDisconnect(const std::string& id) override { events.push_back("disconnect " + id); }
    void networkConnect(const std::string& id) override { events.push_back("connect " + id); }
};

TEST(NetworkEvents, ReachOnlyTheCurrentListener)
{
    auto w = watched({});
    EXPECT_TRUE(w.notify->watching());
    ASSERT_NE(w.fake->listener, nullptr);
    w.fake->listener->networkConnect("{a}");  // nobody listens yet: dropped

    Listener first;
    Listener second;
    w.notify->addListener(&first);
    w.fake->listener->networkConnect("{b}");
    w.notify->addListener(&second);  // replaces the first
    w.fake->listener->networkDisconnect("{c}");
    w.notify->removeListener();
    w.fake->listener->networkConnect("{d}");

    EXPECT_EQ(first.events, (std::vector<std::string>{"connect {b}"}));
    EXPECT_EQ(second.events, (std::vector<std::string>{"disconnect {c}"}));
}

TEST(NetworkEvents, WithoutEventsTheListStillWorks)
{
    auto fake = std::make_unique<FakeWatch>();
    fake->canStart = false;
    fake->list = {nic("eth0", Kind::Ethernet, "10.0.0.5", kMacA)};
    rtc::RtcNetworkDeviceNotify notify(std::move(fake));
    EXPECT_FALSE(notify.watching());
    EXPECT_EQ(keys(notify.enumerateAdapters()), (std::vector<std::string>{"10.0.0.5"}));
}

TEST(ComputerName, IsTheShortHostName)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string want(host);
    want = want.substr(0, want.find('.')).substr(0, 15);
    std::string error = "stale";
    EXPECT_EQ(rtc::RtcNetworkDeviceNotify::computerName(&error), want);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(want.empty());
}

}  // namespace
