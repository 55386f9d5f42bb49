#pragma once
// What the main thread and the worker threads of a run share.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "BenchOptions.h"

enum class EBenchPhase : int { Setup, Hold, Send, Stop };

struct BenchShared {
    BenchShared(const BenchOptions& o, int groups)
        : Opts(o), GroupReady(new std::atomic<int>[static_cast<size_t>(groups)]), Groups(groups)
    {
        for (int i = 0; i < groups; ++i)
            GroupReady[i] = 0;
        ConnectTokens = o.ConnectWindow;
    }

    const BenchOptions& Opts;
    sockaddr_in Server{};

    std::atomic<int> Phase{static_cast<int>(EBenchPhase::Setup)};
    // Steady-clock times (ns) of the send phase, set before Phase becomes Send.
    std::atomic<int64_t> SendStartNs{0}, MeasureStartNs{0}, MeasureEndNs{0};

    std::unique_ptr<std::atomic<int>[]> GroupReady;  // members in their group, per group
    int Groups;
    std::atomic<int> ConnectTokens{0};
    std::atomic<int64_t> LastLoginNs{0}, LastJoinNs{0};
    // The slowest client's connect, and its login request's round trip.
    std::atomic<int64_t> SlowestConnectNs{0}, SlowestLoginNs{0};
};

inline void AtomicMax(std::atomic<int64_t>& a, int64_t v)
{
    int64_t cur = a.load(std::memory_order_relaxed);
    while (cur < v && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}
