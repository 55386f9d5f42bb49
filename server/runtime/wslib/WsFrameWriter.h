// Writing WebSocket frames.
#pragma once

#include <cstdint>
#include <string>

struct WsConn;

enum WsOpcode : uint16_t {
    WS_OP_CONTINUATION = 0,
    WS_OP_TEXT = 1,
    WS_OP_BINARY = 2,
    WS_OP_CLOSE = 8,
    WS_OP_PING = 9,
    WS_OP_PONG = 10,
};

// Appends one frame (FIN set) to `out`: the header with the shortest length
// form (7-bit below 126, 16-bit up to 65535, else 64-bit) and the payload,
// masked with a fresh random key when `masked` is set. Gives the header
// length, or -1 for a negative length.
int WsFrameEncode(std::string& out, int masked, uint16_t opcode, int len, const void* data);

// Writes one frame. Bytes of earlier frames go out first; when they cannot all
// go out, the new frame is queued behind them and the result is -2. Bytes the
// socket does not take now stay queued in order (nothing is dropped) and are
// written by WsConnFlushPendingWrite. Result: payload bytes of this frame
// written (0 when only its header went out), -2 when none went out because the
// socket would block (errno EAGAIN), -1 on failure: a closed connection, a
// negative length, a queue that would grow past WS_MAX_PENDING_WRITE, or a
// write error (which closes the connection).
int WsConnSendFrame(WsConn* conn, int masked, uint16_t opcode, int len, const void* data);

// Writes queued bytes. Result: bytes still queued afterwards (0: everything
// went out), -2 when the socket would block before anything was written, -1
// on failure (a write error closes the connection).
int WsConnFlushPendingWrite(WsConn* conn);
