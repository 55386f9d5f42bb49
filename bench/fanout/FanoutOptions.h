#pragma once
// Command line of the fan-out benchmark against the peer brokers.
#include <cstdint>
#include <string>

enum class EFanoutProto { Mqtt, Nats };

const char* FanoutProtoName(EFanoutProto p);

struct FanoutOptions {
    EFanoutProto Proto = EFanoutProto::Nats;
    int Clients = 2000;          // connections, one subscriber and publisher each
    int Group = 10;              // members per group (clients i..i+M-1 share one topic)
    double Rate = 4000.0;        // messages published per second, all clients together
    double Seconds = 5.0;        // measured part of the send phase
    double Warmup = 1.0;         // sending before the measurement starts
    int Threads = 4;             // client worker threads
    int ConnectWindow = 256;     // handshakes under way at once, all threads together
    int PayloadBytes = 64;       // message payload (at least 24)
    double SetupTimeout = 60.0;  // seconds allowed for connecting and subscribing

    // A broker that runs already on 127.0.0.1 (0: start our own).
    uint16_t Port = 0;
    int Pid = 0;
    std::string BrokerBin;  // our own broker's program (default: the packaged one)
};

// 0, or -1 with err filled (err "help" for --help).
int ParseFanoutOptions(int argc, char** argv, FanoutOptions& o, std::string& err);
const char* FanoutUsage();
