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

#include "BenchHost.h"
#include "BenchSendPhase.h"
#include "BenchServer.h"
#include "BrokerProcess.h"
#include "FanoutOptions.h"
#include "FanoutShared.h"
#include "FanoutWorker.h"
#include "LatencyHistogram.h"

namespace {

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
    if (BenchRaiseFileLimit() < static_cast<rlim_t>(o.Clients) + 64) {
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
    const int64_t t0 = BenchNowNs();
    std::vector<std::thread> threads;
    const Totals t = BenchRunSetup<Totals>(
        workers, threads, o.SetupTimeout, [&workers] { return Sum(workers); },
        [&o](const Totals& x) { return static_cast<int>(x.Ready + x.SetupFailed) >= o.Clients; },
        [&broker] { return !broker || broker->Running(); }, [](const Totals&) {});
    const double setupSecs = static_cast<double>(BenchNowNs() - t0) / 1e9;
    const Totals setup = t;

    // Send.
    const BenchWindow<Totals> win = BenchRunSendPhase<Totals>(
        workers, shared, static_cast<int>(EFanoutPhase::Send), o.Rate, o.Warmup, o.Seconds, pid,
        [&workers] { return Sum(workers); });
    const Totals& m0 = win.Begin;
    const Totals& m1 = win.End;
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

    const double window = win.Seconds();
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
    if (win.PeerCpu0 >= 0 && win.PeerCpu1 >= 0)
        std::printf("cpu in the window: broker %.0f%%, generator %.0f%% (of one core)\n",
                    100.0 * static_cast<double>(win.PeerCpu1 - win.PeerCpu0) / tick / window,
                    100.0 * (win.OwnCpu1 - win.OwnCpu0) / window);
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
