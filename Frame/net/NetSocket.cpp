#include "net/NetSocket.h"

#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

namespace {

const char* const kIPv4Pattern =
    "^(\\d|[1-9]\\d|1\\d{2}|2[0-4]\\d|25[0-5])(\\.(\\d|[1-9]\\d|1\\d{2}|2[0-4]\\d|25[0-5])){3}$";

// Built from its alternatives so that the dotted-quad tail is written once.
std::string IPv6Pattern() {
  const std::string h = "[0-9A-Fa-f]{1,4}";
  const std::string q =
      "(\\d|[1-9]\\d|1\\d{2}|2[0-4]\\d|25[0-5])(\\.(\\d|[1-9]\\d|1\\d{2}|2[0-4]\\d|25[0-5])){3}";
  const std::vector<std::string> alts = {
      "((" + h + ":){7}" + h + ")",
      "((" + h + ":){1,7}:)",
      "((" + h + ":){6}:" + h + ")",
      "((" + h + ":){5}(:" + h + "){1,2})",
      "((" + h + ":){4}(:" + h + "){1,3})",
      "((" + h + ":){3}(:" + h + "){1,4})",
      "((" + h + ":){2}(:" + h + "){1,5})",
      "(" + h + ":(:" + h + "){1,6})",
      "(:(:" + h + "){1,7})",
      "((" + h + ":){6}" + q + ")",
      "((" + h + ":){5}:" + q + ")",
      "((" + h + ":){4}(:" + h + "){0,1}:" + q + ")",
      "((" + h + ":){3}(:" + h + "){0,2}:" + q + ")",
      "((" + h + ":){2}(:" + h + "){0,3}:" + q + ")",
      "(" + h + ":(:" + h + "){0,4}:" + q + ")",
      "(:(:" + h + "){0,5}:" + q + ")",
  };
  std::string p = "^(";
  for (size_t i = 0; i < alts.size(); ++i) {
    p += (i ? "|" : "") + alts[i];
  }
  return p + ")$";
}


int SetIntOption(NetSocket sock, int level, int name, int value) {
  ::setsockopt(sock, level, name, &value, sizeof(value));
  return 0;
}

// IPv4 addresses of the interfaces other than loopback, grouped by
// interface in the system's order. -1 when the list cannot be read.
int ReadEthAddrs(std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return -1;
  }
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_name == nullptr || (it->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    auto group = out.begin();
    for (; group != out.end(); ++group) {
      if (group->first == it->ifa_name) {
        break;
      }
    }
    if (group == out.end()) {
      out.emplace_back(it->ifa_name, std::vector<std::string>());
      group = out.end() - 1;
    }
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {0};
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (inet_ntop(AF_INET, &a4->sin_addr, text, sizeof(text)) != nullptr && text[0] != 0) {
      group->second.emplace_back(text);
    }
  }
  freeifaddrs(list);
  return 0;
}

int Resolve(std::list<std::string>& ips, const char* host, bool ipv6, bool firstOnly) {
  addrinfo hints{};
  hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
    return -1;
  }
  for (addrinfo* it = res; it != nullptr; it = it->ai_next) {
    char text[128] = {0};
    if (it->ai_addr != nullptr && GetIPBySockAddr(it->ai_addr, text, sizeof(text)) == 0 &&
        text[0] != 0) {
      ips.emplace_back(text);
      if (firstOnly) {
        break;
      }
    }
  }
  freeaddrinfo(res);
  return 0;
}

}  // namespace

int FillSockAddr(const CAddr& addr, sockaddr_storage& ss) {
  std::memset(&ss, 0, sizeof(ss));
  if (addr.BIPv6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(addr.Port);
    if (!addr.IP.empty()) {
      inet_pton(AF_INET6, addr.IP.c_str(), &a6->sin6_addr);
    }
    return static_cast<int>(sizeof(sockaddr_in6));
  }
  auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
  a4->sin_family = AF_INET;
  a4->sin_port = htons(addr.Port);
  if (addr.IP.empty()) {
    a4->sin_addr.s_addr = htonl(INADDR_ANY);
  } else {
    inet_pton(AF_INET, addr.IP.c_str(), &a4->sin_addr);
  }
  return static_cast<int>(sizeof(sockaddr_in));
}

int AddrC2S(CAddr& addr, sockaddr*& out, int& length) {
  sockaddr_storage ss;
  length = FillSockAddr(addr, ss);
  auto* block = new uint8_t[static_cast<size_t>(length)];
  std::memcpy(block, &ss, static_cast<size_t>(length));
  out = reinterpret_cast<sockaddr*>(block);
  return 0;
}

void ReleaseSAddr(sockaddr*& address, bool) {
  if (address != nullptr) {
    delete[] reinterpret_cast<uint8_t*>(address);
    address = nullptr;
  }
}

int AddrS2C(CAddr& addr, sockaddr* address, int) {
  if (address == nullptr) {
    return -1;
  }
  char text[100] = {0};
  if (addr.BIPv6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
    addr.Port = ntohs(a6->sin6_port);
    inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof(text));
  } else {
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(address);
    addr.Port = ntohs(a4->sin_port);
    inet_ntop(AF_INET, &a4->sin_addr, text, sizeof(text));
  }
  addr.IP = text;
  return 0;
}

int GetIPBySockAddr(const sockaddr* address, char* buf, unsigned size) {
  if (address == nullptr || buf == nullptr) {
    return -1;
  }
  if (address->sa_family == AF_INET) {
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &a4->sin_addr, buf, size) != nullptr ? 0 : -1;
  }
  if (address->sa_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
    return inet_ntop(AF_INET6, &a6->sin6_addr, buf, size) != nullptr ? 0 : -1;
  }
  return -1;
}

int OpenSocket(NetSocket& sock, int family, int type, int protocol) {
  sock = NetOpen(family, type, protocol);
  return sock == NET_INVALID_SOCKET ? -1 : 0;
}

int CreateSocket(NetSocket& sock, CAddr& addr, int type, int protocol, bool bind) {
  sock = NetOpen(addr.BIPv6 ? AF_INET6 : AF_INET, type, protocol);
  if (sock == NET_INVALID_SOCKET) {
    return -1;
  }
  if (!bind) {
    return 0;
  }
  sockaddr_storage ss;
  const int len = FillSockAddr(addr, ss);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&ss), static_cast<socklen_t>(len)) != 0) {
    const int err = errno;
    CloseSocket(sock);
    errno = err;
    return -1;
  }
  return 0;
}

int ListenSocket(NetSocket& sock, int backlog) {
  if (::listen(sock, backlog) != 0) {
    const int err = errno;
    CloseSocket(sock);
    errno = err;
    return -1;
  }
  return 0;
}

int ConnectSocket(NetSocket& sock, CAddr& addr) {
  sockaddr_storage ss;
  const int len = FillSockAddr(addr, ss);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&ss), static_cast<socklen_t>(len)) == 0) {
    return 1;
  }
  const int err = errno;
  if (NetIsInProgress(err)) {
    return 0;
  }
  CloseSocket(sock);
  errno = err;
  return -1;
}

int CloseSocket(NetSocket& sock) {
  if (sock == NET_INVALID_SOCKET) {
    return -1;
  }
  const int r = NetClose(sock);
  sock = NET_INVALID_SOCKET;
  return r;
}

int GetLastNetError() { return NetLastError(); }

std::string GetNetErrorText(int code) {
  char buf[256] = {0};
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(code, buf, sizeof(buf));
  return text != nullptr ? std::string(text) : std::string();
}

int SetSocketBufferLen(NetSocket& sock, int receiveLength, int sendLength) {
  SetIntOption(sock, SOL_SOCKET, SO_RCVBUF, receiveLength);
  SetIntOption(sock, SOL_SOCKET, SO_SNDBUF, sendLength);
  return 0;
}

int SetSocketKeepalive(NetSocket& sock) { return SetIntOption(sock, SOL_SOCKET, SO_KEEPALIVE, 1); }

int SetSocketNoDelay(NetSocket& sock) { return SetIntOption(sock, IPPROTO_TCP, TCP_NODELAY, 1); }

int SetSocketReuseAddr(NetSocket& sock) { return SetIntOption(sock, SOL_SOCKET, SO_REUSEADDR, 1); }

int SetSocketNonBlock(NetSocket& sock) { return NetSetNonBlock(sock, true); }

int SetSocketQueueLen(NetSocket&, std::string&, int) { return 0; }

int SetSocketReusePort(NetSocket&) { return 0; }

int SetSocketUdpConnReset(NetSocket& sock, bool) {
  // An unconnected UDP socket here never fails a receive because of an
  // earlier ICMP port-unreachable, which is what turning the reset off
  // asks for; only an unusable socket is an error.
  if (!NetIsOpen(sock)) {
    const int err = sock == NET_INVALID_SOCKET ? EBADF : errno;
    if (!NetIsWouldBlock(err)) {
      std::printf("WSAIoctl(SIO_UDP_CONNRESET) Error: %d/n", err);
    }
    errno = err;
    return -1;
  }
  return 0;
}

int GetIPByEth(std::string& ip) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  if (ReadEthAddrs(groups) != 0) {
    return -1;
  }
  for (const auto& g : groups) {
    if (!g.second.empty()) {
      ip = g.second.front();
      return 0;
    }
  }
  return -1;
}

int GetIpListByEth(std::list<std::string>& ips) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  if (ReadEthAddrs(groups) != 0) {
    return -1;
  }
  for (const auto& g : groups) {
    ips.insert(ips.end(), g.second.begin(), g.second.end());
  }
  return ips.empty() ? -1 : 0;
}

int GetIPByHost(std::string& ip, std::string host, bool ipv6) {
  std::list<std::string> found;
  if (Resolve(found, host.c_str(), ipv6, true) != 0 || found.empty()) {
    return -1;
  }
  ip = found.front();
  return 0;
}

int GetIpListByHost(std::list<std::string>& ips, bool ipv6) {
  char name[256] = {0};
  if (gethostname(name, sizeof(name) - 1) != 0) {
    return -1;
  }
  return Resolve(ips, name, ipv6, false) != 0 ? -1 : 0;
}

bool Match_RegExpPattern(const char* pattern, const char* text, int) {
  if (pattern == nullptr || text == nullptr) {
    return false;
  }
  try {
    const std::regex re(pattern, std::regex::ECMAScript);
    return std::regex_match(text, re);
  } catch (const std::exception&) {
    return false;  // an invalid pattern matches nothing
  }
}

bool IsIPv4(std::string text) { return Match_RegExpPattern(kIPv4Pattern, text.c_str()); }

bool IsIPv6(std::string text) {
  static const std::string pattern = IPv6Pattern();
  return Match_RegExpPattern(pattern.c_str(), text.c_str());
}

uint16_t CalcCKSum(char* data, int length) {
  if (data == nullptr || length <= 0) {
    return 0xFFFF;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  int i = 0;
  for (; i + 4 <= length; i += 4) {
    sum += static_cast<uint32_t>(p[i] | (p[i + 1] << 8));
    sum += static_cast<uint32_t>(p[i + 2] | (p[i + 3] << 8));
  }
  const int rest = length - i;
  if (rest >= 2) {
    sum += static_cast<uint32_t>(p[i] | (p[i + 1] << 8));
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}
