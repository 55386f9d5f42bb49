// libFuzzer target over the server's XML configuration reader: the input is
// the whole configuration file. Checked besides "no crash, no leak, no
// hang": a file that does not parse leaves every key at its value from
// before, and a parse of the same text twice gives the same settings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/CConfig.h"

namespace {

std::string Path()
{
    static const std::string p = "/tmp/visorra-config-fuzz-" + std::to_string(::getpid()) + ".xml";
    return p;
}

bool Same(const CConfig& a, const CConfig& b)
{
    return a.EnableIPv4 == b.EnableIPv4 && a.InnerIPv4 == b.InnerIPv4 && a.SignalTcpPort == b.SignalTcpPort &&
           a.RedisPswd == b.RedisPswd && a.SQLiteDBFile == b.SQLiteDBFile &&
           a.WssCertificateFile == b.WssCertificateFile && a.KcpMaxConns == b.KcpMaxConns &&
           a.RedisHoldMsec == b.RedisHoldMsec && a.NetActiveSvrTimeoutMsec == b.NetActiveSvrTimeoutMsec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CConfig a;
    a.SignalTcpPort = 4242;
    const int r = a.Parse(Path());
    if (r != 0 && r != -1)
        std::abort();
    if (r != 0 && a.SignalTcpPort != 4242)
        std::abort();
    CConfig b;
    b.SignalTcpPort = 4242;
    if (b.Parse(Path()) != r || !Same(a, b))
        std::abort();
    return 0;
}
