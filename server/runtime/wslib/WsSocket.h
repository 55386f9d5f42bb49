// Socket helpers of the WebSocket library.
#pragma once

#include <string>

struct WsCtx;

enum WsFamily : int { WS_FAMILY_IPV4 = 1, WS_FAMILY_IPV6 = 2 };

// A TCP socket bound to the numeric host and port, not yet listening: the
// port is taken, but a client's connect is refused. Binding is tried up to
// 25 times, 100 ms apart. Result: the socket, -2 for a missing argument, -1
// for a lookup, socket or bind failure (and for an IPv6 host that starts
// with "0.0.0.0").
int WsSocketBind(WsCtx* ctx, int family, const char* host, const char* port);

// Lets a bound socket take connections (the context's backlog); 0 or -1.
int WsSocketStartListening(WsCtx* ctx, int fd);

// WsSocketBind and WsSocketStartListening at once: the listening socket, or
// the results of WsSocketBind, or -1 when listening fails.
int WsSocketListen(WsCtx* ctx, int family, const char* host, const char* port);

// Puts the socket into non-blocking mode; 0 or -1.
int WsSocketSetNonBlocking(int fd);

// Numeric host text, decimal port text and family of the socket's peer; false
// when the peer cannot be read.
bool WsSocketPeer(int fd, std::string& host, std::string& port, bool& ipv6);
