// The WebSocket library context: the listening and accepted connections of
// one listener object, and the certificate entries used by its TLS accepts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct WsConn;

struct WsCertEntry {
    bool HasServerName = false;
    std::string ServerName;
    std::string CertFile;
    std::string KeyFile;
    bool HasChainFile = false;
    std::string ChainFile;
};

struct WsCtx {
    std::atomic<int> RefCount{1};
    int Backlog = 1024;
    uint32_t NextConnId = 1;
    WsConn** Conns = nullptr;      // connection table, grown by 10 slots at a time
    int ConnSlots = 0;
    int ConnCount = 0;
    int Version = 13;              // the only accepted "Sec-WebSocket-Version"
    std::vector<WsCertEntry> Certs;
    // Accepts run on the engine's loop thread, but connections may be closed
    // from the threads that send on them: the table is guarded.
    std::mutex TableLock;
};

// New context with reference count 1; null when allocation fails. Prepares the
// process's socket layer once (on Linux: writes to a closed peer must not
// raise SIGPIPE).
WsCtx* WsCtxNew();
void WsCtxRef(WsCtx* ctx);
// Drops one reference; at zero frees the certificate entries and the table.
void WsCtxUnref(WsCtx* ctx);

// 1 or 0 (see the library notes in WsLib.h).
int WsCtxSetCertificate(WsCtx* ctx, const char* serverName, const char* certFile,
                        const char* keyFile, const char* chainFile);
// The entry for `serverName` (null: the entry without server name, else the
// first entry); null when there is none.
const WsCertEntry* WsCtxFindCertificate(WsCtx* ctx, const char* serverName);

// Gives the connection the next identifier and puts it into the first empty
// slot; the context and the connection each gain a reference. 1 or 0.
int WsCtxRegisterConn(WsCtx* ctx, WsConn* conn);
// Empties the connection's slot and releases the table's reference.
void WsCtxUnregisterConn(WsCtx* ctx, WsConn* conn);
