// Listening sockets and accepted connections of the WebSocket library.
#pragma once

struct WsConn;
struct WsConnOpts;
struct WsCtx;

// Opens the listening socket (WsSocketListen) and registers a listener
// connection holding it, copies of host and port and the options (the
// listener takes the caller's options reference). Null without context or
// host, or when listening fails.
WsConn* WsListenerNew(WsCtx* ctx, int family, WsConnOpts* opts, const char* host,
                      const char* port);

// The same listener with its socket only bound (WsSocketBind): it takes no
// connection until WsListenerListen. Null as for WsListenerNew.
WsConn* WsListenerBind(WsCtx* ctx, int family, WsConnOpts* opts, const char* host,
                       const char* port);

// Lets a listener made by WsListenerBind take connections; 0, or -1 for
// something that is not an open listener or when listening fails.
int WsListenerListen(WsConn* listener);

// Stores the listener's certificate, key and chain file names. 1, or 0
// without listener, certificate or key, or when a named file cannot be opened
// for reading.
int WsListenerSetCertificate(WsConn* listener, const char* certFile, const char* keyFile,
                             const char* chainFile);

// Wraps an accepted socket as a server-side connection registered in the
// context (which then holds its only reference), non-blocking, with its TLS
// accept prepared when the listener is TLS-on. Null on failure; the socket is
// then closed.
WsConn* WsListenerAccept(WsCtx* ctx, WsConn* listener, int fd);

// Non-blocking mode and TLS set-up of an accepted connection; 1 or 0 (on 0
// the connection has been closed and released).
int WsConnAcceptComplete(WsConn* conn);
