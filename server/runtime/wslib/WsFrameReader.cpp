#include "wslib/WsFrameReader.h"

#include "wslib/WsConn.h"
#include "wslib/WsFrameWriter.h"
#include "wslib/WsHandshake.h"
#include "wslib/WsMsg.h"
#include "wslib/WsTls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Puts header bytes back in front of whatever the push-back buffer holds.
void PushBack(WsConn* conn, const unsigned char* bytes, int n)
{
    if (n <= 0)
        return;
    if (n + conn->PushBackLen > static_cast<int>(sizeof(conn->PushBack))) {
        WsConnShutSocket(conn);
        return;
    }
    std::memmove(conn->PushBack + n, conn->PushBack, static_cast<size_t>(conn->PushBackLen));
    std::memcpy(conn->PushBack, bytes, static_cast<size_t>(n));
    conn->PushBackLen += n;
}

// Sends a close frame carrying `status` (none when 0 and no bytes are given)
// and shuts the socket.
void CloseWith(WsConn* conn, const unsigned char* statusBytes, int statusLen)
{
    if (WsConnIsOpen(conn) && conn->HandshakeDone)
        WsConnSendFrame(conn, conn->Role == WS_ROLE_CLIENT ? 1 : 0, WS_OP_CLOSE, statusLen,
                        statusBytes);
    WsConnShutSocket(conn);
}

void CloseWithStatus(WsConn* conn, int status)
{
    unsigned char b[2] = {static_cast<unsigned char>((status >> 8) & 0xFF),
                          static_cast<unsigned char>(status & 0xFF)};
    CloseWith(conn, b, 2);
}

bool IsControl(uint16_t opcode)
{
    return opcode == WS_OP_CLOSE || opcode == WS_OP_PING || opcode == WS_OP_PONG;
}

bool IsPlainData(uint16_t opcode)
{
    return opcode == WS_OP_CONTINUATION || opcode == WS_OP_TEXT || opcode == WS_OP_BINARY;
}

// Reads a frame header into conn->Frame. 1 when it is whole; 0 when it is not
// (its bytes wait in the push-back buffer) or the connection has closed.
int ReadHeader(WsConn* conn)
{
    WsFrameState& f = conn->Frame;
    unsigned char h[14];
    int have = 0;
    int r = WsConnReadN(conn, h, 2);
    if (r < 0)
        return 0;
    if (r < 2) {
        if (WsConnIsOpen(conn))
            PushBack(conn, h, r);
        return 0;
    }
    have = 2;
    const int fin = (h[0] >> 7) & 1;
    const uint16_t opcode = h[0] & 0x0F;
    const int masked = (h[1] >> 7) & 1;
    const int len7 = h[1] & 0x7F;
    if (!masked && conn->Role == WS_ROLE_SERVER) {
        WsConnShutSocket(conn);
        return 0;
    }
    const int ext = (len7 == 126) ? 2 : (len7 == 127) ? 8 : 0;
    if (ext) {
        r = WsConnReadN(conn, h + have, ext);
        if (r < 0)
            return 0;
        if (r < ext) {
            if (WsConnIsOpen(conn))
                PushBack(conn, h, have + r);
            return 0;
        }
        have += ext;
    }
    long long length = len7;
    if (len7 == 126) {
        length = (static_cast<long long>(h[2]) << 8) | h[3];
    } else if (len7 == 127) {
        if (h[2] || h[3] || h[4] || h[5] || (h[6] & 0x80)) {
            WsConnShutSocket(conn);
            return 0;
        }
        length = (static_cast<long long>(h[6]) << 24) | (static_cast<long long>(h[7]) << 16) |
                 (static_cast<long long>(h[8]) << 8) | h[9];
    }
    if (length > WS_MAX_FRAME_PAYLOAD) {
        CloseWithStatus(conn, 1009);
        return 0;
    }
    unsigned char key[4] = {0, 0, 0, 0};
    if (masked) {
        r = WsConnReadN(conn, h + have, 4);
        if (r < 0)
            return 0;
        if (r < 4) {
            if (WsConnIsOpen(conn))
                PushBack(conn, h, have + r);
            return 0;
        }
        std::memcpy(key, h + have, 4);
    }
    f.Active = true;
    f.Fin = fin;
    f.Opcode = opcode;
    f.Masked = masked;
    std::memcpy(f.MaskKey, key, 4);
    f.Length = static_cast<int>(length);
    f.Remaining = f.Length;
    f.MaskOffset = 0;
    f.Control.clear();
    return 1;
}

void Unmask(const WsFrameState& f, unsigned char* data, int n)
{
    if (!f.Masked)
        return;
    for (int i = 0; i < n; ++i)
        data[i] ^= f.MaskKey[(f.MaskOffset + i) % 4];
}

// Collects the payload of a control frame; true once it is whole.
bool ReadControlPayload(WsConn* conn)
{
    WsFrameState& f = conn->Frame;
    while (f.Remaining > 0) {
        unsigned char buf[4096];
        int want = std::min(f.Remaining, static_cast<int>(sizeof(buf)));
        int r = WsConnReadN(conn, buf, want);
        if (r <= 0)
            return false;
        Unmask(f, buf, r);
        f.MaskOffset += r;
        f.Remaining -= r;
        f.Control.append(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
    }
    return true;
}

// Acts on a whole control frame; false when the connection is closed.
bool HandleControl(WsConn* conn)
{
    WsFrameState& f = conn->Frame;
    f.Active = false;
    const std::string payload = f.Control;
    f.Control.clear();
    if (f.Opcode == WS_OP_PONG)
        return true;
    if (f.Opcode == WS_OP_PING) {
        WsConnSendFrame(conn, conn->Role == WS_ROLE_CLIENT ? 1 : 0, WS_OP_PONG,
                        static_cast<int>(payload.size()), payload.data());
        return WsConnIsOpen(conn);
    }
    // close
    conn->CloseStatus = 1005;
    conn->CloseReason.clear();
    if (payload.size() >= 2) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(payload.data());
        conn->CloseStatus = (p[0] << 8) | p[1];
        conn->CloseReason = payload.substr(2);
        CloseWith(conn, p, 2);
    } else {
        CloseWith(conn, nullptr, 0);
    }
    return false;
}

} // namespace

int WsConnReadN(WsConn* conn, void* buf, int n)
{
    if (!conn || !buf || n <= 0)
        return n == 0 ? 0 : -1;
    unsigned char* out = static_cast<unsigned char*>(buf);
    int taken = 0;
    if (conn->PushBackLen > 0) {
        taken = std::min(n, conn->PushBackLen);
        std::memcpy(out, conn->PushBack, static_cast<size_t>(taken));
        conn->PushBackLen -= taken;
        std::memmove(conn->PushBack, conn->PushBack + taken, static_cast<size_t>(conn->PushBackLen));
        if (taken == n)
            return n;
    }
    for (;;) {
        if (!WsConnIsOpen(conn))
            return -1;
        errno = 0;
        int r = conn->Recv(conn, out + taken, n - taken);
        if (r > 0)
            return taken + r;
        if (r == 0) {
            WsConnShutSocket(conn);
            return taken;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            errno = EAGAIN;
            return taken;
        }
        WsConnShutSocket(conn);
        return -1;
    }
}

WsMsg* WsConnReadFrame(WsConn* conn)
{
    if (!WsConnIsOpen(conn) || conn->Role == WS_ROLE_LISTENER)
        return nullptr;
    if (conn->TlsAcceptPending) {
        if (WsTlsAcceptStep(conn) <= 0)
            return nullptr;
    }
    if (!conn->HandshakeDone) {
        WsConnCompleteHandshake(conn);
        if (!conn->HandshakeDone)
            return nullptr;
    }
    for (;;) {
        if (!WsConnIsOpen(conn))
            return nullptr;
        WsFrameState& f = conn->Frame;
        if (!f.Active && !ReadHeader(conn))
            return nullptr;

        if (IsControl(f.Opcode)) {
            if (!ReadControlPayload(conn))
                return nullptr;
            if (!HandleControl(conn))
                return nullptr;
            continue;
        }

        if (f.Length == 0) {
            f.Active = false;
            if (!IsPlainData(f.Opcode)) {
                WsConnShutSocket(conn);
                return nullptr;
            }
            conn->PrevNonFinal = !f.Fin;
            continue;
        }

        // The piece holds what one read can bring, not the whole announced
        // length: a peer that announces a large frame and then sends slowly
        // costs no more than the bytes it sent.
        const int want = std::min(f.Remaining, WS_MAX_READ_PIECE);
        WsMsg* piece = conn->Spare;
        conn->Spare = nullptr;
        if (!piece)
            piece = WsMsgNew(want);
        if (!piece) {
            WsConnShutSocket(conn);
            return nullptr;
        }
        int r = WsConnReadN(conn, piece->Payload, want);
        if (r <= 0) {
            if (r == 0 && WsConnIsOpen(conn))
                conn->Spare = piece;   // nothing arrived yet: keep it for the next call
            else
                WsMsgUnref(piece);
            return nullptr;
        }
        piece->Payload[r] = '\0';
        const bool firstPiece = f.Remaining == f.Length;
        Unmask(f, piece->Payload, r);
        piece->Masked = f.Masked;
        std::memcpy(piece->MaskKey, f.MaskKey, 4);
        piece->MaskOffset = f.MaskOffset;
        piece->PayloadSize = r;
        piece->Remaining = f.Remaining - r;
        if (firstPiece) {
            piece->Fin = f.Fin;
            piece->Opcode = f.Opcode;
        } else {
            piece->Fin = 1;
            piece->Opcode = WS_OP_CONTINUATION;
        }
        f.MaskOffset += r;
        f.Remaining -= r;
        if (f.Remaining > 0 || !firstPiece) {
            piece->Fragment = 1;
        } else {
            piece->Fragment = (f.Fin && !conn->PrevNonFinal) ? 0 : 1;
        }
        if (f.Remaining == 0) {
            f.Active = false;
            conn->PrevNonFinal = !f.Fin;
        }
        return piece;
    }
}

int WsConnGetMessage(WsConn* conn, unsigned char* buf, int size)
{
    if (!conn || !buf || size < 1)
        return -1;
    std::memset(buf, 0, static_cast<size_t>(size));
    if (conn->OutMsg) {
        WsMsg* m = conn->OutMsg;
        int n = std::min(size, conn->OutRemaining);
        std::memcpy(buf, m->Payload + conn->OutOffset, static_cast<size_t>(n));
        conn->OutOffset += n;
        conn->OutRemaining -= n;
        if (conn->OutRemaining <= 0) {
            conn->OutMsg = nullptr;
            conn->OutOffset = 0;
            conn->OutRemaining = 0;
            WsMsgUnref(m);
        }
        return n > 0 ? n : -1;
    }
    WsMsg* m = WsConnReadFrame(conn);
    if (!m) {
        if (WsConnIsOpen(conn))
            errno = EAGAIN;
        return -1;
    }
    int n = std::min(size, m->PayloadSize);
    std::memcpy(buf, m->Payload, static_cast<size_t>(n));
    if (m->PayloadSize > n) {
        conn->OutMsg = m;   // takes over the reader's reference
        conn->OutOffset = n;
        conn->OutRemaining = m->PayloadSize - n;
    } else {
        WsMsgUnref(m);
    }
    return n > 0 ? n : -1;
}
