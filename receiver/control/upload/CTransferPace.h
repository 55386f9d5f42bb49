#pragma once
// The least pace a request must keep while it is served: its body coming
// in and its answer going out together. A request may take graceMs as it
// likes; after that it must move minBytesPerSecond on average. Every byte
// moved earns 1/minBytesPerSecond of a second, but no more than creditMs
// can be banked ahead, so a fast start does not buy a long stall later.
// A request that falls behind is cut.
//
// The defaults let through a phone on poor Wi-Fi, which moves many times
// 1 KiB/s even when it stalls for seconds, while a peer that trickles a
// byte now and then, or reads its answer as slowly, holds its worker for
// about ten seconds.
//
// Time is given by the caller, so the rule runs on any clock.
#include <chrono>
#include <cstddef>

class CTransferPace {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        int graceMs = 10000;
        int creditMs = 10000;
        int minBytesPerSecond = 1024;  // 0: no pace asked for
    };

    CTransferPace(Limits limits, Clock::time_point start);

    // bytes went in or out at now.
    void moved(std::size_t bytes, Clock::time_point now);
    // How long the request may wait for its next byte from now on; zero
    // or less once it is too slow. Unbounded pace gives a large number.
    long long msLeft(Clock::time_point now) const;

private:
    Limits m_limits;
    Clock::time_point m_deadline;
};
