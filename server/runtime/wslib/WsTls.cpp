#include "wslib/WsTls.h"

#include "wslib/WsConn.h"
#include "wslib/WsSocket.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

std::atomic<bool> g_tlsInitialised{false};
std::mutex g_tlsInitLock;

// Maps the outcome of SSL_read or SSL_write onto the WsIoFn convention.
int MapTlsResult(WsConn* conn, int ret)
{
    int err = SSL_get_error(conn->Ssl, ret);
    switch (err) {
    case SSL_ERROR_NONE:
    case SSL_ERROR_ZERO_RETURN:
        return ret > 0 ? ret : 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_WANT_X509_LOOKUP:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_SYSCALL:
        if (ret < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                errno = EAGAIN;
                return -1;
            }
            ERR_clear_error();
            if (errno == 0)
                errno = EIO;
            return -1;
        }
        ERR_clear_error();
        return ret;
    case SSL_ERROR_SSL:
        ERR_clear_error();
        errno = EIO;
        return -1;
    default:
        errno = EIO;
        return -1;
    }
}

} // namespace

int WsTlsRecv(WsConn* conn, void* buf, int len)
{
    if (!conn->Ssl) {
        errno = EIO;
        return -1;
    }
    ERR_clear_error();
    int ret = SSL_read(conn->Ssl, buf, len);
    return MapTlsResult(conn, ret);
}

int WsTlsSend(WsConn* conn, void* buf, int len)
{
    if (!conn->Ssl) {
        errno = EIO;
        return -1;
    }
    // A write that would block must be repeated with the same length; the
    // queue only grows at its end, so the bytes at the front are unchanged.
    if (conn->TlsRetryLen > 0 && conn->TlsRetryLen <= len)
        len = conn->TlsRetryLen;
    ERR_clear_error();
    int ret = SSL_write(conn->Ssl, buf, len);
    int r = MapTlsResult(conn, ret);
    if (r < 0 && errno == EAGAIN)
        conn->TlsRetryLen = len;
    else
        conn->TlsRetryLen = 0;
    return r;
}

bool WsTlsIsInitialised()
{
    return g_tlsInitialised.load();
}

void WsTlsEnsureInitialised()
{
    std::lock_guard<std::mutex> lock(g_tlsInitLock);
    if (!g_tlsInitialised.load()) {
        OPENSSL_init_ssl(0, nullptr);
        g_tlsInitialised.store(true);
    }
}

void WsTlsClearInitialised()
{
    g_tlsInitialised.store(false);
}

int WsTlsSetup(WsConn* conn, const char* certFile, const char* keyFile,
               const char* chainFile, const char* caFile, bool verifyPeer)
{
    WsTlsEnsureInitialised();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        goto fail;
    conn->SslCtx = ctx;
    if (caFile && SSL_CTX_load_verify_locations(ctx, caFile, nullptr) != 1)
        goto fail;
    if (SSL_CTX_set_default_verify_paths(ctx) != 1)
        goto fail;
    if (chainFile && SSL_CTX_use_certificate_chain_file(ctx, chainFile) != 1)
        goto fail;
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile) != 1)
        goto fail;
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile, SSL_FILETYPE_PEM) != 1)
        goto fail;
    if (SSL_CTX_check_private_key(ctx) != 1)
        goto fail;
    if (verifyPeer) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        SSL_CTX_set_verify_depth(ctx, 5);
    }
    // Frames queue up in one growing buffer: a repeated write may come from
    // a moved buffer.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    conn->Ssl = SSL_new(ctx);
    if (!conn->Ssl)
        goto fail;
    if (SSL_set_fd(conn->Ssl, conn->Fd) != 1)
        goto fail;
    conn->TlsAcceptPending = 1;
    return 0;
fail:
    ERR_clear_error();
    return -1;
}

int WsTlsAcceptStep(WsConn* conn)
{
    if (!conn->TlsAcceptPending)
        return 1;
    if (!WsConnIsOpen(conn) || !conn->Ssl)
        return -1;
    ERR_clear_error();
    int ret = SSL_accept(conn->Ssl);
    if (ret == 1) {
        conn->TlsAcceptPending = 0;
        WsSocketSetNonBlocking(conn->Fd);
        conn->Recv = WsTlsRecv;
        conn->Send = WsTlsSend;
        conn->TlsOn = 1;
        errno = EAGAIN;
        return 1;
    }
    int err = SSL_get_error(conn->Ssl, ret);
    if (ret < 0 && (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)) {
        errno = EAGAIN;
        return 0;
    }
    ERR_clear_error();
    WsConnShutSocket(conn);
    return -1;
}
