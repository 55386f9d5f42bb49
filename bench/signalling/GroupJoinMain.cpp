// BenchGroupJoins: what group joins and departures cost the signalling
// server, and what a bystander sees meanwhile. Two workloads over TCP:
//
//   group     N members log in, then all join one group at once; then all of
//             them disconnect at once. A watcher member stays and counts the
//             leave notices, so the departures are over when it has N.
//   one-conn  one connection sends K joins (K groups) in one burst.
//
// A bystander outside those groups meanwhile logs in on a fresh connection
// again and again, and sends a group message to its partner again and
// again; every round trip is recorded against the phase it fell in.
// Starts its own Signalling (by default with the store on SQLite).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchArgs.h"
#include "BenchHost.h"
#include "BenchPackets.h"
#include "BenchServer.h"

namespace {

constexpr uint16_t kLoginRsp = 0x8001, kJoinRsp = 0x8005, kLeaveNty = 0x0008, kMessage = 0x2000;

double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

struct Options {
    std::string Workload = "group";
    int Members = 1000;
    int Joins = 10000;
    std::string Store = "sqlite";  // sqlite | none
    int ConnectWindow = 256;
    double Timeout = 180;  // seconds allowed for each phase
    std::string ServerBin;
    std::map<std::string, std::string> Keys;
};

const char* Usage()
{
    return "usage: BenchGroupJoins [options]\n"
           "  --workload group|one-conn  one group of N members, or K joins on one connection (group)\n"
           "  --members N                members of the group (1000)\n"
           "  --joins K                  joins of the one connection (10000)\n"
           "  --store sqlite|none        the server's store (sqlite)\n"
           "  --connect-window C         logins under way at once (256)\n"
           "  --timeout S                seconds allowed for each phase (180)\n"
           "  --server-bin PATH          the Signalling program to start\n"
           "  --set Key=Value            configuration key for the started server (repeatable)\n";
}

int Parse(int argc, char** argv, Options& o, std::string& err)
{
    auto onValue = [&](const std::string& k, const std::string& v, std::string&) {
        long n = 0;
        double d = 0;
        if (k == "--workload") {
            o.Workload = v;
            return v == "group" || v == "one-conn" ? EBenchArg::Taken : EBenchArg::BadValue;
        }
        if (k == "--store") {
            o.Store = v;
            return v == "sqlite" || v == "none" ? EBenchArg::Taken : EBenchArg::BadValue;
        }
        if (k == "--members" || k == "--joins" || k == "--connect-window") {
            if (!BenchArgLong(v, 1, 100000, n))
                return EBenchArg::BadValue;
            (k == "--members" ? o.Members : k == "--joins" ? o.Joins : o.ConnectWindow) = static_cast<int>(n);
            return EBenchArg::Taken;
        }
        if (k == "--timeout") {
            if (!BenchArgDouble(v, 1, 3600, d))
                return EBenchArg::BadValue;
            o.Timeout = d;
            return EBenchArg::Taken;
        }
        if (k == "--server-bin") {
            o.ServerBin = v;
            return EBenchArg::Taken;
        }
        if (k == "--set") {
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return EBenchArg::BadValue;
            o.Keys[v.substr(0, eq)] = v.substr(eq + 1);
            return EBenchArg::Taken;
        }
        return EBenchArg::Unknown;
    };
    return BenchWalkArgs(argc, argv, {}, "<missing>", [](const std::string&) {}, onValue, err);
}

int ConnectTo(uint16_t port, bool blocking)
{
    const int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Cuts whole packets off the front of in; calls fn(command, packet) for each.
template <class Fn>
void CutPackets(std::string& in, Fn fn)
{
    size_t at = 0;
    while (in.size() - at >= 20) {
        uint32_t len = 0;
        std::memcpy(&len, in.data() + at, 4);
        if (len < 20 || in.size() - at < len)
            break;
        uint16_t cmd = 0;
        std::memcpy(&cmd, in.data() + at + 18, 2);
        fn(cmd, reinterpret_cast<const uint8_t*>(in.data() + at), len);
        at += len;
    }
    in.erase(0, at);
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A blocking connection that reads packets until the wanted command comes.
class Conn {
public:
    explicit Conn(uint16_t port) : m_fd(ConnectTo(port, true)) {}
    ~Conn()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    bool Send(const std::string& pkt) { return m_fd >= 0 && WriteAll(m_fd, pkt); }
    // Waits for a packet of cmd until deadlineNs; its decoded form in out.
    bool WaitCmd(uint16_t cmd, int64_t deadlineNs, BenchReceived* out = nullptr)
    {
        for (;;) {
            bool found = false;
            CutPackets(m_in, [&](uint16_t c, const uint8_t* p, uint32_t n) {
                if (found || c != cmd) {
                    if (!found)
                        return;
                    m_keep.append(reinterpret_cast<const char*>(p), n);
                    return;
                }
                found = true;
                if (out)
                    ReadBenchPacket(p, n, *out);
            });
            if (found) {
                m_in = m_keep + m_in;
                m_keep.clear();
                return true;
            }
            const int64_t left = deadlineNs - BenchNowNs();
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, 1000))) <= 0)
                continue;
            char buf[65536];
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            m_in.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_in, m_keep;
};

enum Phase { kSetup = 0, kJoins = 1, kDepartures = 2, kAfter = 3, kPhases = 4 };
const char* const kPhaseNames[kPhases] = {"setup", "joins", "departures", "after"};

// Round trips of one kind, per phase.
class Samples {
public:
    void Add(int phase, int64_t ns)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_ns[phase].push_back(ns);
    }
    // "n=.. p50=.. max=.." of a phase, in ms.
    std::string Text(int phase)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        std::vector<int64_t> v = m_ns[phase];
        if (v.empty())
            return "n=0";
        std::sort(v.begin(), v.end());
        char buf[128];
        std::snprintf(buf, sizeof buf, "n=%zu p50=%.1f max=%.1f ms", v.size(), Ms(v[v.size() / 2]), Ms(v.back()));
        return buf;
    }
    double MaxMs(int phase)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_ns[phase].empty() ? 0 : Ms(*std::max_element(m_ns[phase].begin(), m_ns[phase].end()));
    }

private:
    std::mutex m_mtx;
    std::vector<int64_t> m_ns[kPhases];
};

// The bystander: a login prober and a group-message prober, each one round
// trip at a time, 20 ms apart, until told to stop. A round trip that gets no
// answer within the time-out counts as the time-out.
class Bystander {
public:
    Bystander(uint16_t port, std::atomic<int>& phase, int64_t timeoutNs)
        : m_port(port), m_phase(phase), m_timeoutNs(timeoutNs), m_packets(16)
    {
    }

    // Logs in the message pair and joins their group; false on failure.
    bool Setup()
    {
        m_a.reset(new Conn(m_port));
        m_b.reset(new Conn(m_port));
        const int64_t end = BenchNowNs() + 10'000'000'000LL;
        BenchReceived r;
        if (!m_a->Ok() || !m_b->Ok() || !m_a->Send(m_packets.Login("by-a", 1)) ||
            !m_b->Send(m_packets.Login("by-b", 1)) || !m_a->WaitCmd(kLoginRsp, end) ||
            !m_b->WaitCmd(kLoginRsp, end) || !m_a->Send(m_packets.Join("by-a", "by-g", 2)) ||
            !m_b->Send(m_packets.Join("by-b", "by-g", 2)) || !m_a->WaitCmd(kJoinRsp, end, &r) || r.Code != 0 ||
            !m_b->WaitCmd(kJoinRsp, end, &r) || r.Code != 0)
            return false;
        return true;
    }

    void Start()
    {
        m_run = true;
        m_threads.emplace_back([this] { LoginLoop(); });
        m_threads.emplace_back([this] { MessageLoop(); });
    }
    void Stop()
    {
        m_run = false;
        for (auto& t : m_threads)
            t.join();
        m_threads.clear();
    }

    Samples Logins, Messages;

private:
    void LoginLoop()
    {
        BenchPackets packets(16);
        for (uint32_t i = 0; m_run; ++i) {
            const int phase = m_phase;
            const int64_t t0 = BenchNowNs();
            Conn c(m_port);
            const bool ok = c.Ok() && c.Send(packets.Login("by-login-" + std::to_string(i), i + 1)) &&
                            c.WaitCmd(kLoginRsp, t0 + m_timeoutNs);
            Logins.Add(phase, ok ? BenchNowNs() - t0 : m_timeoutNs);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void MessageLoop()
    {
        for (uint32_t i = 0; m_run; ++i) {
            const int phase = m_phase;
            const int64_t t0 = BenchNowNs();
            BenchReceived r;
            bool ok = m_a->Send(m_packets.GroupMessage("by-a", 0, "by-g", 10 + i, static_cast<uint64_t>(t0)));
            // Deliveries of earlier, timed-out messages are skipped.
            while (ok) {
                ok = m_b->WaitCmd(kMessage, t0 + m_timeoutNs, &r);
                if (!ok || static_cast<int64_t>(r.SentNs) == t0)
                    break;
            }
            Messages.Add(phase, ok ? BenchNowNs() - t0 : m_timeoutNs);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    uint16_t m_port;
    std::atomic<int>& m_phase;
    int64_t m_timeoutNs;
    BenchPackets m_packets;
    std::unique_ptr<Conn> m_a, m_b;
    std::atomic<bool> m_run{false};
    std::vector<std::thread> m_threads;
};

// Non-blocking member connections served by one epoll loop on the calling
// thread: reads and counts the answers and notices each one gets.
class Members {
public:
    Members(uint16_t port, int count) : m_port(port), m_fds(static_cast<size_t>(count), -1),
                                         m_in(static_cast<size_t>(count))
    {
        m_ep = epoll_create1(EPOLL_CLOEXEC);
    }
    ~Members()
    {
        CloseAll();
        close(m_ep);
    }

    // Connects and logs in every member as user prefix + index, at most
    // window at a time. False when one fails or the deadline passes.
    bool LoginAll(const std::string& prefix, int window, int64_t deadlineNs)
    {
        BenchPackets packets(16);
        size_t next = 0;
        int under = 0;
        while (LoggedIn < static_cast<int>(m_fds.size())) {
            while (under < window && next < m_fds.size()) {
                const int fd = ConnectTo(m_port, false);
                if (fd < 0)
                    return false;
                m_fds[next] = fd;
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = next;
                epoll_ctl(m_ep, EPOLL_CTL_ADD, fd, &ev);
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 5000);
                if (!WriteAll(fd, packets.Login(prefix + std::to_string(next), 1)))
                    return false;
                ++next;
                ++under;
            }
            const int before = LoggedIn;
            if (!Pump(deadlineNs, 10))
                return false;
            under -= LoggedIn - before;
        }
        return true;
    }

    int Fd(size_t i) const { return m_fds[i]; }
    size_t Size() const { return m_fds.size(); }

    // Serves the connections for up to waitMs; false past the deadline.
    bool Pump(int64_t deadlineNs, int waitMs)
    {
        if (BenchNowNs() > deadlineNs)
            return false;
        epoll_event evs[256];
        const int n = epoll_wait(m_ep, evs, 256, waitMs);
        for (int i = 0; i < n; ++i) {
            const size_t idx = evs[i].data.u64;
            char buf[65536];
            for (;;) {
                const ssize_t r = recv(m_fds[idx], buf, sizeof buf, 0);
                if (r <= 0)
                    break;
                m_in[idx].append(buf, static_cast<size_t>(r));
            }
            CutPackets(m_in[idx], [&](uint16_t cmd, const uint8_t* p, uint32_t len) {
                BenchReceived rec;
                if (cmd == kLoginRsp) {
                    ++LoggedIn;
                } else if (cmd == kJoinRsp) {
                    ReadBenchPacket(p, len, rec);
                    ++(rec.Code == 0 ? Joined : JoinRefused);
                } else if (cmd == kLeaveNty) {
                    ++LeaveNotices;
                }
            });
        }
        return true;
    }

    // Closes every connection from first on (abrupt, as a crowd that goes).
    void CloseFrom(size_t first)
    {
        for (size_t i = first; i < m_fds.size(); ++i) {
            if (m_fds[i] >= 0) {
                epoll_ctl(m_ep, EPOLL_CTL_DEL, m_fds[i], nullptr);
                close(m_fds[i]);
                m_fds[i] = -1;
            }
        }
    }
    void CloseAll() { CloseFrom(0); }

    int LoggedIn = 0, Joined = 0, JoinRefused = 0;
    long LeaveNotices = 0;

private:
    uint16_t m_port;
    int m_ep;
    std::vector<int> m_fds;
    std::vector<std::string> m_in;
};

struct Phases {
    std::atomic<int> Now{kSetup};
};

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string err;
    if (Parse(argc, argv, o, err) != 0) {
        std::fprintf(err == "help" ? stdout : stderr, "%s%s%s", err == "help" ? "" : err.c_str(),
                     err == "help" ? "" : "\n", Usage());
        return err == "help" ? 0 : 2;
    }
    BenchRaiseFileLimit();

    // Members idle for a long time while the group fills: no keepalives
    // are sent, so the server's inactivity limit is raised.
    std::map<std::string, std::string> keys = {{"NetActiveSvrTimeoutMsec", "3600000"}};
    if (o.Store == "sqlite") {
        keys["EnableDBEngine"] = "1";
        keys["RDBType"] = "2";
        keys["SQLiteDBFile"] = "store.db";
    }
    for (const auto& kv : o.Keys)
        keys[kv.first] = kv.second;
    BenchServer server;
    const std::string bin = o.ServerBin.empty() ? BenchDefaultServerBin() : o.ServerBin;
    if (server.Start(bin, keys, err) != 0) {
        std::fprintf(stderr, "server did not start: %s\n", err.c_str());
        return 1;
    }
    const uint16_t port = server.TcpPort();
    const int64_t timeoutNs = static_cast<int64_t>(o.Timeout * 1e9);
    const bool group = o.Workload == "group";
    std::printf("server: pid %d, %s; workload %s, %d %s, store %s; load %s\n", server.Pid(), bin.c_str(),
                o.Workload.c_str(), group ? o.Members : o.Joins, group ? "members" : "joins", o.Store.c_str(),
                BenchLoadAvg().c_str());
    std::fflush(stdout);

    Phases phases;
    Bystander by(port, phases.Now, 30'000'000'000LL);
    if (!by.Setup()) {
        std::fprintf(stderr, "the bystander could not log in and join\n");
        return 1;
    }
    // Group: N members plus the watcher (index 0), who stays.
    Members members(port, group ? o.Members + 1 : 1);
    if (!members.LoginAll(group ? "member-" : "joiner-", o.ConnectWindow, BenchNowNs() + timeoutNs)) {
        std::fprintf(stderr, "members did not log in (%d of %zu)\n", members.LoggedIn, members.Size());
        return 1;
    }
    BenchPackets packets(16);
    by.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few samples before

    const std::string groupId = "joins-g";
    if (group) {
        if (!WriteAll(members.Fd(0), packets.Join("member-0", groupId, 2)))
            return 1;
        while (members.Joined < 1 && members.Pump(BenchNowNs() + timeoutNs, 10)) {
        }
    }
    const int wanted = group ? o.Members + 1 : o.Joins;
    const long long cpu0 = ProcCpuTicks(server.Pid());
    phases.Now = kJoins;
    std::printf("phase: joins\n");
    std::fflush(stdout);
    const int64_t j0 = BenchNowNs();
    if (group) {
        for (size_t i = 1; i < members.Size(); ++i)
            WriteAll(members.Fd(i), packets.Join("member-" + std::to_string(i), groupId, 2));
    } else {
        std::string burst;
        for (int i = 0; i < o.Joins; ++i)
            burst += packets.Join("joiner-0", "many-g" + std::to_string(i), static_cast<uint32_t>(2 + i));
        WriteAll(members.Fd(0), burst);
    }
    const int64_t joinDeadline = j0 + timeoutNs;
    while (members.Joined + members.JoinRefused < wanted && members.Pump(joinDeadline, 10)) {
    }
    const int64_t j1 = BenchNowNs();
    const long long cpu1 = ProcCpuTicks(server.Pid());
    phases.Now = kAfter;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    int64_t d0 = 0, d1 = 0;
    long long cpu2 = cpu1, cpu3 = cpu1;
    if (group) {
        // Every member but the watcher goes at once.
        const long noticesBefore = members.LeaveNotices;
        cpu2 = ProcCpuTicks(server.Pid());
        phases.Now = kDepartures;
        std::printf("phase: departures\n");
        std::fflush(stdout);
        d0 = BenchNowNs();
        members.CloseFrom(1);
        while (members.LeaveNotices - noticesBefore < o.Members && members.Pump(d0 + timeoutNs, 10)) {
        }
        d1 = BenchNowNs();
        cpu3 = ProcCpuTicks(server.Pid());
        phases.Now = kAfter;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    by.Stop();

    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double joinS = static_cast<double>(j1 - j0) / 1e9;
    std::printf("joins: %d of %d answered (%d refused) in %.3f s = %.0f joins/s, server CPU %.2f s\n",
                members.Joined - (group ? 1 : 0), group ? o.Members : o.Joins, members.JoinRefused, joinS,
                (members.Joined - (group ? 1 : 0)) / joinS, static_cast<double>(cpu1 - cpu0) / tick);
    if (group)
        std::printf("departures: %ld of %d leave notices at the watcher in %.3f s, server CPU %.2f s\n",
                    members.LeaveNotices, o.Members, static_cast<double>(d1 - d0) / 1e9,
                    static_cast<double>(cpu3 - cpu2) / tick);
    for (int ph : {kJoins, kDepartures, kAfter}) {
        if (!group && ph == kDepartures)
            continue;
        std::printf("bystander during %s: login %s; group message %s\n", kPhaseNames[ph],
                    by.Logins.Text(ph).c_str(), by.Messages.Text(ph).c_str());
    }
    std::printf("RESULT workload=%s n=%d joins_per_s=%.0f join_s=%.3f departure_s=%.3f login_max_ms=%.1f "
                "message_max_ms=%.1f departure_login_max_ms=%.1f departure_message_max_ms=%.1f load=%s\n",
                o.Workload.c_str(), group ? o.Members : o.Joins, (members.Joined - (group ? 1 : 0)) / joinS, joinS,
                static_cast<double>(d1 - d0) / 1e9, by.Logins.MaxMs(kJoins), by.Messages.MaxMs(kJoins),
                by.Logins.MaxMs(kDepartures), by.Messages.MaxMs(kDepartures), BenchLoadAvg().c_str());
    std::fflush(stdout);
    members.CloseAll();
    std::printf("server stop: %s\n", server.Stop().c_str());
    return 0;
}
