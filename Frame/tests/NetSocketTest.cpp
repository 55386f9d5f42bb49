#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>

#include "net/NetSocket.h"

namespace {

CAddr Addr(const std::string& ip, uint16_t port, bool v6) {
  CAddr a;
  a.IP = ip;
  a.Port = port;
  a.BIPv6 = v6;
  return a;
}

bool HaveIPv6Loopback() {
  NetSocket s = NET_INVALID_SOCKET;
  CAddr a = Addr("::1", 0, true);
  if (CreateSocket(s, a, SOCK_STREAM, 0, true) != 0) {
    return false;
  }
  CloseSocket(s);
  return true;
}

uint16_t BoundPort(NetSocket s) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len);
  if (ss.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

// Listener on the loopback address of the family, on a free port.
NetSocket Listener(bool v6, const std::string& ip, uint16_t& port) {
  NetSocket s = NET_INVALID_SOCKET;
  CAddr a = Addr(ip, 0, v6);
  EXPECT_EQ(CreateSocket(s, a, SOCK_STREAM, 0, true), 0);
  EXPECT_EQ(ListenSocket(s, 10), 0);
  port = BoundPort(s);
  return s;
}

}  // namespace

TEST(NetSocketAddr, AddrC2STable) {
  struct Case {
    bool v6;
    const char* ip;
    int length;
    uint8_t addr[16];
    int addrLen;
  };
  const Case cases[] = {
      {false, "", 16, {0, 0, 0, 0}, 4},
      {false, "192.168.1.20", 16, {192, 168, 1, 20}, 4},
      {false, "not an ip", 16, {0, 0, 0, 0}, 4},
      {true, "", 28, {0}, 16},
      {true, "::1", 28, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    CAddr a = Addr(c.ip, 1979, c.v6);
    sockaddr* sa = nullptr;
    int len = 0;
    ASSERT_EQ(AddrC2S(a, sa, len), 0);
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(len, c.length);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(sa);
    if (c.v6) {
      const auto* a6 = reinterpret_cast<const sockaddr_in6*>(sa);
      EXPECT_EQ(a6->sin6_family, AF_INET6);
      EXPECT_EQ(raw[2], 0x07);
      EXPECT_EQ(raw[3], 0xBB);
      EXPECT_EQ(a6->sin6_flowinfo, 0u);
      EXPECT_EQ(a6->sin6_scope_id, 0u);
      EXPECT_EQ(std::memcmp(&a6->sin6_addr, c.addr, 16), 0);
    } else {
      const auto* a4 = reinterpret_cast<const sockaddr_in*>(sa);
      EXPECT_EQ(a4->sin_family, AF_INET);
      EXPECT_EQ(raw[2], 0x07);
      EXPECT_EQ(raw[3], 0xBB);
      EXPECT_EQ(std::memcmp(&a4->sin_addr, c.addr, 4), 0);
    }
    ReleaseSAddr(sa, true);
    EXPECT_EQ(sa, nullptr);
    ReleaseSAddr(sa);  // null: nothing
  }
}

TEST(NetSocketAddr, AddrS2CReadsByTheAddrsOwnFamily) {
  for (const bool v6 : {false, true}) {
    CAddr in = Addr(v6 ? "fe80::1234" : "10.1.2.3", 40000, v6);
    sockaddr* sa = nullptr;
    int len = 0;
    AddrC2S(in, sa, len);
    CAddr out;
    out.BIPv6 = v6;
    EXPECT_EQ(AddrS2C(out, sa, len), 0);
    EXPECT_EQ(out.IP, in.IP);
    EXPECT_EQ(out.Port, 40000);
    char buf[128] = {0};
    EXPECT_EQ(GetIPBySockAddr(sa, buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf), in.IP);
    ReleaseSAddr(sa);
  }
  sockaddr_storage unix_addr{};
  unix_addr.ss_family = AF_UNIX;
  char buf[16] = "untouched";
  EXPECT_EQ(GetIPBySockAddr(reinterpret_cast<sockaddr*>(&unix_addr), buf, sizeof(buf)), -1);
  EXPECT_STREQ(buf, "untouched");
}

TEST(NetSocket, CloseSocketOnlyOnce) {
  NetSocket none = NET_INVALID_SOCKET;
  EXPECT_EQ(CloseSocket(none), -1);
  NetSocket s = NET_INVALID_SOCKET;
  ASSERT_EQ(OpenSocket(s, AF_INET, SOCK_DGRAM, 0), 0);
  ASSERT_NE(s, NET_INVALID_SOCKET);
  EXPECT_EQ(CloseSocket(s), 0);
  EXPECT_EQ(s, NET_INVALID_SOCKET);
  EXPECT_EQ(CloseSocket(s), -1);
  EXPECT_EQ(OpenSocket(s, 9999, SOCK_STREAM, 0), -1);
}

TEST(NetSocket, CreateWithoutBindLeavesItUnbound) {
  NetSocket s = NET_INVALID_SOCKET;
  CAddr a = Addr("127.0.0.1", 0, false);
  ASSERT_EQ(CreateSocket(s, a, SOCK_STREAM, 0, false), 0);
  EXPECT_EQ(BoundPort(s), 0);
  CloseSocket(s);
}

class NetSocketLoopback : public testing::TestWithParam<bool> {};

TEST_P(NetSocketLoopback, ListenConnectAndTalk) {
  const bool v6 = GetParam();
  if (v6 && !HaveIPv6Loopback()) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::string ip = v6 ? "::1" : "127.0.0.1";
  uint16_t port = 0;
  NetSocket listener = Listener(v6, ip, port);
  ASSERT_NE(listener, NET_INVALID_SOCKET);
  ASSERT_NE(port, 0);

  NetSocket client = NET_INVALID_SOCKET;
  CAddr any = Addr("", 0, v6);
  ASSERT_EQ(CreateSocket(client, any, SOCK_STREAM, 0, false), 0);
  EXPECT_EQ(SetSocketNoDelay(client), 0);
  EXPECT_EQ(SetSocketKeepalive(client), 0);
  EXPECT_EQ(SetSocketBufferLen(client, 65536, 65536), 0);
  CAddr peer = Addr(ip, port, v6);
  ASSERT_EQ(ConnectSocket(client, peer), 1);

  sockaddr_storage from{};
  socklen_t fromLen = sizeof(from);
  NetSocket served = accept(listener, reinterpret_cast<sockaddr*>(&from), &fromLen);
  ASSERT_GE(served, 0);
  CAddr who;
  who.BIPv6 = v6;
  AddrS2C(who, reinterpret_cast<sockaddr*>(&from), static_cast<int>(fromLen));
  EXPECT_EQ(who.IP, ip);
  EXPECT_NE(who.Port, 0);

  const char msg[] = "hello over loopback";
  ASSERT_EQ(send(client, msg, sizeof(msg), NET_SEND_FLAGS), static_cast<ssize_t>(sizeof(msg)));
  char got[64] = {0};
  ASSERT_EQ(recv(served, got, sizeof(got), 0), static_cast<ssize_t>(sizeof(msg)));
  EXPECT_STREQ(got, msg);

  // A peer that went away gives an error, not a signal that ends the process.
  CloseSocket(served);
  for (int i = 0; i < 50; ++i) {
    if (send(client, msg, sizeof(msg), NET_SEND_FLAGS) < 0) {
      break;
    }
  }
  EXPECT_EQ(CloseSocket(client), 0);
  EXPECT_EQ(CloseSocket(listener), 0);
}

TEST_P(NetSocketLoopback, UdpDatagramsBothWays) {
  const bool v6 = GetParam();
  if (v6 && !HaveIPv6Loopback()) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::string ip = v6 ? "::1" : "127.0.0.1";
  NetSocket a = NET_INVALID_SOCKET;
  NetSocket b = NET_INVALID_SOCKET;
  CAddr la = Addr(ip, 0, v6);
  ASSERT_EQ(CreateSocket(a, la, SOCK_DGRAM, 0, true), 0);
  ASSERT_EQ(CreateSocket(b, la, SOCK_DGRAM, 0, true), 0);
  EXPECT_EQ(SetSocketUdpConnReset(a, false), 0);
  EXPECT_EQ(SetSocketReuseAddr(a), 0);
  CAddr to = Addr(ip, BoundPort(b), v6);
  sockaddr* sa = nullptr;
  int len = 0;
  AddrC2S(to, sa, len);
  ASSERT_EQ(sendto(a, "ping", 4, NET_SEND_FLAGS, sa, static_cast<socklen_t>(len)), 4);
  ReleaseSAddr(sa);
  char buf[16] = {0};
  sockaddr_storage from{};
  socklen_t fromLen = sizeof(from);
  ASSERT_EQ(recvfrom(b, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  CAddr sender;
  sender.BIPv6 = v6;
  AddrS2C(sender, reinterpret_cast<sockaddr*>(&from), static_cast<int>(fromLen));
  EXPECT_EQ(sender.IP, ip);
  EXPECT_EQ(sender.Port, BoundPort(a));
  CloseSocket(a);
  CloseSocket(b);
}

TEST_P(NetSocketLoopback, BindConflictClosesTheSocket) {
  const bool v6 = GetParam();
  if (v6 && !HaveIPv6Loopback()) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::string ip = v6 ? "::1" : "127.0.0.1";
  uint16_t port = 0;
  NetSocket first = Listener(v6, ip, port);
  NetSocket second = NET_INVALID_SOCKET;
  CAddr same = Addr(ip, port, v6);
  EXPECT_EQ(CreateSocket(second, same, SOCK_STREAM, 0, true), -1);
  EXPECT_EQ(GetLastNetError(), EADDRINUSE);
  EXPECT_FALSE(GetNetErrorText(GetLastNetError()).empty());
  EXPECT_EQ(second, NET_INVALID_SOCKET);
  CloseSocket(first);
}

TEST_P(NetSocketLoopback, RefusedConnectClosesTheSocket) {
  const bool v6 = GetParam();
  if (v6 && !HaveIPv6Loopback()) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::string ip = v6 ? "::1" : "127.0.0.1";
  // A port that was just free: nobody listens on it.
  uint16_t port = 0;
  NetSocket probe = Listener(v6, ip, port);
  CloseSocket(probe);
  NetSocket s = NET_INVALID_SOCKET;
  CAddr any = Addr("", 0, v6);
  ASSERT_EQ(CreateSocket(s, any, SOCK_STREAM, 0, false), 0);
  CAddr peer = Addr(ip, port, v6);
  EXPECT_EQ(ConnectSocket(s, peer), -1);
  EXPECT_EQ(GetLastNetError(), ECONNREFUSED);
  EXPECT_EQ(s, NET_INVALID_SOCKET);
}

TEST_P(NetSocketLoopback, NonBlockingConnectInProgressKeepsTheSocket) {
  const bool v6 = GetParam();
  if (v6 && !HaveIPv6Loopback()) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::string ip = v6 ? "::1" : "127.0.0.1";
  uint16_t port = 0;
  NetSocket listener = Listener(v6, ip, port);
  NetSocket s = NET_INVALID_SOCKET;
  CAddr any = Addr("", 0, v6);
  ASSERT_EQ(CreateSocket(s, any, SOCK_STREAM, 0, false), 0);
  ASSERT_EQ(SetSocketNonBlock(s), 0);
  CAddr peer = Addr(ip, port, v6);
  const int rc = ConnectSocket(s, peer);
  EXPECT_TRUE(rc == 0 || rc == 1) << rc;
  EXPECT_NE(s, NET_INVALID_SOCKET);
  CloseSocket(s);
  CloseSocket(listener);
}

INSTANTIATE_TEST_SUITE_P(Families, NetSocketLoopback, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? "IPv6" : "IPv4";
                         });

TEST(NetSocket, IPv6SocketsCarryIPv6Only) {
  if (!HaveIPv6Loopback()) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  uint16_t port = 0;
  NetSocket listener = Listener(true, "", port);  // the IPv6 wildcard
  NetSocket s = NET_INVALID_SOCKET;
  CAddr any = Addr("", 0, false);
  ASSERT_EQ(CreateSocket(s, any, SOCK_STREAM, 0, false), 0);
  CAddr v4 = Addr("127.0.0.1", port, false);
  EXPECT_EQ(ConnectSocket(s, v4), -1) << "an IPv6 listener does not take IPv4 clients";
  CloseSocket(listener);
}

TEST(NetSocket, OptionSettersOnABadHandle) {
  NetSocket bad = NET_INVALID_SOCKET;
  EXPECT_EQ(SetSocketNonBlock(bad), -1);
  EXPECT_EQ(SetSocketUdpConnReset(bad, false), -1);
  // The others report nothing.
  std::string ifname = "eth0";
  EXPECT_EQ(SetSocketNoDelay(bad), 0);
  EXPECT_EQ(SetSocketQueueLen(bad, ifname, 100), 0);
  EXPECT_EQ(SetSocketReusePort(bad), 0);
}

TEST(NetSocketHost, ResolveLoopbackNames) {
  std::string ip;
  ASSERT_EQ(GetIPByHost(ip, "127.0.0.1", false), 0);
  EXPECT_EQ(ip, "127.0.0.1");
  ip.clear();
  ASSERT_EQ(GetIPByHost(ip, "localhost", false), 0);
  EXPECT_TRUE(IsIPv4(ip)) << ip;
  if (HaveIPv6Loopback()) {
    ASSERT_EQ(GetIPByHost(ip, "::1", true), 0);
    EXPECT_EQ(ip, "::1");
  }
}

TEST(NetSocketHost, InterfaceAddressesAreIPv4AndNotLoopback) {
  std::list<std::string> ips = {"kept"};
  const int rc = GetIpListByEth(ips);
  EXPECT_EQ(ips.front(), "kept") << "the list is not cleared first";
  EXPECT_EQ(rc, 0) << "not empty afterwards";
  ips.pop_front();
  for (const auto& ip : ips) {
    EXPECT_TRUE(IsIPv4(ip)) << ip;
    EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
  }
  std::string first;
  if (GetIPByEth(first) == 0) {
    ASSERT_FALSE(ips.empty());
    EXPECT_EQ(first, ips.front());
  } else {
    EXPECT_TRUE(ips.empty());
  }
}

TEST(NetSocketText, IPv4Table) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"0.0.0.0", true},      {"255.255.255.255", true}, {"192.168.0.1", true},
                        {"01.2.3.4", false},    {"256.0.0.1", false},      {"1.2.3", false},
                        {" 1.2.3.4", false},    {"1.2.3.4.5", false},      {"", false},
                        {"1.2.3.4\n", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsIPv4(c.text), c.ok) << c.text;
  }
}

TEST(NetSocketText, IPv6Table) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"::1", true},
                        {"fe80::1", true},
                        {"::ffff:192.168.0.1", true},
                        {"2001:db8:0:0:0:0:2:1", true},
                        {"2001:DB8::8:800:200C:417A", true},
                        {"1::", true},
                        {"fe80::1%3", false},
                        {":::1", false},
                        {"::", false},
                        {"12345::1", false},
                        {" ::1", false},
                        {"1.2.3.4", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsIPv6(c.text), c.ok) << c.text;
  }
}

TEST(NetSocketText, InvalidPatternMatchesNothing) {
  EXPECT_FALSE(Match_RegExpPattern("([a-", "a"));
  EXPECT_FALSE(Match_RegExpPattern(nullptr, "a"));
  EXPECT_TRUE(Match_RegExpPattern("a+b", "aab"));
  EXPECT_FALSE(Match_RegExpPattern("a+b", "aabc")) << "the whole text must match";
}

TEST(NetSocketText, CalcCKSumTable) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t sum;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x03, 0x04}, 0xF9FB},
      {{0x01, 0x02, 0x03}, 0xFDFE},
      {{0x01}, 0xFFFF},  // a last odd byte is not added
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0x0000},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, static_cast<uint16_t>(~(0x0201 + 0x0403 + 0x0605))},
  };
  for (const auto& c : cases) {
    std::vector<char> data(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(CalcCKSum(data.data(), static_cast<int>(data.size())), c.sum);
  }
}
