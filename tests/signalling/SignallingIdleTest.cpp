// The real server with nothing to do: none of its threads wakes up on its
// own (no polling, no timer armed for nothing), with and without the store,
// before any client came and after clients over every transport have been
// served and have gone.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"

using namespace sigtest;
using namespace std::chrono_literals;

namespace {

// Voluntary context switches of every thread of pid: a thread that sleeps
// and wakes adds one per wake-up. (Being preempted on a busy machine is not
// a wake-up, so the involuntary ones are left out.)
std::map<std::string, long> Switches(pid_t pid)
{
    std::map<std::string, long> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        const std::string tid = e->d_name;
        if (tid == "." || tid == "..")
            continue;
        std::ifstream f(dir + "/" + tid + "/status");
        std::string line;
        long n = 0;
        while (std::getline(f, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                n += std::stol(line.substr(line.find(':') + 1));
        }
        out[tid] = n;
    }
    closedir(d);
    return out;
}

// Over the window, no thread of pid wakes more than maxPerSecond times a
// second on its own.
void ExpectQuiet(pid_t pid, std::chrono::seconds window, double maxPerSecond, const std::string& when)
{
    const auto before = Switches(pid);
    ASSERT_FALSE(before.empty());
    std::this_thread::sleep_for(window);
    const auto after = Switches(pid);
    const double secs = static_cast<double>(window.count());
    for (const auto& kv : after) {
        auto it = before.find(kv.first);
        if (it == before.end())
            continue;   // a thread that began meanwhile
        const double rate = static_cast<double>(kv.second - it->second) / secs;
        EXPECT_LE(rate, maxPerSecond) << when << ": thread " << kv.first << " woke " << rate << " times a second";
    }
}

class SignallingIdle : public ::testing::TestWithParam<bool> {};

TEST_P(SignallingIdle, NoThreadWakesOnItsOwnBeforeAndAfterClients)
{
    SignallingProcess sig;
    if (GetParam()) {
        // The room PC's store: SQLite beside the program.
        sig.keys["EnableDBEngine"] = "1";
        sig.keys["RDBType"] = "2";
        sig.keys["SQLiteDBFile"] = "signalling.db";
    }
    ASSERT_TRUE(sig.Start());
    std::this_thread::sleep_for(500ms);   // the start's own work settles
    ExpectQuiet(sig.Pid(), 3s, 5.0, "before any client");

    // A client on every transport logs in and leaves.
    uint32_t seq = 1;
    for (SigTransport t : {SigTransport::Tcp, SigTransport::Kcp, SigTransport::Ws}) {
        std::string rsp;
        auto c = LoggedIn(t, sig.PortFor(static_cast<int>(t)), std::string("idle-") + SigTransportName(t), seq++, rsp);
        ASSERT_TRUE(c) << SigTransportName(t);
        c->Close();
    }
    // The TCP and WebSocket connections are gone once the server has seen
    // the closes. The KCP peer left without a word: its connection stays
    // until the idle time-out, with its inactivity check once a second and,
    // when the peer left before acknowledging the last answer, that
    // answer's resends (further and further apart) waking its loop.
    std::this_thread::sleep_for(1500ms);
    ExpectQuiet(sig.Pid(), 3s, 10.0, "after the clients left");
    EXPECT_EQ(0, sig.Stop());
}

INSTANTIATE_TEST_SUITE_P(Store, SignallingIdle, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "SQLite" : "NoStore"; });

}  // namespace
