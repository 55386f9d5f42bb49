// The kernel's route table text, hardware addresses, interface names, the
// Wi-Fi tools' outputs and the rule from kernel notices to events.
#include <gtest/gtest.h>

#include "LinuxNetParse.h"

using namespace platform::linuxnet;

TEST(RouteTable, DefaultRoutesAndGatewaysAreFound)
{
    const std::string text =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        "down0\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n"
        "broken line\n";
    const auto routes = parseRouteTable(text);
    ASSERT_EQ(routes.size(), 4u);
    EXPECT_EQ(routes[0].iface, "eth0");
    EXPECT_TRUE(isDefaultRoute(routes[0]));
    EXPECT_EQ(dottedIpv4(routes[0].gateway), "192.168.1.1");
    EXPECT_FALSE(isDefaultRoute(routes[1])) << "a subnet route";
    EXPECT_EQ(dottedIpv4(routes[1].destination), "192.168.1.0");
    EXPECT_TRUE(isDefaultRoute(routes[2])) << "a device route without gateway";
    EXPECT_EQ(routes[2].gateway, 0u);
    EXPECT_FALSE(isDefaultRoute(routes[3])) << "not up";
    EXPECT_TRUE(parseRouteTable("").empty());
}

TEST(HardwareAddress, SixBytesInUpperCaseWithColons)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"00:1a:2b:3c:4d:5e", "00:1A:2B:3C:4D:5E"},
        {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E"},
        {"02:42:ac:11:00:02:ff:ee", "02:42:AC:11:00:02"},  // longer addresses: the first six bytes
        {"00:00:00:00:00:00", ""},                          // loopback and tunnels
        {"00:1a:2b", ""},
        {"zz:1a:2b:3c:4d:5e", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeMac(c.in), c.out) << c.in;
}

TEST(InterfaceName, VirtualAdaptersAreKnownByName)
{
    const struct {
        const char* name;
        bool isVirtual;
    } cases[] = {
        {"lo", true},       {"docker0", true}, {"virbr0", true}, {"virbr0-nic", true}, {"vboxnet1", true},
        {"vmnet8", true},   {"eth0", false},   {"enp3s0", false}, {"wlan0", false},    {"wlp2s0", false},
        {"veth12ab", false}, {"lo2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isVirtualInterfaceName(c.name), c.isVirtual) << c.name;
}

TEST(WifiTools, NetworkNameFromTheirOutput)
{
    EXPECT_EQ(ssidFromIwLink("Connected to 11:22:33:44:55:66 (on wlan0)\n"
                             "\tSSID: Classroom Wi-Fi\n"
                             "\tfreq: 5180\n"),
              "Classroom Wi-Fi");
    EXPECT_EQ(ssidFromIwLink("Connected to 11:22:33:44:55:66 (on wlan0)\n\tSSID: caf\\xc3\\xa9 \\x41\n"),
              "caf\xc3\xa9 A")
        << "escaped bytes are decoded";
    EXPECT_EQ(ssidFromIwLink("Not connected.\n"), "");
    EXPECT_EQ(ssidFromIwLink(""), "");

    EXPECT_EQ(valueFromNmcliTerse("Classroom Wi-Fi\n"), "Classroom Wi-Fi");
    EXPECT_EQ(valueFromNmcliTerse("a\\:b\\\\c\n"), "a:b\\c");
    EXPECT_EQ(valueFromNmcliTerse("--\n"), "");
    EXPECT_EQ(valueFromNmcliTerse(""), "");
}

TEST(NetEvents, OnlyARouteOrAChangeOfStateIsReported)
{
    using C = NetChange;
    using E = NetEvent;
    const struct {
        C change;
        bool connectedNow;
        E last;
        E want;
    } cases[] = {
        // A default route appearing always means connected.
        {C::DefaultRouteAdded, true, E::Disconnect, E::Connect},
        {C::DefaultRouteAdded, true, E::Connect, E::Connect},
        // The last route or address going.
        {C::DefaultRouteRemoved, false, E::Connect, E::Disconnect},
        {C::AddressRemoved, false, E::Connect, E::Disconnect},
        {C::LinkChanged, false, E::Connect, E::Disconnect},
        // Told once: later losses while down say nothing.
        {C::DefaultRouteRemoved, false, E::Disconnect, E::None},
        {C::AddressRemoved, false, E::Disconnect, E::None},
        // Another route or address is left.
        {C::DefaultRouteRemoved, true, E::Connect, E::None},
        {C::AddressRemoved, true, E::Connect, E::None},
        // Back without a new route: an address or a link came back.
        {C::AddressAdded, true, E::Disconnect, E::Connect},
        {C::LinkChanged, true, E::Disconnect, E::Connect},
        {C::AddressAdded, true, E::Connect, E::None},
        {C::LinkChanged, true, E::Connect, E::None},
        {C::AddressAdded, false, E::Disconnect, E::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideNetEvent(c.change, c.connectedNow, c.last), c.want)
            << "change " << static_cast<int>(c.change) << " connected " << c.connectedNow << " last "
            << static_cast<int>(c.last);
}
