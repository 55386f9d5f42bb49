// The announcement's datagram framing, the choice of broadcast addresses,
// and the table of receivers heard, without any socket.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>
#include <vector>

#include "CAirItemTable.h"
#include "CUdpSocket.h"

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QByteArray be32(qint32 v)
{
    QByteArray b(4, '\0');
    const quint32 u = static_cast<quint32>(v);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((u >> (24 - 8 * i)) & 0xff);
    return b;
}

RyAirItemInfo item(const QString& id, const QString& code, const QString& ip = "10.0.0.9",
                   const QString& name = "Room")
{
    RyAirItemInfo i;
    i.id = id;
    i.code = code;
    i.ip = ip;
    i.name = name;
    i.url = "http://" + ip + ":1989/file";
    i.port = 1979;
    i.roomId = "room";
    return i;
}

}  // namespace

TEST(CUdpSocketFraming, LengthPrefixIsBigEndian)
{
    EXPECT_EQ(CUdpSocket::frame("abc"), QByteArray::fromHex("00000003") + "abc");
    const QByteArray big(300, 'x');
    EXPECT_EQ(CUdpSocket::frame(big).left(4), QByteArray::fromHex("0000012c"));
}

TEST(CUdpSocketFraming, UnframeTakesOnlyWellFormedDatagrams)
{
    using U = CUdpSocket::Unframed;
    struct Case {
        const char* what;
        QByteArray datagram;
        U result;
        QByteArray payload;
    };
    const QByteArray json = "{\"id\":\"x\"}";
    const Case cases[] = {
        {"exact", be32(json.size()) + json, U::Ok, json},
        {"bytes after the payload are ignored", be32(3) + "abcdef", U::Ok, "abc"},
        {"prefix 50, 49 bytes follow", be32(50) + QByteArray(49, 'a'), U::TooLong, ""},
        {"prefix 0", be32(0) + json, U::NotPositive, ""},
        {"negative prefix", be32(-1) + json, U::NotPositive, ""},
        {"most negative prefix", be32(INT32_MIN) + json, U::NotPositive, ""},
        {"largest prefix", be32(INT32_MAX) + json, U::TooLong, ""},
        {"shorter than the prefix", QByteArray::fromHex("000001"), U::Short, ""},
        {"empty", QByteArray(), U::Short, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray payload = "stale";
        EXPECT_EQ(CUdpSocket::unframe(c.datagram, payload), c.result);
        EXPECT_EQ(payload, c.payload);
    }
}

TEST(CUdpSocketTargets, OneBroadcastAddressPerUsableIpv4Address)
{
    using A = CUdpSocket::InterfaceAddress;
    const QHostAddress none;
    const QList<A> addresses = {
        {"eth0", true, QHostAddress("10.0.0.5"), QHostAddress("10.0.0.255")},
        {"eth0", true, QHostAddress("fe80::1"), none},
        {"wlan0", true, QHostAddress("192.168.1.20"), QHostAddress("192.168.1.255")},
        {"eth1", false, QHostAddress("172.16.0.2"), QHostAddress("172.16.0.255")},             // down
        {"lo", true, QHostAddress("127.0.0.1"), QHostAddress("127.255.255.255")},              // loopback
        {"v6only", true, QHostAddress("2001:db8::5"), none},                                   // IPv6 only
        {"tun0", true, QHostAddress("10.8.0.6"), none},                                        // no broadcast
        {"VirtualBox Host-Only Network", true, QHostAddress("192.168.56.1"), QHostAddress("192.168.56.255")},
        {"VMware Network Adapter VMnet8", true, QHostAddress("192.168.80.1"), QHostAddress("192.168.80.255")},
        {"vboxnet0", true, QHostAddress("192.168.57.1"), QHostAddress("192.168.57.255")},
        {"vmnet1", true, QHostAddress("192.168.81.1"), QHostAddress("192.168.81.255")},
        {"eth2", true, QHostAddress("10.1.0.1"), QHostAddress("10.1.0.255")},
    };
    const auto targets = CUdpSocket::broadcastTargets(addresses);
    ASSERT_EQ(targets.size(), 3);
    EXPECT_EQ(targets[0].broadcast, QHostAddress("10.0.0.255"));
    EXPECT_EQ(targets[0].interfaceName, "eth0");
    EXPECT_EQ(targets[1].broadcast, QHostAddress("192.168.1.255"));
    EXPECT_EQ(targets[2].broadcast, QHostAddress("10.1.0.255"));
}

TEST(CAirItemTableParse, WhatAnAnnouncementBecomes)
{
    struct Case {
        const char* what;
        QByteArray payload;
        bool taken;
        RyAirItemInfo want;
    };
    RyAirItemInfo full;
    full.ip = "192.168.1.20";
    full.url = "http://192.168.1.20:1989/file";
    full.id = "peer";
    full.name = "Lab";
    full.code = "123456";
    full.port = 1979;
    full.roomId = "r1";
    RyAirItemInfo sparse;
    sparse.ip = "192.168.1.20";
    sparse.url = "http://192.168.1.20";
    sparse.id = "peer";
    const Case cases[] = {
        {"announced ip differs from the source: the source counts",
         R"({"code":"123456","id":"peer","ip":"10.0.0.5","name":"Lab","port":1979,"roomId":"r1","url":":1989/file"})",
         true, full},
        {"missing texts are empty, a non-integer port is 0", R"({"id":"peer","port":19.5,"roomId":""})", true,
         [&] { RyAirItemInfo i = sparse; return i; }()},
        {"a port given as text is 0", R"({"id":"peer","port":"1979","roomId":null})", true, sparse},
        {"no port", R"({"id":"peer","roomId":"r1"})", false, {}},
        {"no roomId", R"({"id":"peer","port":1979})", false, {}},
        {"our own id", R"({"id":"self","port":1979,"roomId":"r1"})", false, {}},
        {"not JSON", "hello", false, {}},
        {"an array", "[1,2]", false, {}},
        {"an empty object", "{}", false, {}},
        {"empty", "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RyAirItemInfo info;
        EXPECT_EQ(CAirItemTable::parse(c.payload, QHostAddress("192.168.1.20"), "self", info), c.taken);
        if (c.taken) {
            EXPECT_EQ(info.ip, c.want.ip);
            EXPECT_EQ(info.url, c.want.url);
            EXPECT_EQ(info.id, c.want.id);
            EXPECT_EQ(info.name, c.want.name);
            EXPECT_EQ(info.code, c.want.code);
            EXPECT_EQ(info.port, c.want.port);
            EXPECT_EQ(info.roomId, c.want.roomId);
        }
    }
}

TEST(CAirItemTable, AddReplaceKeep)
{
    CAirItemTable t;
    const RyAirItemInfo first = item("p", "111111");
    auto c = t.accept(first, 100);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].added);
    EXPECT_EQ(c[0].info, first);

    // A new name, port, room or url alone is not taken over.
    RyAirItemInfo renamed = first;
    renamed.name = "Other";
    renamed.port = 2000;
    renamed.roomId = "r2";
    EXPECT_TRUE(t.accept(renamed, 101).empty());
    EXPECT_EQ(t.items().value("p"), first);

    struct Case {
        const char* what;
        RyAirItemInfo next;
    };
    const Case cases[] = {
        {"new code", item("p", "222222")},
        {"new address", item("p", "222222", "10.0.0.10")},
    };
    RyAirItemInfo stored = first;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c = t.accept(k.next, 102);
        ASSERT_EQ(c.size(), 2u);
        EXPECT_FALSE(c[0].added);
        EXPECT_EQ(c[0].info, stored);
        EXPECT_TRUE(c[1].added);
        EXPECT_EQ(c[1].info, k.next);
        EXPECT_EQ(t.items().value("p"), k.next);
        stored = k.next;
    }
    EXPECT_EQ(t.items().size(), 1);
}

TEST(CAirItemTable, ExpiresWhenMoreThanSevenWholeSecondsOld)
{
    CAirItemTable t;
    t.accept(item("p", "1"), 100);
    t.accept(item("q", "2"), 104);
    struct Step {
        qint64 now;
        std::vector<QString> removed;
        int left;
    };
    const Step steps[] = {
        {99, {}, 2},     // the clock went back: kept
        {100, {}, 2},
        {107, {}, 2},    // seven seconds: still there
        {108, {"p"}, 1}, // eight: gone
        {108, {}, 1},    // once only
        {111, {}, 1},
        {112, {"q"}, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.now);
        const auto c = t.expire(s.now);
        std::vector<QString> removed;
        for (const auto& x : c) {
            EXPECT_FALSE(x.added);
            removed.push_back(x.info.id);
        }
        EXPECT_EQ(removed, s.removed);
        EXPECT_EQ(t.items().size(), s.left);
    }
    // Hearing it again refreshes the time.
    t.accept(item("p", "1"), 200);
    t.accept(item("p", "1"), 205);
    EXPECT_TRUE(t.expire(212).empty());
    EXPECT_EQ(t.expire(213).size(), 1u);
}
