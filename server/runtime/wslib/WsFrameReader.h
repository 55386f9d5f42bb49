// Reading WebSocket frames.
#pragma once

struct WsConn;
struct WsMsg;

// Reads n bytes: bytes pushed back earlier come first, the rest with one
// receive call. Result: bytes read (fewer than n when the socket had no more
// for now), or -1 after a read error. A read error or the end of the stream
// closes the connection.
int WsConnReadN(WsConn* conn, void* buf, int n);

// Finishes a pending TLS accept and the upgrade handshake, then reads on until
// it has a piece of data-frame payload to give, the socket has nothing more
// for now, or the connection closes. Pings are answered with pongs, pongs are
// dropped, a close frame is answered with a close frame and closes the
// connection, empty data frames carry nothing. The caller owns the returned
// message (WsMsgUnref); null when there is none.
WsMsg* WsConnReadFrame(WsConn* conn);

// Copies message payload bytes into the buffer (zero-filled first); a message
// longer than the buffer is handed out over several calls. Result: bytes
// copied, or -1 (errno EAGAIN when the connection is still open and simply
// has nothing more now).
int WsConnGetMessage(WsConn* conn, unsigned char* buf, int size);
