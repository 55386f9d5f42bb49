// The HTTP upgrade handshake of the WebSocket library (server side).
#pragma once

#include <string>

struct WsConn;

constexpr int WS_LINE_MAX = 8192;

// The "Sec-WebSocket-Accept" value for a "Sec-WebSocket-Key": base64 of the
// SHA-1 digest of the key followed by the RFC 6455 GUID (28 characters).
// Empty when the digest cannot be made.
std::string WsAcceptKey(const std::string& key);

// The protocol the 101 reply names for a requested "Sec-WebSocket-Protocol"
// list: its first entry when that is a non-empty token, else empty (the reply
// then names none).
std::string WsPickProtocol(const std::string& requested);

// Reads one handshake line (up to and including its line feed, at most 8191
// bytes, NUL-terminated) into a buffer of WS_LINE_MAX bytes. Result: its
// length; -2 when the socket would block (the bytes read so far are kept for
// the next call); 0 at the end of the stream with nothing read; -1 on error
// or when the request head grows past WS_MAX_REQUEST_HEAD.
int WsConnReadLine(WsConn* conn, char* buf);

// Reads and answers the upgrade request as far as data is available. A fault
// closes the connection without any HTTP answer; a complete, valid request is
// answered with 101 and sets the handshake-complete flag.
void WsConnCompleteHandshake(WsConn* conn);

// Writes the 101 reply; 1, or 0 when the request does not allow an upgrade or
// the reply cannot be written whole.
int WsConnSendHandshakeReply(WsConn* conn);
