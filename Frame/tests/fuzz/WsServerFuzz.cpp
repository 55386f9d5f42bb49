// libFuzzer target over the server side of the WebSocket library: the input
// is what a peer sends on an accepted connection (the upgrade request and
// then frames), read by the handshake and the frame reader until the stream
// ends.
//
// Checked besides "no crash, no leak, no hang":
//  - payload handed out never exceeds the bytes the peer sent;
//  - a message piece never exceeds the caller's buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "wslib/WsLib.h"

namespace {

struct Setup {
    WsCtx* ctx = nullptr;
    WsConnOpts* opts = nullptr;
    WsConn* listener = nullptr;
    Setup()
    {
        ctx = WsCtxNew();
        opts = WsConnOptsNew();
        if (opts)
            opts->AllowNoOrigin = 1;
        listener = WsListenerNew(ctx, WS_FAMILY_IPV4, opts, "127.0.0.1", "0");
        if (!listener)
            std::abort();
    }
};

Setup& Shared()
{
    static Setup s;
    return s;
}

// Reads what the server wrote back, so that its writes never block.
void DrainPeer(int fd)
{
    char buf[65536];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = Shared();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    int big = 1 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t off = 0;
    while (off < size) {
        const ssize_t w = ::send(fds[0], data + off, size - off, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w <= 0)
            break;
        off += static_cast<size_t>(w);
    }
    ::shutdown(fds[0], SHUT_WR);

    WsConn* conn = WsListenerAccept(s.ctx, s.listener, fds[1]);
    if (conn) {
        std::vector<unsigned char> piece(1000);
        uint64_t out = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            const int n = WsConnGetMessage(conn, piece.data(), static_cast<int>(piece.size()));
            DrainPeer(fds[0]);
            if (n > static_cast<int>(piece.size()))
                std::abort();
            if (n > 0) {
                out += static_cast<uint64_t>(n);
                if (out > size)
                    std::abort();
                continue;
            }
            // The whole input is in the socket and its end follows it: a
            // stream that gives nothing more is done.
            break;
        }
        WsConnClose(conn);
    } else {
        ::close(fds[1]);
    }
    ::close(fds[0]);
    return 0;
}
