// Who the upload server's front takes an address for.
#include <gtest/gtest.h>

#include "CPeerTable.h"

TEST(PeerTable, ThisMachineConnectedSendersAndStrangers)
{
    int asked = 0;
    CPeerTable peers([&asked] {
        ++asked;
        return QList<QString>{"192.168.5.9", "fe80::1%eth0"};
    });
    peers.setOwnAddress("10.0.0.1");
    peers.setSender("a", "10.0.0.7");
    peers.setSender("b", "::ffff:10.0.0.8");  // recorded in its IPv6 form
    peers.setSender("c", "10.0.0.9");
    peers.setSender("c", "10.0.0.10");        // moved
    peers.setSender("d", "10.0.0.7");
    peers.setSender("d", "");                 // left; a is still there

    const struct {
        const char* address;
        PeerClass expected;
    } cases[] = {
        {"127.0.0.1", PeerClass::Own},   {"127.4.5.6", PeerClass::Own},    {"::1", PeerClass::Own},
        {"10.0.0.1", PeerClass::Own},    {"192.168.5.9", PeerClass::Own},  {"::ffff:192.168.5.9", PeerClass::Own},
        {"10.0.0.7", PeerClass::Sender}, {"::ffff:10.0.0.7", PeerClass::Sender}, {"10.0.0.8", PeerClass::Sender},
        {"10.0.0.10", PeerClass::Sender}, {"10.0.0.9", PeerClass::Stranger}, {"10.0.0.2", PeerClass::Stranger},
        {"", PeerClass::Stranger},       {"not an address", PeerClass::Stranger},
    };
    for (const auto& c : cases)
        EXPECT_EQ(peers.classify(c.address), c.expected) << c.address;
    EXPECT_EQ(asked, 1) << "the interfaces were asked on every look-up";

    peers.setSender("a", "");
    EXPECT_EQ(peers.classify("10.0.0.7"), PeerClass::Stranger);
}
