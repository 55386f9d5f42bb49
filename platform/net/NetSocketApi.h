#pragma once

// The socket layer under the Frame socket functions: POSIX sockets stand in
// for what the Windows socket library gave. A socket is an int descriptor,
// error codes are errno values, writes never raise SIGPIPE and IPv6 sockets
// carry IPv6 only (IPV6_V6ONLY), as they do by default on Windows.

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <mutex>

using NetSocket = int;
constexpr NetSocket NET_INVALID_SOCKET = -1;

// Flags for every send/sendto: a peer that went away is an EPIPE error, not
// a signal.
constexpr int NET_SEND_FLAGS = MSG_NOSIGNAL;

// The error a non-blocking call reports when it would block.
inline bool NetIsWouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }
// The error a non-blocking connect reports while it is under way.
inline bool NetIsInProgress(int err) { return err == EINPROGRESS || err == EALREADY; }

// SIGPIPE is ignored process-wide once, before the first socket exists, for
// writes that do not pass NET_SEND_FLAGS (plain write() on a socket).
inline void NetIgnoreSigPipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Opens a socket; IPv6 sockets are made IPv6-only.
inline NetSocket NetOpen(int family, int type, int protocol) {
  NetIgnoreSigPipe();
  NetSocket s = ::socket(family, type, protocol);
  if (s >= 0 && family == AF_INET6) {
    int on = 1;
    ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  }
  return s;
}

inline int NetClose(NetSocket s) { return ::close(s) == 0 ? 0 : -1; }

inline int NetLastError() { return errno; }

inline int NetSetNonBlock(NetSocket s, bool on) {
  int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0) {
    return -1;
  }
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(s, F_SETFL, flags) == 0 ? 0 : -1;
}

inline bool NetIsOpen(NetSocket s) { return s >= 0 && ::fcntl(s, F_GETFD) != -1; }
