#pragma once
// Command line of the signalling load generator.
#include <cstdint>
#include <map>
#include <string>

enum class EBenchTransport { Tcp, Kcp, Ws };

const char* BenchTransportName(EBenchTransport t);

struct BenchOptions {
    EBenchTransport Transport = EBenchTransport::Tcp;
    int Clients = 1000;           // connections, one user each
    int Group = 100;              // members per group (clients i..i+M-1 share one)
    double Rate = 2000.0;         // group messages sent per second, all clients together
    double Seconds = 10.0;        // measured part of the send phase
    double Warmup = 1.0;          // sending before the measurement starts
    double Hold = 0.0;            // idle time with every connection up, before sending
    int Threads = 4;              // client worker threads
    int ConnectWindow = 256;      // handshakes under way at once, all threads together
    int ContentBytes = 16;        // message content size (at least 12)
    int KeepaliveMs = 5000;       // keepalive after this long without sending
    double SetupTimeout = 120.0;  // seconds allowed for connecting, logging in and joining
    // Users are "<Names>-u<i>", groups "<Names>-g<i>": a second generator
    // against the same server (a login probe) takes other names.
    std::string Names = "bench";

    // A server that runs already (loopback only); 0: start our own.
    std::string Host = "127.0.0.1";
    uint16_t Port = 0;
    int Pid = 0;  // its process id, for the peak RSS and CPU figures

    // Our own server: the program and extra configuration keys.
    std::string ServerBin;
    std::map<std::string, std::string> ServerKeys;
    bool KeepServerDir = false;
};

// 0, or -1 with err filled (err "help" for --help).
int ParseBenchOptions(int argc, char** argv, BenchOptions& opts, std::string& err);
const char* BenchUsage();
