#pragma once
// Command line of the signalling load generator.
#include <cstdint>
#include <map>
#include <string>

#include "BenchLoadOptions.h"

enum class EBenchTransport { Tcp, Kcp, Ws };

const char* BenchTransportName(EBenchTransport t);

struct BenchOptions : BenchLoadOptions {
    // The defaults of BenchLoadOptions: 1000 connections in groups of 100,
    // 2000 messages/s for 10 s.
    EBenchTransport Transport = EBenchTransport::Tcp;
    double Hold = 0.0;            // idle time with every connection up, before sending
    // Time every connection stays up after the send phase, sending nothing
    // but its keepalives, with the server's RSS read every second.
    double Stay = 0.0;
    // At the end, KCP sessions go without their disconnect request, as
    // peers that vanished: the server finds out by its inactivity time-out.
    bool LoseDisconnect = false;
    int ContentBytes = 16;        // message content size (at least 12)
    int KeepaliveMs = 5000;       // keepalive after this long without sending
    // Users are "<Names>-u<i>", groups "<Names>-g<i>": a second generator
    // against the same server (a login probe) takes other names.
    std::string Names = "bench";

    // A server that runs already: Host (loopback only), Port and Pid.
    std::string Host = "127.0.0.1";

    // Our own server: the program and extra configuration keys.
    std::string ServerBin;
    std::map<std::string, std::string> ServerKeys;
    bool KeepServerDir = false;
};

// 0, or -1 with err filled (err "help" for --help).
int ParseBenchOptions(int argc, char** argv, BenchOptions& opts, std::string& err);
const char* BenchUsage();
