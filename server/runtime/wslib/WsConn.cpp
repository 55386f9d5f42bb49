#include "wslib/WsConn.h"

#include "wslib/WsFrameWriter.h"

#include <cerrno>
#include <malloc.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

int WsPlainRecv(WsConn* conn, void* buf, int len)
{
    ssize_t n = ::recv(conn->Fd, buf, static_cast<size_t>(len), 0);
    return static_cast<int>(n);
}

int WsPlainSend(WsConn* conn, void* buf, int len)
{
    ssize_t n = ::send(conn->Fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
    return static_cast<int>(n);
}

void WsConnShutSocket(WsConn* conn)
{
    if (!WsConnIsOpen(conn))
        return;
    ::shutdown(conn->Fd, SHUT_RDWR);
    if (conn->ShutFd >= 0)
        ::close(conn->ShutFd);
    conn->ShutFd = conn->Fd;
    conn->Fd = -1;
}

void WsConnRef(WsConn* conn)
{
    if (conn)
        conn->RefCount.fetch_add(1);
}

void WsConnUnref(WsConn* conn)
{
    if (!conn)
        return;
    if (conn->RefCount.fetch_sub(1) != 1)
        return;
    WsConnShutSocket(conn);
    if (conn->ShutFd >= 0)
        ::close(conn->ShutFd);
    delete conn->Hs;
    WsMsgUnref(conn->OutMsg);
    WsMsgUnref(conn->Spare);
    if (conn->Ssl)
        SSL_free(conn->Ssl);
    if (conn->SslCtx)
        SSL_CTX_free(conn->SslCtx);
    if (conn->Opts && !conn->Opts->Reuse)
        WsConnOptsUnref(conn->Opts);
    WsCtx* ctx = conn->Ctx;
    delete conn;
    WsCtxUnref(ctx);
}

void WsConnClose(WsConn* conn)
{
    if (!conn)
        return;
    if (WsConnIsOpen(conn)) {
        if (conn->Role != WS_ROLE_LISTENER && conn->HandshakeDone)
            WsConnSendFrame(conn, conn->Role == WS_ROLE_CLIENT ? 1 : 0, WS_OP_CLOSE, 0, nullptr);
        if (conn->Ssl && conn->TlsOn && !conn->TlsAcceptPending) {
            SSL_shutdown(conn->Ssl);
            ERR_clear_error();
        }
        WsConnShutSocket(conn);
    }
    int before = conn->RefCount.load();
    WsCtx* ctx = conn->Ctx;
    if (before > 1) {
        WsCtxUnregisterConn(ctx, conn);
        WsConnUnref(conn);
    } else {
        WsCtxUnregisterConn(ctx, conn);
    }
}

int WsConnPendingBytes(const WsConn* conn)
{
    if (!conn)
        return 0;
    return static_cast<int>(conn->Pending.size()) - conn->PendingOffset;
}

size_t WsConnHeldBytes(const WsConn* conn)
{
    if (!conn)
        return 0;
    size_t n = conn->Pending.capacity() + conn->PartialLine.capacity() + conn->Frame.Control.capacity();
    // Payload blocks as the allocator sized them.
    if (conn->Spare && conn->Spare->Payload)
        n += malloc_usable_size(conn->Spare->Payload);
    if (conn->OutMsg && conn->OutMsg->Payload)
        n += malloc_usable_size(conn->OutMsg->Payload);
    return n;
}
