// Both load generators' command lines: values taken whole and in range,
// and the errors each one prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BenchOptions.h"
#include "FanoutOptions.h"

namespace {

template <class Opts, class Parse>
int ParseArgs(Parse parse, std::vector<std::string> args, Opts& o, std::string& err)
{
    std::vector<char*> argv;
    static char prog[] = "bench";
    argv.push_back(prog);
    for (std::string& a : args)
        argv.push_back(&a[0]);
    return parse(static_cast<int>(argv.size()), argv.data(), o, err);
}

TEST(BenchArgs, SignallingGeneratorOptions)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;  // empty: accepted
    };
    const Case cases[] = {
        {{"--transport", "kcp", "--clients", "10", "--threads", "64", "--rate", "1.5e3", "--keep-server-dir",
          "--set", "KcpMaxConns=4096", "--host", "127.0.0.2", "--names", "probe_1", "--stay", "12.5", "--lose-disconnect"},
         ""},
        {{"--stay", "-1"}, "bad value for --stay: -1"},
        {{"--stay"}, "missing value after --stay"},
        {{"--names", "a-b"}, "bad value for --names: a-b"},
        {{"--names", ""}, "bad value for --names: "},
        {{"--help"}, "help"},
        {{"--clients"}, "missing value after --clients"},
        {{"--clients", "0"}, "bad value for --clients: 0"},
        {{"--clients", "12x"}, "bad value for --clients: 12x"},
        {{"--transport", "udp"}, "bad value for --transport: udp"},
        {{"--host", "10.0.0.1"}, "--host must be an IPv4 loopback address (127.x.x.x)"},
        {{"--set", "a=<b>"}, "bad value for --set: a=<b>"},
        {{"--wat", "1"}, "unknown option --wat"},
    };
    for (const Case& c : cases) {
        BenchOptions o;
        std::string err;
        const int r = ParseArgs(ParseBenchOptions, c.args, o, err);
        EXPECT_EQ(c.err.empty() ? 0 : -1, r) << c.args[0];
        EXPECT_EQ(c.err, err) << c.args[0];
        if (c.err.empty()) {
            EXPECT_EQ(EBenchTransport::Kcp, o.Transport);
            EXPECT_EQ(10, o.Clients);
            EXPECT_EQ(10, o.Threads);  // never more threads than clients
            EXPECT_DOUBLE_EQ(1500.0, o.Rate);
            EXPECT_TRUE(o.KeepServerDir);
            EXPECT_EQ("4096", o.ServerKeys["KcpMaxConns"]);
            EXPECT_EQ("127.0.0.2", o.Host);
            EXPECT_EQ("probe_1", o.Names);
            EXPECT_DOUBLE_EQ(12.5, o.Stay);
            EXPECT_TRUE(o.LoseDisconnect);
        }
    }
}

TEST(BenchArgs, BrokerGeneratorOptions)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--proto", "mqtt", "--clients", "2000", "--threads", "8", "--payload-bytes", "64", "--port", "4222"}, ""},
        {{"-h"}, "help"},
        {{"--rate"}, "missing value for --rate"},
        {{"--payload-bytes", "23"}, "bad value for --payload-bytes: 23"},
        {{"--keep-server-dir"}, "missing value for --keep-server-dir"},
        {{"--proto", "amqp"}, "bad value for --proto: amqp"},
        {{"--set", "A=1"}, "unknown option --set"},
    };
    for (const Case& c : cases) {
        FanoutOptions o;
        std::string err;
        const int r = ParseArgs(ParseFanoutOptions, c.args, o, err);
        EXPECT_EQ(c.err.empty() ? 0 : -1, r) << c.args[0];
        EXPECT_EQ(c.err, err) << c.args[0];
        if (c.err.empty()) {
            EXPECT_EQ(EFanoutProto::Mqtt, o.Proto);
            EXPECT_EQ(8, o.Threads);
            EXPECT_EQ(64, o.PayloadBytes);
            EXPECT_EQ(4222, o.Port);
        }
    }
}

}  // namespace
