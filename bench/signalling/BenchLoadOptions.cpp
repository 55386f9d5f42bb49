#include "BenchLoadOptions.h"

EBenchArg BenchTakeLoadOption(const std::string& k, const std::string& v, BenchLoadOptions& o)
{
    long n = 0;
    double d = 0;
    bool ok = true;
    if (k == "--clients") {
        ok = BenchArgLong(v, 1, 100000, n);
        o.Clients = static_cast<int>(n);
    } else if (k == "--group") {
        ok = BenchArgLong(v, 1, 100000, n);
        o.Group = static_cast<int>(n);
    } else if (k == "--rate") {
        ok = BenchArgDouble(v, 0, 1e8, d);
        o.Rate = d;
    } else if (k == "--seconds") {
        ok = BenchArgDouble(v, 0.1, 3600, d);
        o.Seconds = d;
    } else if (k == "--warmup") {
        ok = BenchArgDouble(v, 0, 600, d);
        o.Warmup = d;
    } else if (k == "--threads") {
        ok = BenchArgLong(v, 1, 64, n);
        o.Threads = static_cast<int>(n);
    } else if (k == "--connect-window") {
        ok = BenchArgLong(v, 1, 100000, n);
        o.ConnectWindow = static_cast<int>(n);
    } else if (k == "--setup-timeout") {
        ok = BenchArgDouble(v, 1, 3600, d);
        o.SetupTimeout = d;
    } else if (k == "--port") {
        ok = BenchArgLong(v, 1, 65535, n);
        o.Port = static_cast<uint16_t>(n);
    } else if (k == "--pid") {
        ok = BenchArgLong(v, 1, 1L << 30, n);
        o.Pid = static_cast<int>(n);
    } else {
        return EBenchArg::Unknown;
    }
    return ok ? EBenchArg::Taken : EBenchArg::BadValue;
}

void BenchFinishLoadOptions(BenchLoadOptions& o)
{
    if (o.Threads > o.Clients)
        o.Threads = o.Clients;
}
