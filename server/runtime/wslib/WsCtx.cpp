#include "wslib/WsCtx.h"

#include "wslib/WsConn.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::once_flag g_socketLayerOnce;

void PrepareSocketLayer()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

WsCtx* WsCtxNew()
{
    std::call_once(g_socketLayerOnce, PrepareSocketLayer);
    return new (std::nothrow) WsCtx;
}

void WsCtxRef(WsCtx* ctx)
{
    if (ctx)
        ctx->RefCount.fetch_add(1);
}

void WsCtxUnref(WsCtx* ctx)
{
    if (!ctx)
        return;
    if (ctx->RefCount.fetch_sub(1) == 1) {
        std::free(ctx->Conns);
        delete ctx;
    }
}

int WsCtxSetCertificate(WsCtx* ctx, const char* serverName, const char* certFile,
                        const char* keyFile, const char* chainFile)
{
    if (!ctx || !certFile || !keyFile)
        return 0;
    for (const WsCertEntry& e : ctx->Certs) {
        if (serverName && e.HasServerName && e.ServerName == serverName)
            return 1;
    }
    if (!serverName && !ctx->Certs.empty())
        return 1;
    WsCertEntry entry;
    entry.HasServerName = serverName != nullptr;
    if (serverName)
        entry.ServerName = serverName;
    entry.CertFile = certFile;
    entry.KeyFile = keyFile;
    entry.HasChainFile = chainFile != nullptr;
    if (chainFile)
        entry.ChainFile = chainFile;
    ctx->Certs.push_back(entry);
    return 1;
}

const WsCertEntry* WsCtxFindCertificate(WsCtx* ctx, const char* serverName)
{
    if (!ctx || ctx->Certs.empty())
        return nullptr;
    for (const WsCertEntry& e : ctx->Certs) {
        if (!serverName && !e.HasServerName)
            return &e;
        if (serverName && e.HasServerName && e.ServerName == serverName)
            return &e;
    }
    return serverName ? nullptr : &ctx->Certs.front();
}

int WsCtxRegisterConn(WsCtx* ctx, WsConn* conn)
{
    if (!ctx || !conn)
        return 0;
    std::lock_guard<std::mutex> lock(ctx->TableLock);
    int slot = -1;
    for (int i = 0; i < ctx->ConnSlots; ++i) {
        if (!ctx->Conns[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        int grown = ctx->ConnSlots + 10;
        void* p = std::realloc(ctx->Conns, sizeof(WsConn*) * static_cast<size_t>(grown));
        if (!p)
            return 0;
        ctx->Conns = static_cast<WsConn**>(p);
        std::memset(ctx->Conns + ctx->ConnSlots, 0, sizeof(WsConn*) * 10);
        slot = ctx->ConnSlots;
        ctx->ConnSlots = grown;
    }
    conn->Id = ctx->NextConnId++;
    ctx->Conns[slot] = conn;
    ctx->ConnCount++;
    ctx->RefCount.fetch_add(1);
    conn->RefCount.fetch_add(1);
    return 1;
}

void WsCtxUnregisterConn(WsCtx* ctx, WsConn* conn)
{
    if (!ctx || !conn)
        return;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(ctx->TableLock);
        for (int i = 0; i < ctx->ConnSlots; ++i) {
            if (ctx->Conns[i] && ctx->Conns[i]->Id == conn->Id) {
                ctx->Conns[i] = nullptr;
                ctx->ConnCount--;
                found = true;
                break;
            }
        }
    }
    if (found)
        WsConnUnref(conn);
}
