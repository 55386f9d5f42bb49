#include "BenchOptions.h"

#include <arpa/inet.h>

#include "BenchArgs.h"

const char* BenchTransportName(EBenchTransport t)
{
    switch (t) {
    case EBenchTransport::Tcp:
        return "tcp";
    case EBenchTransport::Kcp:
        return "kcp";
    case EBenchTransport::Ws:
        return "ws";
    }
    return "?";
}

const char* BenchUsage()
{
    return "usage: BenchSignalling [options]\n"
           "  --transport tcp|kcp|ws   protocol of every client (tcp)\n"
           "  --clients N              connections, one user each (1000)\n"
           "  --group M                members per group (100)\n"
           "  --rate R                 group messages per second, all clients together (2000)\n"
           "  --seconds T              measured send time (10)\n"
           "  --warmup W               sending before the measurement (1)\n"
           "  --hold H                 idle seconds with all connections up, before sending (0)\n"
           "  --stay S                 seconds every connection stays up, silent but for its keepalives,\n"
           "                           after sending; the server's RSS each second (0)\n"
           "  --lose-disconnect        kcp: end without the disconnect request, as peers that vanish\n"
           "  --threads K              client threads (4)\n"
           "  --connect-window C       handshakes under way at once (256)\n"
           "  --content-bytes B        message content size, >= 12 (16)\n"
           "  --keepalive-ms MS        keepalive after MS without sending (5000)\n"
           "  --setup-timeout S        seconds for connecting, login and join (120)\n"
           "  --names N                users N-u<i>, groups N-g<i> (bench)\n"
           "  --host A --port P        use a running server at A:P (loopback only)\n"
           "  --pid PID                that server's process id (peak RSS, CPU)\n"
           "  --server-bin PATH        the Signalling program to start\n"
           "  --set Key=Value          configuration key for the started server (repeatable)\n"
           "  --keep-server-dir        keep the started server's folder (configuration, log)\n";
}

namespace {

bool IsLoopback(const std::string& host)
{
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1)
        return (ntohl(a4.s_addr) >> 24) == 127;
    return false;
}

}  // namespace

int ParseBenchOptions(int argc, char** argv, BenchOptions& o, std::string& err)
{
    auto onFlag = [&](const std::string& k) {
        if (k == "--lose-disconnect")
            o.LoseDisconnect = true;
        else
            o.KeepServerDir = true;
    };
    auto onValue = [&](const std::string& k, const std::string& v, std::string& e) {
        long n = 0;
        double d = 0;
        bool ok = true;
        if (k == "--transport") {
            if (v == "tcp")
                o.Transport = EBenchTransport::Tcp;
            else if (v == "kcp")
                o.Transport = EBenchTransport::Kcp;
            else if (v == "ws")
                o.Transport = EBenchTransport::Ws;
            else
                ok = false;
        } else if (k == "--hold") {
            ok = BenchArgDouble(v, 0, 3600, d);
            o.Hold = d;
        } else if (k == "--stay") {
            ok = BenchArgDouble(v, 0, 3600, d);
            o.Stay = d;
        } else if (k == "--content-bytes") {
            ok = BenchArgLong(v, 12, 3000, n);
            o.ContentBytes = static_cast<int>(n);
        } else if (k == "--keepalive-ms") {
            ok = BenchArgLong(v, 100, 600000, n);
            o.KeepaliveMs = static_cast<int>(n);
        } else if (k == "--names") {
            ok = !v.empty() && v.size() <= 32 &&
                 v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                     std::string::npos;
            if (ok)
                o.Names = v;
        } else if (k == "--host") {
            if (!IsLoopback(v)) {
                e = "--host must be an IPv4 loopback address (127.x.x.x)";
                return EBenchArg::BadValue;
            }
            o.Host = v;
        } else if (k == "--server-bin") {
            o.ServerBin = v;
        } else if (k == "--set") {
            const size_t eq = v.find('=');
            ok = eq != std::string::npos && eq > 0 &&
                 v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") == eq &&
                 v.find_first_of("<>&", eq) == std::string::npos;
            if (ok)
                o.ServerKeys[v.substr(0, eq)] = v.substr(eq + 1);
        } else {
            return BenchTakeLoadOption(k, v, o);
        }
        return ok ? EBenchArg::Taken : EBenchArg::BadValue;
    };
    if (BenchWalkArgs(argc, argv, {"--keep-server-dir", "--lose-disconnect"}, "missing value after", onFlag, onValue,
                      err) < 0)
        return -1;
    BenchFinishLoadOptions(o);
    return 0;
}
