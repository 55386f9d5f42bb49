#include "wslib/WsFrameWriter.h"

#include "wslib/WsConn.h"

#include <cerrno>
#include <openssl/rand.h>

int WsFrameEncode(std::string& out, int masked, uint16_t opcode, int len, const void* data)
{
    if (len < 0)
        return -1;
    unsigned char head[14];
    int n = 0;
    head[n++] = static_cast<unsigned char>(0x80 | (opcode & 0x0F));
    const unsigned char maskBit = masked ? 0x80 : 0x00;
    if (len < 126) {
        head[n++] = static_cast<unsigned char>(maskBit | len);
    } else if (len <= 0xFFFF) {
        head[n++] = static_cast<unsigned char>(maskBit | 126);
        head[n++] = static_cast<unsigned char>((len >> 8) & 0xFF);
        head[n++] = static_cast<unsigned char>(len & 0xFF);
    } else {
        head[n++] = static_cast<unsigned char>(maskBit | 127);
        head[n++] = 0;
        head[n++] = 0;
        head[n++] = 0;
        head[n++] = 0;
        uint32_t v = static_cast<uint32_t>(len);
        head[n++] = static_cast<unsigned char>((v >> 24) & 0xFF);
        head[n++] = static_cast<unsigned char>((v >> 16) & 0xFF);
        head[n++] = static_cast<unsigned char>((v >> 8) & 0xFF);
        head[n++] = static_cast<unsigned char>(v & 0xFF);
    }
    unsigned char key[4] = {0, 0, 0, 0};
    if (masked) {
        if (RAND_bytes(key, 4) != 1)
            return -1;
        for (int i = 0; i < 4; ++i)
            head[n++] = key[i];
    }
    out.append(reinterpret_cast<const char*>(head), static_cast<size_t>(n));
    const unsigned char* src = static_cast<const unsigned char*>(data);
    if (len > 0 && src) {
        size_t at = out.size();
        out.append(reinterpret_cast<const char*>(src), static_cast<size_t>(len));
        if (masked) {
            for (int i = 0; i < len; ++i)
                out[at + static_cast<size_t>(i)] =
                    static_cast<char>(src[i] ^ key[i % 4]);
        }
    } else if (len > 0) {
        out.append(static_cast<size_t>(len), '\0');
    }
    return n;
}

namespace {

// Writes as much of the queue as the socket takes now. Gives the bytes
// written (>= 0), or -1 after a write error (the connection is then closed);
// errno is EAGAIN when the socket stopped taking bytes.
int WriteQueued(WsConn* conn)
{
    int written = 0;
    while (WsConnPendingBytes(conn) > 0) {
        if (!WsConnIsOpen(conn))
            return -1;
        errno = 0;
        int want = WsConnPendingBytes(conn);
        int n = conn->Send(conn, &conn->Pending[static_cast<size_t>(conn->PendingOffset)], want);
        if (n > 0) {
            conn->PendingOffset += n;
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        WsConnShutSocket(conn);
        return -1;
    }
    if (WsConnPendingBytes(conn) == 0) {
        // Drained: keep a small block for the next frames, give a large
        // one back (an idle connection holds no burst-sized queue).
        if (conn->Pending.capacity() > WS_KEEP_WRITE_CAPACITY)
            std::string().swap(conn->Pending);
        else
            conn->Pending.clear();
        conn->PendingOffset = 0;
    } else if (conn->PendingOffset > 65536 && conn->TlsRetryLen == 0) {
        conn->Pending.erase(0, static_cast<size_t>(conn->PendingOffset));
        conn->PendingOffset = 0;
    }
    return written;
}

} // namespace

int WsConnFlushPendingWrite(WsConn* conn)
{
    if (!conn)
        return -1;
    if (WsConnPendingBytes(conn) == 0)
        return 0;
    int n = WriteQueued(conn);
    if (n < 0)
        return -1;
    int left = WsConnPendingBytes(conn);
    if (n == 0 && left > 0) {
        errno = EAGAIN;
        return -2;
    }
    return left;
}

int WsConnSendFrame(WsConn* conn, int masked, uint16_t opcode, int len, const void* data)
{
    if (!WsConnIsOpen(conn) || len < 0 || conn->Role == WS_ROLE_LISTENER)
        return -1;
    if (WsConnPendingBytes(conn) > 0) {
        if (WsConnFlushPendingWrite(conn) == -1)
            return -1;
    }
    const int queuedBefore = WsConnPendingBytes(conn);
    if (static_cast<long long>(queuedBefore) + len + 14 > WS_MAX_PENDING_WRITE)
        return -1;
    if (queuedBefore == 0) {
        conn->Pending.clear();
        conn->PendingOffset = 0;
    }
    const int frameStart = static_cast<int>(conn->Pending.size());
    const int headLen = WsFrameEncode(conn->Pending, masked, opcode, len, data);
    if (headLen < 0)
        return -1;
    if (queuedBefore > 0) {
        errno = EAGAIN;
        return -2;
    }
    int n = WriteQueued(conn);
    if (n < 0)
        return -1;
    // Bytes of this frame that went out: everything before PendingOffset that
    // lies at or after frameStart (the queue was empty, so frameStart is 0).
    const int frameWritten = (WsConnPendingBytes(conn) == 0)
                                 ? headLen + len
                                 : conn->PendingOffset - frameStart;
    const int payloadWritten = frameWritten - headLen;
    if (payloadWritten > 0)
        return payloadWritten;
    if (frameWritten == 0) {
        errno = EAGAIN;
        return -2;
    }
    return 0;
}
