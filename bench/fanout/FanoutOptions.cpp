#include "FanoutOptions.h"

#include <cerrno>
#include <cstdlib>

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

namespace {

bool ToLong(const std::string& s, long lo, long hi, long& out)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool ToDouble(const std::string& s, double lo, double hi, double& out)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end == s.c_str() || *end != '\0' || !(v >= lo && v <= hi))
        return false;
    out = v;
    return true;
}

}  // namespace

int ParseFanoutOptions(int argc, char** argv, FanoutOptions& o, std::string& err)
{
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--help" || k == "-h") {
            err = "help";
            return -1;
        }
        if (i + 1 >= argc) {
            err = "missing value for " + k;
            return -1;
        }
        const std::string v = argv[++i];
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
            ok = ToLong(v, 1, 100000, n);
            o.Clients = static_cast<int>(n);
        } else if (k == "--group") {
            ok = ToLong(v, 1, 100000, n);
            o.Group = static_cast<int>(n);
        } else if (k == "--rate") {
            ok = ToDouble(v, 0, 1e7, d);
            o.Rate = d;
        } else if (k == "--seconds") {
            ok = ToDouble(v, 0.1, 3600, d);
            o.Seconds = d;
        } else if (k == "--warmup") {
            ok = ToDouble(v, 0, 60, d);
            o.Warmup = d;
        } else if (k == "--threads") {
            ok = ToLong(v, 1, 64, n);
            o.Threads = static_cast<int>(n);
        } else if (k == "--connect-window") {
            ok = ToLong(v, 1, 100000, n);
            o.ConnectWindow = static_cast<int>(n);
        } else if (k == "--payload-bytes") {
            ok = ToLong(v, 24, 65536, n);
            o.PayloadBytes = static_cast<int>(n);
        } else if (k == "--setup-timeout") {
            ok = ToDouble(v, 1, 3600, d);
            o.SetupTimeout = d;
        } else if (k == "--port") {
            ok = ToLong(v, 1, 65535, n);
            o.Port = static_cast<uint16_t>(n);
        } else if (k == "--pid") {
            ok = ToLong(v, 1, 1L << 30, n);
            o.Pid = static_cast<int>(n);
        } else if (k == "--broker-bin") {
            o.BrokerBin = v;
        } else {
            err = "unknown option " + k;
            return -1;
        }
        if (!ok) {
            err = "bad value for " + k + ": " + v;
            return -1;
        }
    }
    if (o.Threads > o.Clients)
        o.Threads = o.Clients;
    return 0;
}
