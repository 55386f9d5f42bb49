// TLS side of the WebSocket library (OpenSSL).
#pragma once

struct WsConn;

// TLS receive and send operations (see WsIoFn).
int WsTlsRecv(WsConn* conn, void* buf, int len);
int WsTlsSend(WsConn* conn, void* buf, int len);

// Builds the connection's own SSL_CTX and SSL from the certificate, key, chain
// and CA files and leaves the TLS accept pending. 0 or -1 (nothing is closed
// here).
int WsTlsSetup(WsConn* conn, const char* certFile, const char* keyFile,
               const char* chainFile, const char* caFile, bool verifyPeer);

// Continues a pending TLS accept. 1: the handshake is complete and the
// connection reads and writes through TLS; 0: it needs more data (errno
// EAGAIN); -1: it failed and the connection is closed.
int WsTlsAcceptStep(WsConn* conn);

// The process-wide mark that OpenSSL has been initialised for TLS accepts.
bool WsTlsIsInitialised();
void WsTlsEnsureInitialised();
void WsTlsClearInitialised();
