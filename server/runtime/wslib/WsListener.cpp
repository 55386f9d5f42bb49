#include "wslib/WsListener.h"

#include "wslib/WsConn.h"
#include "wslib/WsSocket.h"
#include "wslib/WsTls.h"

#include <cstdio>
#include <new>
#include <unistd.h>

namespace {

bool Readable(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

void DropOpts(WsConn* conn)
{
    if (conn->Opts && !conn->Opts->Reuse) {
        WsConnOptsUnref(conn->Opts);
        conn->Opts = nullptr;
    }
}

} // namespace

WsConn* WsListenerNew(WsCtx* ctx, int family, WsConnOpts* opts, const char* host,
                      const char* port)
{
    WsConn* conn = WsListenerBind(ctx, family, opts, host, port);
    if (conn && WsListenerListen(conn) == 0)
        return conn;
    if (conn) {
        conn->Opts = nullptr;   // the caller keeps its options
        WsConnClose(conn);
    }
    return nullptr;
}

int WsListenerListen(WsConn* listener)
{
    if (!listener || listener->Role != WS_ROLE_LISTENER || listener->Fd < 0 || !listener->Ctx)
        return -1;
    return WsSocketStartListening(listener->Ctx, listener->Fd);
}

WsConn* WsListenerBind(WsCtx* ctx, int family, WsConnOpts* opts, const char* host,
                       const char* port)
{
    if (!ctx || !host)
        return nullptr;
    int fd = WsSocketBind(ctx, family, host, port);
    if (fd < 0)
        return nullptr;
    WsConn* conn = new (std::nothrow) WsConn;
    if (!conn) {
        ::close(fd);
        return nullptr;
    }
    conn->Role = WS_ROLE_LISTENER;
    conn->Fd = fd;
    conn->PeerHost = host;
    conn->PeerPort = port;
    conn->PeerIPv6 = family == WS_FAMILY_IPV6;
    conn->Recv = WsPlainRecv;
    conn->Send = WsPlainSend;
    conn->Opts = opts;
    conn->Ctx = ctx;   // the registration gives it its context reference
    if (!WsCtxRegisterConn(ctx, conn)) {
        conn->Opts = nullptr;   // the caller keeps its options
        conn->Ctx = nullptr;
        WsConnUnref(conn);
        return nullptr;
    }
    return conn;
}

int WsListenerSetCertificate(WsConn* listener, const char* certFile, const char* keyFile,
                             const char* chainFile)
{
    if (!listener || !certFile || !keyFile)
        return 0;
    if (!Readable(certFile) || !Readable(keyFile) || (chainFile && !Readable(chainFile)))
        return 0;
    listener->HasCertFiles = true;
    listener->CertFile = certFile;
    listener->KeyFile = keyFile;
    listener->HasChainFile = chainFile != nullptr;
    listener->ChainFile = chainFile ? chainFile : "";
    return 1;
}

WsConn* WsListenerAccept(WsCtx* ctx, WsConn* listener, int fd)
{
    if (!ctx || !listener || fd <= 0)
        return nullptr;
    WsConn* conn = new (std::nothrow) WsConn;
    if (!conn) {
        ::close(fd);
        return nullptr;
    }
    conn->Role = WS_ROLE_SERVER;
    conn->Fd = fd;
    conn->Recv = WsPlainRecv;
    conn->Send = WsPlainSend;
    conn->Ctx = ctx;   // the registration gives it its context reference
    WsSocketPeer(fd, conn->PeerHost, conn->PeerPort, conn->PeerIPv6);
    if (!WsCtxRegisterConn(ctx, conn)) {
        conn->Ctx = nullptr;
        WsConnUnref(conn);
        return nullptr;
    }
    WsConnUnref(conn);   // the table holds the only reference now

    conn->Listener = listener;
    if (listener->Opts) {
        if (listener->Opts->RefCount.load() <= 0) {
            WsConnClose(conn);
            return nullptr;
        }
        conn->Opts = listener->Opts;
        WsConnOptsRef(conn->Opts);
        conn->AllowNoOrigin = conn->Opts->AllowNoOrigin != 0;
    }
    return WsConnAcceptComplete(conn) ? conn : nullptr;
}

int WsConnAcceptComplete(WsConn* conn)
{
    if (!conn)
        return 0;
    WsSocketSetNonBlocking(conn->Fd);
    WsConn* listener = conn->Listener;
    if (!listener || !listener->TlsOn) {
        DropOpts(conn);
        return 1;
    }
    conn->TlsOn = 1;

    const char* cert = nullptr;
    const char* key = nullptr;
    const char* chain = nullptr;
    const WsConnOpts* opts = conn->Opts;
    if (opts && !opts->CertFile.empty() && !opts->KeyFile.empty()) {
        cert = opts->CertFile.c_str();
        key = opts->KeyFile.c_str();
    } else if (listener->HasCertFiles && !listener->CertFile.empty() &&
               !listener->KeyFile.empty()) {
        cert = listener->CertFile.c_str();
        key = listener->KeyFile.c_str();
    }
    const WsCertEntry* entry = WsCtxFindCertificate(conn->Ctx, nullptr);
    if (!cert && entry) {
        cert = entry->CertFile.c_str();
        key = entry->KeyFile.c_str();
    }
    bool ok = cert && key;
    if (ok) {
        if (listener->HasChainFile && !listener->ChainFile.empty())
            chain = listener->ChainFile.c_str();
        else if (opts && !opts->ChainFile.empty())
            chain = opts->ChainFile.c_str();
        else if (entry && entry->HasChainFile && !entry->ChainFile.empty())
            chain = entry->ChainFile.c_str();
        const char* ca = (opts && !opts->CaFile.empty()) ? opts->CaFile.c_str() : nullptr;
        bool verify = opts && !opts->NoVerifyPeer;
        ok = WsTlsSetup(conn, cert, key, chain, ca, verify) == 0;
    }
    if (!ok) {
        WsConnShutSocket(conn);
        DropOpts(conn);
        WsCtxUnregisterConn(conn->Ctx, conn);
        return 0;
    }
    DropOpts(conn);
    return 1;
}
