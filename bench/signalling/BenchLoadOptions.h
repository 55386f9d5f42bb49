#pragma once
// The options every load generator of bench/ reads alike: connections in
// groups, the send rate and its window, client threads and the connect
// window, the set-up time limit, and a server or broker that runs already.
// Each generator's own options extend them and give their defaults.
#include <cstdint>
#include <string>

#include "BenchArgs.h"

struct BenchLoadOptions {
    int Clients = 1000;          // connections, one member of one group each
    int Group = 100;             // members per group (clients i..i+M-1 share one)
    double Rate = 2000.0;        // messages sent per second, all clients together
    double Seconds = 10.0;       // measured part of the send phase
    double Warmup = 1.0;         // sending before the measurement starts
    int Threads = 4;             // client worker threads
    int ConnectWindow = 256;     // handshakes under way at once, all threads together
    double SetupTimeout = 120.0; // seconds allowed for the set-up of every client

    // One that runs already on loopback (0: start our own), and its process
    // id for the peak RSS and CPU figures.
    uint16_t Port = 0;
    int Pid = 0;
};

// Takes key when it is one of those options; Unknown for any other.
EBenchArg BenchTakeLoadOption(const std::string& key, const std::string& value, BenchLoadOptions& o);
// After the walk: never more threads than clients.
void BenchFinishLoadOptions(BenchLoadOptions& o);
