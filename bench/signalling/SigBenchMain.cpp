// BenchSignalling: load generator for the signalling server. N clients in
// groups of M log in over TCP, KCP or WebSocket, join their group, hold
// their connections and send group messages at a given total rate, and may
// then stay connected and silent for a while; prints logins/s, delivered
// messages/s, delivery latency (p50/p99/max), the server's peak RSS and,
// for a stay, its CPU and RSS each second. Starts its own Signalling unless
// --port is given.
#include <arpa/inet.h>
#include <limits.h>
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

#include "BenchClient.h"
#include "BenchHost.h"
#include "BenchOptions.h"
#include "BenchSendPhase.h"
#include "BenchServer.h"
#include "BenchShared.h"
#include "BenchWorker.h"
#include "LatencyHistogram.h"

namespace {

struct Totals {
    uint64_t LoggedIn = 0, LoginRefused = 0, Joined = 0, JoinRefused = 0, SetupFailed = 0, Lost = 0;
    uint64_t Sent = 0, SentInWindow = 0, Expected = 0, Skipped = 0, Acked = 0, AckRefused = 0;
    uint64_t Delivered = 0, DeliveredInWindow = 0, WrongGroup = 0, Notices = 0, ProtocolErrors = 0;
};

Totals Sum(const std::vector<std::unique_ptr<BenchWorker>>& ws)
{
    Totals t;
    for (const auto& w : ws) {
        const BenchWorkerStats& s = w->Stats();
        t.LoggedIn += s.LoggedIn;
        t.LoginRefused += s.LoginRefused;
        t.Joined += s.Joined;
        t.JoinRefused += s.JoinRefused;
        t.SetupFailed += s.SetupFailed;
        t.Lost += s.Lost;
        t.Sent += s.Sent;
        t.SentInWindow += s.SentInWindow;
        t.Expected += s.Expected;
        t.Skipped += s.Skipped;
        t.Acked += s.Acked;
        t.AckRefused += s.AckRefused;
        t.Delivered += s.Delivered;
        t.DeliveredInWindow += s.DeliveredInWindow;
        t.WrongGroup += s.WrongGroup;
        t.Notices += s.Notices;
        t.ProtocolErrors += s.ProtocolErrors;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchOptions o;
    std::string err;
    if (ParseBenchOptions(argc, argv, o, err) != 0) {
        if (err == "help") {
            std::printf("%s", BenchUsage());
            return 0;
        }
        std::fprintf(stderr, "%s\n%s", err.c_str(), BenchUsage());
        return 2;
    }
    const rlim_t files = BenchRaiseFileLimit();
    if (files < static_cast<rlim_t>(o.Clients) + 64) {
        std::fprintf(stderr, "open-file limit %llu is too small for %d connections\n",
                     static_cast<unsigned long long>(files), o.Clients);
        return 2;
    }

    // The server: ours, or the one given.
    std::unique_ptr<BenchServer> server;
    int serverPid = o.Pid;
    uint16_t port = o.Port;
    if (port == 0) {
        server.reset(new BenchServer());
        server->KeepDir(o.KeepServerDir);
        const std::string bin = o.ServerBin.empty() ? BenchDefaultServerBin() : o.ServerBin;
        if (server->Start(bin, o.ServerKeys, err) != 0) {
            std::fprintf(stderr, "server did not start: %s\n", err.c_str());
            return 1;
        }
        serverPid = server->Pid();
        port = o.Transport == EBenchTransport::Tcp   ? server->TcpPort()
               : o.Transport == EBenchTransport::Kcp ? server->UdpPort()
                                                     : server->WsPort();
        std::printf("server: pid %d, folder %s, tcp %u kcp %u ws %u\n", serverPid, server->Dir().c_str(),
                    server->TcpPort(), server->UdpPort(), server->WsPort());
    }

    const int groups = (o.Clients + o.Group - 1) / o.Group;
    BenchShared shared(o, groups);
    shared.Server.sin_family = AF_INET;
    shared.Server.sin_port = htons(port);
    inet_pton(AF_INET, o.Host.c_str(), &shared.Server.sin_addr);

    std::vector<BenchClient> clients(static_cast<size_t>(o.Clients));
    for (int i = 0; i < o.Clients; ++i) {
        BenchClient& c = clients[static_cast<size_t>(i)];
        c.Index = static_cast<uint32_t>(i);
        c.GroupIdx = static_cast<uint32_t>(i / o.Group);
        c.User = o.Names + "-u" + std::to_string(i);
        c.Group = o.Names + "-g" + std::to_string(c.GroupIdx);
    }
    std::vector<std::unique_ptr<BenchWorker>> workers;
    for (int t = 0; t < o.Threads; ++t) {
        std::vector<BenchClient*> mine;
        for (int i = t; i < o.Clients; i += o.Threads)
            mine.push_back(&clients[static_cast<size_t>(i)]);
        workers.emplace_back(new BenchWorker(shared, std::move(mine)));
    }

    std::printf("transport %s, %d clients in %d groups of %d, %.0f messages/s for %.1f s (+%.1f s warm-up), "
                "%d threads\n",
                BenchTransportName(o.Transport), o.Clients, groups, o.Group, o.Rate, o.Seconds, o.Warmup,
                o.Threads);
    std::fflush(stdout);

    const std::string loadStart = BenchLoadAvg();

    // Setup: connect, log in, join.
    const int64_t t0 = BenchNowNs();
    std::vector<std::thread> threads;
    const Totals t = BenchRunSetup<Totals>(
        workers, threads, o.SetupTimeout, [&workers] { return Sum(workers); },
        [&o](const Totals& x) { return static_cast<int>(x.Joined + x.SetupFailed) >= o.Clients; },
        [&server] { return !server || server->Running(); },
        [](const Totals& x) {
            std::printf("  setup: %llu logged in, %llu joined, %llu failed\n",
                        static_cast<unsigned long long>(x.LoggedIn), static_cast<unsigned long long>(x.Joined),
                        static_cast<unsigned long long>(x.SetupFailed));
            std::fflush(stdout);
        });
    const double loginSecs = static_cast<double>(std::max<int64_t>(shared.LastLoginNs - t0, 1)) / 1e9;
    const double joinSecs = static_cast<double>(std::max<int64_t>(shared.LastJoinNs - t0, 1)) / 1e9;
    const Totals setup = t;

    // Hold: every connection idle (keepalives only).
    shared.Phase = static_cast<int>(EBenchPhase::Hold);
    if (o.Hold > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(o.Hold));
    const Totals held = Sum(workers);
    const uint64_t heldConns = held.Joined - held.Lost;
    const long rssBeforeSend = serverPid > 0 ? ProcRssKb(serverPid) : -1;

    // Send.
    const BenchWindow<Totals> win = BenchRunSendPhase<Totals>(
        workers, shared, static_cast<int>(EBenchPhase::Send), o.Rate, o.Warmup, o.Seconds, serverPid,
        [&workers] { return Sum(workers); });
    const int readyTotal = win.ReadyClients;
    const Totals& m0 = win.Begin;
    const Totals& m1 = win.End;
    const Totals end = Sum(workers);
    const long peakRss = serverPid > 0 ? ProcPeakRssKb(serverPid) : -1;

    // Stay: every connection up and silent but for its keepalives; the
    // server's CPU and RSS each second.
    std::string stayed;
    uint64_t stayConns = 0;
    if (o.Stay > 0) {
        shared.Phase.store(static_cast<int>(EBenchPhase::Hold), std::memory_order_release);
        std::printf("staying: every connection up and silent for %.1f s from now\n", o.Stay);
        std::fflush(stdout);
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        const int64_t s0 = BenchNowNs();
        long long cpu = serverPid > 0 ? ProcCpuTicks(serverPid) : -1;
        char part[96];
        for (int i = 1; static_cast<double>(i) <= o.Stay; ++i) {
            BenchSleepUntilNs(s0 + static_cast<int64_t>(i) * 1'000'000'000LL);
            const long long now = serverPid > 0 ? ProcCpuTicks(serverPid) : -1;
            const long kb = serverPid > 0 ? ProcRssKb(serverPid) : -1;
            std::snprintf(part, sizeof part, " %d s: %.0f%% %.1fM;", i,
                          cpu >= 0 && now >= 0 ? 100.0 * static_cast<double>(now - cpu) / tick : -1.0,
                          static_cast<double>(kb) / 1024.0);
            stayed += part;
            cpu = now;
        }
        const Totals after = Sum(workers);
        stayConns = after.Joined - after.Lost;
    }
    const bool serverUp = server ? server->Running() : true;

    shared.Phase.store(static_cast<int>(EBenchPhase::Stop), std::memory_order_release);
    for (auto& th : threads)
        th.join();
    LatencyHistogram lat;
    for (auto& w : workers)
        lat.Merge(w->Latency());

    // Report.
    const double window = win.Seconds();
    std::printf("setup: %llu of %d logged in in %.3f s = %.0f logins/s; %llu joined in %.3f s; "
                "%llu refused logins, %llu refused joins, %llu failed\n",
                static_cast<unsigned long long>(setup.LoggedIn), o.Clients, loginSecs,
                static_cast<double>(setup.LoggedIn) / loginSecs, static_cast<unsigned long long>(setup.Joined),
                joinSecs, static_cast<unsigned long long>(setup.LoginRefused),
                static_cast<unsigned long long>(setup.JoinRefused),
                static_cast<unsigned long long>(setup.SetupFailed));
    std::printf("slowest setup: connect %.1f ms, login answer %.1f ms\n",
                static_cast<double>(shared.SlowestConnectNs.load()) / 1e6,
                static_cast<double>(shared.SlowestLoginNs.load()) / 1e6);
    std::printf("held: %llu connections up after %.1f s idle (server RSS %ld kB)\n",
                static_cast<unsigned long long>(heldConns), o.Hold, rssBeforeSend);
    if (readyTotal > 0 && o.Rate > 0) {
        const double delivered = static_cast<double>(m1.DeliveredInWindow - m0.DeliveredInWindow);
        const double sent = static_cast<double>(m1.SentInWindow - m0.SentInWindow);
        std::printf("sent: %.0f messages/s in the window (%llu in all, %llu skipped by the generator), "
                    "%llu acknowledged, %llu refused\n",
                    sent / window, static_cast<unsigned long long>(end.Sent),
                    static_cast<unsigned long long>(end.Skipped), static_cast<unsigned long long>(end.Acked),
                    static_cast<unsigned long long>(end.AckRefused));
        std::printf("delivered: %.0f messages/s (%.1f s window); %llu of %llu expected in all (%.3f%% missing), "
                    "%llu to a wrong group\n",
                    delivered / window, window, static_cast<unsigned long long>(end.Delivered),
                    static_cast<unsigned long long>(end.Expected),
                    end.Expected > 0 ? 100.0 * (static_cast<double>(end.Expected) -
                                                static_cast<double>(std::min(end.Delivered, end.Expected))) /
                                           static_cast<double>(end.Expected)
                                     : 0.0,
                    static_cast<unsigned long long>(end.WrongGroup));
        std::printf("latency ms: p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f  (%llu samples)\n",
                    static_cast<double>(lat.PercentileNs(0.50)) / 1e6, static_cast<double>(lat.PercentileNs(0.99)) / 1e6,
                    static_cast<double>(lat.PercentileNs(0.999)) / 1e6, static_cast<double>(lat.MaxNs()) / 1e6,
                    static_cast<unsigned long long>(lat.Count()));
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        if (win.PeerCpu0 >= 0 && win.PeerCpu1 >= 0)
            std::printf("cpu in the window: server %.0f%%, generator %.0f%% (of one core)\n",
                        100.0 * static_cast<double>(win.PeerCpu1 - win.PeerCpu0) / tick / window,
                        100.0 * (win.OwnCpu1 - win.OwnCpu0) / window);
    }
    if (o.Stay > 0)
        std::printf("stayed: %llu connections up after %.1f s silent; server CPU / RSS each second:%s\n",
                    static_cast<unsigned long long>(stayConns), o.Stay, stayed.c_str());
    std::printf("lost after setup: %llu, protocol errors %llu, notices %llu\n",
                static_cast<unsigned long long>(end.Lost), static_cast<unsigned long long>(end.ProtocolErrors),
                static_cast<unsigned long long>(end.Notices));
    std::printf("machine load average: %s at start, %s at the end (%ld cores)\n", loadStart.c_str(),
                BenchLoadAvg().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    if (peakRss >= 0)
        std::printf("server peak RSS: %ld kB (%.1f MB)\n", peakRss, static_cast<double>(peakRss) / 1024.0);
    else
        std::printf("server peak RSS: unknown (no server pid: give --pid, or the server is gone)\n");
    if (!serverUp)
        std::printf("server ENDED during the run:\n%s\n", server->Output().c_str());
    std::printf("RESULT transport=%s clients=%d group=%d rate=%.0f logins_per_s=%.0f held=%llu "
                "delivered_per_s=%.0f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f peak_rss_kb=%ld\n",
                BenchTransportName(o.Transport), o.Clients, o.Group, o.Rate,
                static_cast<double>(setup.LoggedIn) / loginSecs, static_cast<unsigned long long>(heldConns),
                readyTotal > 0 ? static_cast<double>(m1.DeliveredInWindow - m0.DeliveredInWindow) / window : 0.0,
                static_cast<double>(lat.PercentileNs(0.50)) / 1e6, static_cast<double>(lat.PercentileNs(0.99)) / 1e6,
                static_cast<double>(lat.MaxNs()) / 1e6, peakRss);
    std::fflush(stdout);
    if (server)
        std::printf("server stop: %s\n", server->Stop().c_str());
    return serverUp ? 0 : 1;
}
