// TLS options that a TLS listener hands to every connection it accepts.
#pragma once

#include <atomic>
#include <string>

struct WsConnOpts {
    int Reuse = 0;                 // 0: each holder drops its reference after use
    std::atomic<int> RefCount{1};
    std::string CertFile;
    std::string KeyFile;
    std::string ChainFile;
    std::string CaFile;
    int NoVerifyPeer = 0;
    int AllowNoOrigin = 0;         // accept an upgrade request without "Origin"
};

// New options, reference count 1, every text empty; null on allocation failure.
WsConnOpts* WsConnOptsNew();
void WsConnOptsRef(WsConnOpts* opts);
// Drops one reference; frees the options with the last one.
void WsConnOptsUnref(WsConnOpts* opts);
