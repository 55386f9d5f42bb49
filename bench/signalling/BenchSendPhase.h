#pragma once
// The set-up wait and the send phase every load generator of bench/ runs once its clients are
// set up: each worker gets its share of the rate by its ready clients,
// sending starts 20 ms later, a warm-up comes before the measured window,
// the peer's CPU and the generator's own are read at both ends of that
// window, and the deliveries still under way may drain for up to 3 s.
// Shared is the generator's shared state (phase and window times), Worker
// its worker (ReadyClients, SetRate), Totals what its Sum adds up
// (Delivered, Expected).
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "BenchHost.h"
#include "BenchServer.h"

// Starts a thread per worker and waits, 5 ms at a time, until every client
// is set up or failed (settled(totals)), the peer ended (!peerUp()) or
// setupTimeout + 5 s passed; progress(totals) every 5 s. The last totals.
template <class Totals, class Worker, class Sum, class Settled, class PeerUp, class Progress>
Totals BenchRunSetup(std::vector<std::unique_ptr<Worker>>& workers, std::vector<std::thread>& threads,
                     double setupTimeout, Sum sum, Settled settled, PeerUp peerUp, Progress progress)
{
    const int64_t t0 = BenchNowNs();
    for (auto& w : workers)
        threads.emplace_back([&w] { w->Run(); });
    const int64_t end = t0 + static_cast<int64_t>((setupTimeout + 5) * 1e9);
    int64_t lastPrint = t0;
    for (;;) {
        const Totals t = sum();
        if (settled(t) || BenchNowNs() > end || !peerUp())
            return t;
        if (BenchNowNs() - lastPrint > 5'000'000'000LL) {
            lastPrint = BenchNowNs();
            progress(t);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

template <class Totals>
struct BenchWindow {
    int ReadyClients = 0;
    int64_t MeasureStartNs = 0, MeasureEndNs = 0;
    Totals Begin, End;            // at the window's ends
    long long PeerCpu0 = -1, PeerCpu1 = -1;  // clock ticks; -1 without a pid
    double OwnCpu0 = 0, OwnCpu1 = 0;
    bool Measured = false;        // no window without ready clients or rate

    double Seconds() const { return static_cast<double>(MeasureEndNs - MeasureStartNs) / 1e9; }
};

template <class Totals, class Worker, class Shared, class Sum>
BenchWindow<Totals> BenchRunSendPhase(std::vector<std::unique_ptr<Worker>>& workers, Shared& shared, int sendPhase,
                                      double rate, double warmup, double seconds, int peerPid, Sum sum)
{
    BenchWindow<Totals> w;
    std::vector<int> ready;
    for (auto& worker : workers) {
        ready.push_back(worker->ReadyClients());
        w.ReadyClients += ready.back();
    }
    for (size_t i = 0; i < workers.size(); ++i)
        workers[i]->SetRate(w.ReadyClients > 0 ? rate * ready[i] / w.ReadyClients : 0);
    const int64_t sendStart = BenchNowNs() + 20'000'000;
    w.MeasureStartNs = sendStart + static_cast<int64_t>(warmup * 1e9);
    w.MeasureEndNs = w.MeasureStartNs + static_cast<int64_t>(seconds * 1e9);
    shared.SendStartNs = sendStart;
    shared.MeasureStartNs = w.MeasureStartNs;
    shared.MeasureEndNs = w.MeasureEndNs;
    shared.Phase.store(sendPhase, std::memory_order_release);
    if (w.ReadyClients == 0 || rate <= 0)
        return w;
    w.Measured = true;
    BenchSleepUntilNs(w.MeasureStartNs);
    w.PeerCpu0 = peerPid > 0 ? ProcCpuTicks(peerPid) : -1;
    w.OwnCpu0 = BenchOwnCpuSeconds();
    w.Begin = sum();
    BenchSleepUntilNs(w.MeasureEndNs);
    w.PeerCpu1 = peerPid > 0 ? ProcCpuTicks(peerPid) : -1;
    w.OwnCpu1 = BenchOwnCpuSeconds();
    w.End = sum();
    // Drain: until deliveries stop (all expected in, or none for 0.5 s),
    // at most 3 s.
    uint64_t last = sum().Delivered;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Totals now = sum();
        if (now.Delivered == last && now.Delivered >= now.Expected)
            break;
        if (now.Delivered == last && i >= 5)
            break;
        last = now.Delivered;
    }
    return w;
}
