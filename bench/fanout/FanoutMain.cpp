// BenchFanout: the Signalling fan-out workload against the peer brokers.
// N clients in groups of M each subscribe to their group's topic (MQTT
// 3.1.1 on mosquitto, or a NATS subject on nats-server) and publish
// messages to it at a fixed total rate; every other member's delivery is
// timed from the stamp in the payload. Prints the delivery rate, what went
// missing and the latency percentiles in the same form as BenchSignalling.
#include <arpa/inet.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchServer.h"
#include "BrokerProcess.h"
#include "FanoutOptions.h"
#include "FanoutShared.h"
#include "FanoutWorker.h"
#include "LatencyHistogram.h"

namespace {

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

rlim_t RaiseFileLimit()
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return 0;
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
    return rl.rlim_cur;
}

double OwnCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Totals {
    uint64_t Ready = 0, SetupFailed = 0, Lost = 0, Sent = 0, SentInWindow = 0, Skipped = 0, Expected = 0;
    uint64_t Delivered = 0, DeliveredInWindow = 0, WrongGroup = 0, Echoes = 0, ProtocolErrors = 0;
};

Totals Sum(const std::vector<std::unique_ptr<FanoutWorker>>& ws)
{
    Totals t;
    for (const auto& w : ws) {
        const FanoutStats& s = w->Stats();
        t.Ready += s.Ready;
        t.SetupFailed += s.SetupFailed;
        t.Lost += s.Lost;
        t.Sent += s.Sent;
        t.SentInWindow += s.SentInWindow;
        t.Skipped += s.Skipped;
        t.Expected += s.Expected;
        t.Delivered += s.Delivered;
        t.DeliveredInWindow += s.DeliveredInWindow;
        t.WrongGroup += s.WrongGroup;
        t.Echoes += s.Echoes;
        t.ProtocolErrors += s.ProtocolErrors;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    FanoutOptions o;
    std::string err;
    if (ParseFanoutOptions(argc, argv, o, err) != 0) {
        if (err == "help") {
            std::printf("%s", FanoutUsage());
            return 0;
        }
        std::fprintf(stderr, "%s\n%s", err.c_str(), FanoutUsage());
        return 2;
    }
    if (RaiseFileLimit() < static_cast<rlim_t>(o.Clients) + 64) {
        std::fprintf(stderr, "open-file limit too small for %d connections\n", o.Clients);
        return 2;
    }

    std::unique_ptr<BrokerProcess> broker;
    int pid = o.Pid;
    uint16_t port = o.Port;
    if (port == 0) {
        broker.reset(new BrokerProcess());
        const EBrokerKind kind = o.Proto == EFanoutProto::Mqtt ? EBrokerKind::Mosquitto : EBrokerKind::Nats;
        if (broker->Start(kind, o.BrokerBin, err) != 0) {
            std::fprintf(stderr, "broker did not start: %s\n", err.c_str());
            return 1;
        }
        pid = broker->Pid();
        port = broker->Port();
        std::printf("broker: pid %d, folder %s, port %u\n", pid, broker->Dir().c_str(), port);
    }

    const int groups = (o.Clients + o.Group - 1) / o.Group;
    FanoutShared shared(o, groups);
    shared.Broker.sin_family = AF_INET;
    shared.Broker.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &shared.Broker.sin_addr);

    std::vector<FanoutClient> clients(static_cast<size_t>(o.Clients));
    for (int i = 0; i < o.Clients; ++i) {
        FanoutClient& c = clients[static_cast<size_t>(i)];
        c.Index = static_cast<uint32_t>(i);
        c.GroupIdx = static_cast<uint32_t>(i / o.Group);
        c.Topic = (o.Proto == EFanoutProto::Mqtt ? "fan/g" : "fan.g") + std::to_string(c.GroupIdx);
    }
    std::vector<std::unique_ptr<FanoutWorker>> workers;
    for (int t = 0; t < o.Threads; ++t) {
        std::vector<FanoutClient*> mine;
        for (int i = t; i < o.Clients; i += o.Threads)
            mine.push_back(&clients[static_cast<size_t>(i)]);
        workers.emplace_back(new FanoutWorker(shared, std::move(mine)));
    }
    std::printf("proto %s, %d clients in %d groups of %d, %.0f messages/s (%.0f deliveries/s) for %.1f s "
                "(+%.1f s warm-up), %d-byte payloads, %d threads\n",
                FanoutProtoName(o.Proto), o.Clients, groups, o.Group, o.Rate, o.Rate * (o.Group - 1), o.Seconds,
                o.Warmup, o.PayloadBytes, o.Threads);
    std::fflush(stdout);

    // Setup: connect and subscribe.
    const int64_t t0 = NowNs();
    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back([&w] { w->Run(); });
    const int64_t setupEnd = t0 + static_cast<int64_t>((o.SetupTimeout + 5) * 1e9);
    Totals t;
    for (;;) {
        t = Sum(workers);
        if (static_cast<int>(t.Ready + t.SetupFailed) >= o.Clients || NowNs() > setupEnd)
            break;
        if (broker && !broker->Running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double setupSecs = static_cast<double>(NowNs() - t0) / 1e9;
    const Totals setup = t;

    // Send.
    int readyTotal = 0;
    std::vector<int> ready;
    for (auto& w : workers) {
        ready.push_back(w->ReadyClients());
        readyTotal += ready.back();
    }
    for (size_t i = 0; i < workers.size(); ++i)
        workers[i]->SetRate(readyTotal > 0 ? o.Rate * ready[i] / readyTotal : 0);
    const int64_t sendStart = NowNs() + 20'000'000;
    const int64_t measureStart = sendStart + static_cast<int64_t>(o.Warmup * 1e9);
    const int64_t measureEnd = measureStart + static_cast<int64_t>(o.Seconds * 1e9);
    shared.SendStartNs = sendStart;
    shared.MeasureStartNs = measureStart;
    shared.MeasureEndNs = measureEnd;
    shared.Phase.store(static_cast<int>(EFanoutPhase::Send), std::memory_order_release);
    long long cpu0 = -1, cpu1 = -1;
    double own0 = 0, own1 = 0;
    Totals m0, m1;
    if (readyTotal > 0 && o.Rate > 0) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(measureStart)));
        cpu0 = pid > 0 ? ProcCpuTicks(pid) : -1;
        own0 = OwnCpuSeconds();
        m0 = Sum(workers);
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(measureEnd)));
        cpu1 = pid > 0 ? ProcCpuTicks(pid) : -1;
        own1 = OwnCpuSeconds();
        m1 = Sum(workers);
        // Drain: wait until deliveries stop, at most 3 s.
        uint64_t last = Sum(workers).Delivered;
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const uint64_t now = Sum(workers).Delivered;
            if (now == last && now >= Sum(workers).Expected)
                break;
            if (now == last && i >= 5)
                break;
            last = now;
        }
    }
    const Totals end = Sum(workers);
    const long peakRss = pid > 0 ? ProcPeakRssKb(pid) : -1;
    const bool brokerUp = broker ? broker->Running() : true;
    shared.Phase.store(static_cast<int>(EFanoutPhase::Stop), std::memory_order_release);
    for (auto& th : threads)
        th.join();
    LatencyHistogram lat;
    std::string firstError;
    for (auto& w : workers) {
        lat.Merge(w->Latency());
        if (firstError.empty())
            firstError = w->FirstError();
    }

    const double window = static_cast<double>(measureEnd - measureStart) / 1e9;
    const double delivered = static_cast<double>(m1.DeliveredInWindow - m0.DeliveredInWindow) / window;
    const double missingPct =
        end.Expected > 0 ? 100.0 *
                               (static_cast<double>(end.Expected) -
                                static_cast<double>(std::min(end.Delivered, end.Expected))) /
                               static_cast<double>(end.Expected)
                         : 0.0;
    std::printf("setup: %llu of %d subscribed in %.2f s, %llu failed\n", static_cast<unsigned long long>(setup.Ready),
                o.Clients, setupSecs, static_cast<unsigned long long>(setup.SetupFailed));
    std::printf("sent: %.0f messages/s in the window (%llu in all, %llu skipped by the generator)\n",
                static_cast<double>(m1.SentInWindow - m0.SentInWindow) / window,
                static_cast<unsigned long long>(end.Sent), static_cast<unsigned long long>(end.Skipped));
    std::printf("delivered: %.0f messages/s (%.1f s window); %llu of %llu expected in all (%.3f%% missing), "
                "%llu to a wrong group, %llu own messages echoed back\n",
                delivered, window, static_cast<unsigned long long>(end.Delivered),
                static_cast<unsigned long long>(end.Expected), missingPct,
                static_cast<unsigned long long>(end.WrongGroup), static_cast<unsigned long long>(end.Echoes));
    std::printf("latency ms: p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f  (%llu samples)\n",
                static_cast<double>(lat.PercentileNs(0.50)) / 1e6, static_cast<double>(lat.PercentileNs(0.99)) / 1e6,
                static_cast<double>(lat.PercentileNs(0.999)) / 1e6, static_cast<double>(lat.MaxNs()) / 1e6,
                static_cast<unsigned long long>(lat.Count()));
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (cpu0 >= 0 && cpu1 >= 0)
        std::printf("cpu in the window: broker %.0f%%, generator %.0f%% (of one core)\n",
                    100.0 * static_cast<double>(cpu1 - cpu0) / tick / window, 100.0 * (own1 - own0) / window);
    std::printf("lost after setup: %llu, protocol errors %llu%s%s\n", static_cast<unsigned long long>(end.Lost),
                static_cast<unsigned long long>(end.ProtocolErrors), firstError.empty() ? "" : "; first error: ",
                firstError.c_str());
    if (peakRss >= 0)
        std::printf("broker peak RSS: %ld kB (%.1f MB)\n", peakRss, static_cast<double>(peakRss) / 1024.0);
    if (!brokerUp)
        std::printf("broker ENDED during the run:\n%s\n", broker->LogTail().c_str());
    std::printf("RESULT proto=%s clients=%d group=%d rate=%.0f delivered_per_s=%.0f missing_pct=%.3f "
                "p50_ms=%.3f p99_ms=%.3f max_ms=%.3f skipped=%llu lost=%llu peak_rss_kb=%ld\n",
                FanoutProtoName(o.Proto), o.Clients, o.Group, o.Rate, delivered, missingPct,
                static_cast<double>(lat.PercentileNs(0.50)) / 1e6, static_cast<double>(lat.PercentileNs(0.99)) / 1e6,
                static_cast<double>(lat.MaxNs()) / 1e6, static_cast<unsigned long long>(end.Skipped),
                static_cast<unsigned long long>(end.Lost), peakRss);
    std::fflush(stdout);
    if (broker)
        std::printf("broker stop: %s\n", broker->Stop().c_str());
    return brokerUp && setup.Ready == static_cast<uint64_t>(o.Clients) ? 0 : 1;
}
