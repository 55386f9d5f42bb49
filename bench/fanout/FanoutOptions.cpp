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
        double d = 0;
        bool ok = true;
        if (k == "--proto") {
            if (v == "mqtt")
                o.Proto = EFanoutProto::Mqtt;
            else if (v == "nats")
                o.Proto = EFanoutProto::Nats;
            else
                ok = false;
        } else if (k == "--clients") {
            ok = BenchArgLong(v, 1, 100000, n);
            o.Clients = static_cast<int>(n);
        } else if (k == "--group") {
            ok = BenchArgLong(v, 1, 100000, n);
            o.Group = static_cast<int>(n);
        } else if (k == "--rate") {
            ok = BenchArgDouble(v, 0, 1e7, d);
            o.Rate = d;
        } else if (k == "--seconds") {
            ok = BenchArgDouble(v, 0.1, 3600, d);
            o.Seconds = d;
        } else if (k == "--warmup") {
            ok = BenchArgDouble(v, 0, 60, d);
            o.Warmup = d;
        } else if (k == "--threads") {
            ok = BenchArgLong(v, 1, 64, n);
            o.Threads = static_cast<int>(n);
        } else if (k == "--connect-window") {
            ok = BenchArgLong(v, 1, 100000, n);
            o.ConnectWindow = static_cast<int>(n);
        } else if (k == "--payload-bytes") {
            ok = BenchArgLong(v, 24, 65536, n);
            o.PayloadBytes = static_cast<int>(n);
        } else if (k == "--setup-timeout") {
            ok = BenchArgDouble(v, 1, 3600, d);
            o.SetupTimeout = d;
        } else if (k == "--port") {
            ok = BenchArgLong(v, 1, 65535, n);
            o.Port = static_cast<uint16_t>(n);
        } else if (k == "--pid") {
            ok = BenchArgLong(v, 1, 1L << 30, n);
            o.Pid = static_cast<int>(n);
        } else if (k == "--broker-bin") {
            o.BrokerBin = v;
        } else {
            return EBenchArg::Unknown;
        }
        return ok ? EBenchArg::Taken : EBenchArg::BadValue;
    };
    if (BenchWalkArgs(argc, argv, {}, "missing value for", [](const std::string&) {}, onValue, err) < 0)
        return -1;
    if (o.Threads > o.Clients)
        o.Threads = o.Clients;
    return 0;
}
