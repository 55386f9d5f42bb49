#pragma once
// Command line of the fan-out benchmark against the peer brokers.
#include <cstdint>
#include <string>

#include "BenchLoadOptions.h"

enum class EFanoutProto { Mqtt, Nats };

const char* FanoutProtoName(EFanoutProto p);

struct FanoutOptions : BenchLoadOptions {
    FanoutOptions()
    {
        Clients = 2000;  // one subscriber and publisher each
        Group = 10;      // clients i..i+M-1 share one topic
        Rate = 4000.0;
        Seconds = 5.0;
        SetupTimeout = 60.0;
    }

    EFanoutProto Proto = EFanoutProto::Nats;
    int PayloadBytes = 64;  // message payload (at least 24)
    // Our own broker's program (default: the packaged one); Port and Pid
    // name a broker that runs already on 127.0.0.1.
    std::string BrokerBin;
};

// 0, or -1 with err filled (err "help" for --help).
int ParseFanoutOptions(int argc, char** argv, FanoutOptions& o, std::string& err);
const char* FanoutUsage();
