#include "FanoutOptions.h"

#include "BenchArgs.h"

const char* FanoutProtoName(EFanoutProto p)
{
    return p == EFanoutProto::Mqtt ? "mqtt" : "nats";
}

const char* FanoutUsage()
{
    return "usage: BenchFanout [options]\n"
           "  --proto mqtt|nats        broker protocol: mosquitto (MQTT 3.1.1) or nats-server (nats)\n"
           "  --clients N              connections (2000)\n"
           "  --group M                members per group (10)\n"
           "  --rate R                 messages published per second, all clients together (4000)\n"
           "  --seconds T              measured send time (5)\n"
           "  --warmup W               sending before the measurement (1)\n"
           "  --threads K              client threads (4)\n"
           "  --connect-window C       handshakes under way at once (256)\n"
           "  --payload-bytes B        payload size, >= 24 (64)\n"
           "  --setup-timeout S        seconds for connecting and subscribing (60)\n"
           "  --port P [--pid PID]     use a broker running on 127.0.0.1:P\n"
           "  --broker-bin PATH        the broker program to start\n";
}

int ParseFanoutOptions(int argc, char** argv, FanoutOptions& o, std::string& err)
{
    auto onValue = [&](const std::string& k, const std::string& v, std::string&) {
        long n = 0;
        bool ok = true;
        if (k == "--proto") {
            if (v == "mqtt")
                o.Proto = EFanoutProto::Mqtt;
            else if (v == "nats")
                o.Proto = EFanoutProto::Nats;
            else
                ok = false;
        } else if (k == "--payload-bytes") {
            ok = BenchArgLong(v, 24, 65536, n);
            o.PayloadBytes = static_cast<int>(n);
        } else if (k == "--broker-bin") {
            o.BrokerBin = v;
        } else {
            return BenchTakeLoadOption(k, v, o);
        }
        return ok ? EBenchArg::Taken : EBenchArg::BadValue;
    };
    if (BenchWalkArgs(argc, argv, {}, "missing value for", [](const std::string&) {}, onValue, err) < 0)
        return -1;
    BenchFinishLoadOptions(o);
    return 0;
}
