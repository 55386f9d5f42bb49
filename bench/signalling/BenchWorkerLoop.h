#pragma once
// The loop of a load generator's worker thread, for every generator of
// bench/: until the shared phase becomes Stop it waits on its epoll set (1 ms
// while busy(phase), else 10 ms), hands each event's client to onEvent with
// the wake-up time, then lets turn(phase, nowNs) open connections and send
// what is due; every housekeepingNs, housekeeping(nowNs) looks after set-up
// time-outs and the like. A new phase restarts the pacer. Phase is the
// generator's phase enumeration (with Setup and Stop), Client what its
// epoll events carry.
#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "BenchHost.h"
#include "BenchPacer.h"

template <class Phase, class Client, class Busy, class OnEvent, class Turn, class Housekeeping>
void BenchRunWorkerLoop(int ep, const std::atomic<int>& sharedPhase, BenchPacer& pacer, Busy busy, OnEvent onEvent,
                        Turn turn, int64_t housekeepingNs, Housekeeping housekeeping)
{
    std::vector<epoll_event> evs(1024);
    Phase last = Phase::Setup;
    int64_t lastHousekeepingNs = 0;
    for (;;) {
        const auto phase = static_cast<Phase>(sharedPhase.load(std::memory_order_acquire));
        if (phase == Phase::Stop)
            break;
        if (phase != last) {
            last = phase;
            pacer.Restart();
        }
        const int n = epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), busy(phase) ? 1 : 10);
        const int64_t recvNs = BenchNowNs();
        for (int i = 0; i < n; ++i)
            onEvent(static_cast<Client*>(evs[i].data.ptr), evs[i].events, recvNs);
        const int64_t now = BenchNowNs();
        turn(phase, now);
        if (now - lastHousekeepingNs >= housekeepingNs) {
            lastHousekeepingNs = now;
            housekeeping(now);
        }
    }
}
