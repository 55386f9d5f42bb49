// One WebSocket connection of the library: an accepted server-side
// connection or a listening socket.
#pragma once

#include "wslib/WsConnOpts.h"
#include "wslib/WsCtx.h"
#include "wslib/WsMsg.h"

#include <atomic>
#include <cstdint>
#include <string>

#include <openssl/ssl.h>

struct WsConn;

// Receive and send operations of a connection: plain socket calls, replaced by
// the TLS read and write once the TLS handshake is complete. Result: a byte
// count (0 is the end of the stream for a receive), or -1 with errno set
// (EAGAIN: would block, EINTR: interrupted, anything else: failure).
using WsIoFn = int (*)(WsConn* conn, void* buf, int len);

enum WsRole : int { WS_ROLE_CLIENT = 1, WS_ROLE_SERVER = 2, WS_ROLE_LISTENER = 3 };

// Largest payload of one received frame; a longer frame closes the connection
// with status 1009.
constexpr int WS_MAX_FRAME_PAYLOAD = 1024 * 1024;
// Largest upgrade request head (request line and header lines together).
constexpr int WS_MAX_REQUEST_HEAD = 16 * 1024;
// Largest number of bytes waiting to be written on one connection.
constexpr int WS_MAX_PENDING_WRITE = 4 * 1024 * 1024;
// Largest payload piece read in one go: a longer frame is handed out in
// pieces of at most this size, so a frame's announced length is never
// allocated up front.
constexpr int WS_MAX_READ_PIECE = 64 * 1024;
// Storage an emptied write queue may keep for the next frames; a larger one,
// left behind by a big frame or a burst, is given back.
constexpr size_t WS_KEEP_WRITE_CAPACITY = 2048;

// What the upgrade request said about the upgrade itself.
struct WsHandshake {
    bool Upgrade = false;
    bool Connection = false;
    bool HasKey = false;
    std::string Key;
    bool HasVersion = false;
    std::string Version;
    bool HasCookie = false;
    std::string Cookie;
};

// The frame whose header has been read and whose payload is still arriving.
struct WsFrameState {
    bool Active = false;
    int Fin = 0;
    uint16_t Opcode = 0;
    int Masked = 0;
    unsigned char MaskKey[4] = {0, 0, 0, 0};
    int Length = 0;        // payload length announced by the header
    int Remaining = 0;     // payload bytes still to come
    int MaskOffset = 0;    // payload bytes already unmasked
    std::string Control;   // payload of a control frame, kept until it is whole
};

struct WsConn {
    uint32_t Id = 0;
    WsCtx* Ctx = nullptr;
    int Fd = -1;                   // -1 once the connection is shut
    int ShutFd = -1;               // a shut socket, closed when the connection is freed
    int HandshakeDone = 0;
    WsIoFn Recv = nullptr;
    WsIoFn Send = nullptr;
    int Role = WS_ROLE_SERVER;
    std::string PeerHost;          // listener: the host it listens on
    std::string PeerPort;          // listener: the port it listens on
    bool PeerIPv6 = false;

    // from the upgrade request
    bool HasHost = false;
    std::string Host;
    bool HasOrigin = false;
    std::string Origin;
    bool HasUrl = false;
    std::string Url;
    bool HasProtocol = false;
    std::string Protocol;          // the request's value as received
    std::string ReplyProtocol;     // the one protocol named in the 101 reply

    int CloseStatus = 0;
    std::string CloseReason;

    WsHandshake* Hs = nullptr;
    bool HasPartialLine = false;
    std::string PartialLine;
    int HeadBytes = 0;             // bytes of the request head read so far

    std::atomic<int> RefCount{1};

    // the message being handed out in pieces
    WsMsg* OutMsg = nullptr;
    int OutRemaining = 0;
    int OutOffset = 0;

    int TlsOn = 0;
    int TlsAcceptPending = 0;
    SSL_CTX* SslCtx = nullptr;
    SSL* Ssl = nullptr;
    int TlsRetryLen = 0;           // length of an SSL_write that must be repeated

    // listener only: its certificate files
    bool HasCertFiles = false;
    std::string CertFile;
    std::string KeyFile;
    bool HasChainFile = false;
    std::string ChainFile;

    // frame header bytes taken from the socket that must be read again
    unsigned char PushBack[100] = {0};
    int PushBackLen = 0;

    WsFrameState Frame;            // the frame being read
    WsMsg* Spare = nullptr;        // a payload piece that received nothing, reused
    int PrevNonFinal = 0;          // the previous data frame was a non-final fragment

    // bytes of encoded frames not yet written (one or more frames in order)
    std::string Pending;
    int PendingOffset = 0;

    WsConnOpts* Opts = nullptr;
    WsConn* Listener = nullptr;    // accepted connection: the listener it came from
    bool AllowNoOrigin = false;    // copied from the listener's options at accept
};

// Plain socket receive and send operations.
int WsPlainRecv(WsConn* conn, void* buf, int len);
int WsPlainSend(WsConn* conn, void* buf, int len);

inline bool WsConnIsOpen(const WsConn* conn)
{
    return conn && conn->Fd != -1;
}

// Shuts the socket in both directions and marks the connection closed; the
// connection stays allocated. The descriptor itself is released with the
// connection, so that its number cannot be handed to a new connection while
// an event loop still watches it. Nothing when it is already closed.
void WsConnShutSocket(WsConn* conn);

void WsConnRef(WsConn* conn);
// Drops one reference; with the last one frees everything the connection holds
// and drops its context reference.
void WsConnUnref(WsConn* conn);

// Sends a close frame (server side: unmasked, no payload; a listener sends
// none), shuts the socket, takes the connection out of its context and
// releases it.
void WsConnClose(WsConn* conn);

// Bytes of earlier frames that are still waiting to be written.
int WsConnPendingBytes(const WsConn* conn);

// Heap bytes the connection's buffers hold now (write queue, payload pieces
// held back, partial handshake line, control payload): what a connection
// costs beyond its fixed fields.
size_t WsConnHeldBytes(const WsConn* conn);
