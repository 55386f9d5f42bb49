// The real server with nothing to do: none of its threads wakes up on its
// own (no polling, no timer armed for nothing), with and without the store,
// before any client came; after clients over every transport have been
// served and have gone, only what still serves a KCP peer that left without
// a word wakes.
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

// How often each thread of pid woke over the window.
std::map<std::string, long> WakesOver(pid_t pid, std::chrono::seconds window)
{
    const auto before = Switches(pid);
    std::this_thread::sleep_for(window);
    std::map<std::string, long> wakes;
    for (const auto& kv : Switches(pid)) {
        auto it = before.find(kv.first);
        if (it != before.end())   // not a thread that began meanwhile
            wakes[kv.first] = kv.second - it->second;
    }
    return wakes;
}

// Threads that woke more than once (one stray wake-up is forgiven).
std::map<std::string, long> Woken(const std::map<std::string, long>& wakes)
{
    std::map<std::string, long> out;
    for (const auto& kv : wakes)
        if (kv.second > 1)
            out.insert(kv);
    return out;
}

std::string Describe(const std::map<std::string, long>& wakes)
{
    std::string text;
    for (const auto& kv : wakes)
        text += " thread " + kv.first + " woke " + std::to_string(kv.second) + " times;";
    return text;
}

class SignallingIdle : public ::testing::TestWithParam<bool> {};

TEST_P(SignallingIdle, NothingWakesBeforeClientsAndAfterThemOnlyWhatServesASilentKcpPeer)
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
    const auto idle = WakesOver(sig.Pid(), 3s);
    ASSERT_FALSE(idle.empty());
    EXPECT_TRUE(Woken(idle).empty()) << "before any client:" << Describe(Woken(idle));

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
    // answer's resends (further and further apart) waking its loop. Those
    // two (the check's timer and the peer's loop) may wake; no other
    // thread does.
    std::this_thread::sleep_for(1500ms);
    const auto after = Woken(WakesOver(sig.Pid(), 3s));
    EXPECT_LE(after.size(), 2u) << "after the clients left:" << Describe(after);
    for (const auto& kv : after)
        EXPECT_LE(kv.second, 15) << "serving the silent KCP peer:" << Describe(after);
    EXPECT_EQ(0, sig.Stop());
}

INSTANTIATE_TEST_SUITE_P(Store, SignallingIdle, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "SQLite" : "NoStore"; });

}  // namespace
