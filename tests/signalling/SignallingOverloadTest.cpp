// The real server under more than it can carry: clients that flood a group
// with messages, whether they read what they are sent or not, cannot make
// the server's memory grow without bound, the server answers a fresh login
// at once afterwards and falls idle; a peer's close frees its connection at
// once, whatever the connection was doing.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"
#include "SocketStates.h"
#include "WsClientFrame.h"

using namespace sigtest;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kLoginRsp = 0x8001;
constexpr uint16_t kJoinRsp = 0x8005;
using Clock = std::chrono::steady_clock;

// A raw TCP client that writes and never reads: its receive buffer is
// small, so what the server sends it soon waits in the server. Over
// WebSocket it upgrades first and sends its bytes as masked binary frames
// (Wire); it reads nothing after the 101 head either.
class DeafClient {
public:
    ~DeafClient() { Close(); }
    bool Connect(uint16_t port, bool ws)
    {
        if (!Connect(port))
            return false;
        m_ws = ws;
        return !ws || Upgrade(port);
    }
    // The bytes as they go on the wire: as they are over TCP, one masked
    // binary frame over WebSocket.
    std::string Wire(const std::string& bytes) const
    {
        if (!m_ws)
            return bytes;
        const unsigned char key[4] = {0x21, 0x43, 0x65, 0x87};
        return WsClientFrame(bytes, key);
    }
    // Writes bytes over and over until run goes false or the connection
    // fails, each time on from where the socket stopped taking them (a
    // WebSocket stream must not be cut inside a frame).
    void Pump(const std::string& bytes, const std::atomic<bool>& run)
    {
        size_t off = 0;
        while (run) {
            const ssize_t n = ::send(m_fd, bytes.data() + off, bytes.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                off = (off + static_cast<size_t>(n)) % bytes.size();
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                std::this_thread::sleep_for(1ms);
            } else {
                return;
            }
        }
    }
    bool Connect(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    // Writes as much of bytes as the socket takes within timeoutMs; the
    // count written, -1 when the connection failed.
    long Write(const std::string& bytes, int timeoutMs)
    {
        size_t off = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (off < bytes.size() && Clock::now() < end) {
            const ssize_t n = ::send(m_fd, bytes.data() + off, bytes.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                off += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                std::this_thread::sleep_for(1ms);
            } else {
                return -1;
            }
        }
        return static_cast<long>(off);
    }
    // Reads and drops what arrives until run goes false or the connection
    // ends (a client that keeps up with what it is sent).
    void Discard(const std::atomic<bool>& run)
    {
        char buf[65536];
        while (run) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return;
            if (n < 0)
                std::this_thread::sleep_for(1ms);
        }
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    bool Upgrade(uint16_t port)
    {
        const std::string req = "GET /signal HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Origin: http://127.0.0.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
        if (Write(req, 2000) != static_cast<long>(req.size()))
            return false;
        // The 101 head, byte by byte up to the blank line.
        std::string head;
        const auto end = Clock::now() + 3s;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (Clock::now() > end)
                return false;
            char c;
            const ssize_t n = ::recv(m_fd, &c, 1, MSG_DONTWAIT);
            if (n == 1)
                head.push_back(c);
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return false;
            else
                std::this_thread::sleep_for(1ms);
        }
        return head.compare(0, 12, "HTTP/1.1 101") == 0;
    }

    int m_fd = -1;
    bool m_ws = false;
};

std::string Bytes(const CZDataBufPtr& p)
{
    return Str(p);
}

// The resident memory of a process in KiB, from /proc; -1 when unreadable.
long RssKiB(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// User plus system CPU time of a process in clock ticks; -1 when unreadable.
long CpuTicks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = -1, stime = -1;
    // Fields after the name start at the state (field 3); utime is 14, stime 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

size_t DisconnectRecords(const SignallingProcess& s)
{
    const std::vector<std::string> t = s.LogTexts();
    return static_cast<size_t>(std::count_if(t.begin(), t.end(), [](const std::string& x) {
        return x.rfind("Disconnect", 0) == 0;
    }));
}

// Records of KCP connections with that text.
size_t KcpRecords(const SignallingProcess& s, const std::string& text)
{
    const std::string logged = "\"ELog\":\"" + text + "\"";
    const std::vector<std::string> lines = s.LogLines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(logged) != std::string::npos && l.find("\"net_proto\":\"KCP\"") != std::string::npos;
    }));
}

// Some whole second within limitS seconds in which the server used less
// than a third of a core.
bool FallsIdle(pid_t pid, int limitS)
{
    const long hz = sysconf(_SC_CLK_TCK);
    for (int i = 0; i < limitS; ++i) {
        const long before = CpuTicks(pid);
        std::this_thread::sleep_for(1s);
        const long used = CpuTicks(pid) - before;
        if (before >= 0 && used * 3 < hz)
            return true;
    }
    return false;
}

template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Starts the server with every connection's end logged.
void StartLoggingEnds(SignallingProcess& s)
{
    s.logTags = "  <DLTAG_DISCONNECT DLLV_INFO=\"1\"/>\n";
    ASSERT_TRUE(s.Start()) << s.Stdout();
}

// A member of group, logged in as "talker", that reads what it is sent.
std::unique_ptr<SigTestClient> Talker(SigTransport t, uint16_t port, const std::string& group)
{
    std::string pkt;
    auto talker = LoggedIn(t, port, "talker", 1, pkt);
    EXPECT_TRUE(talker->Send(Join("talker", "talker", group, 2)));
    EXPECT_TRUE(talker->WaitCmd(kJoinRsp, pkt, 3000));
    return talker;
}

bool FreshLoginAnswered(uint16_t port, const std::string& user, int timeoutMs)
{
    auto c = SigTestClient::Make(SigTransport::Tcp);
    if (!c->Connect(port))
        return false;
    std::string pkt;
    return c->Send(Login(user, 1)) && c->WaitCmd(kLoginRsp, pkt, timeoutMs);
}

// Clients that send group messages as fast as their sockets take them,
// more than the server can deliver: its memory stays bounded, a fresh login
// is answered within a second once they are gone, and it falls idle.
void Flood(bool theyRead)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartLoggingEnds(s));
    constexpr int kFlooders = 20;
    std::vector<std::unique_ptr<DeafClient>> flooders;
    std::vector<std::string> floods;
    for (int i = 0; i < kFlooders; ++i) {
        const std::string user = "flood" + std::to_string(i);
        auto c = std::make_unique<DeafClient>();
        ASSERT_TRUE(c->Connect(s.TcpPort()));
        ASSERT_GT(c->Write(Bytes(Login(user, 1)) + Bytes(Join(user, user, "flood", 2)), 2000), 0);
        // A few hundred group messages in one buffer, written again and again.
        std::string flood;
        for (int k = 0; k < 400; ++k)
            flood += Bytes(Message(Spec(user, "flood", std::string(64, 'x'), user + "-" + std::to_string(k), 2)));
        floods.push_back(flood);
        flooders.push_back(std::move(c));
    }
    std::this_thread::sleep_for(300ms);
    const long baseline = RssKiB(s.Pid());
    ASSERT_GT(baseline, 0);

    std::atomic<bool> run{true};
    std::vector<std::thread> threads;
    for (int i = 0; i < kFlooders; ++i) {
        DeafClient* c = flooders[static_cast<size_t>(i)].get();
        const std::string* bytes = &floods[static_cast<size_t>(i)];
        threads.emplace_back([&run, c, bytes] {
            while (run && c->Write(*bytes, 200) >= 0) {
            }
        });
        if (theyRead)
            threads.emplace_back([&run, c] { c->Discard(run); });
    }
    long peak = baseline;
    const auto end = Clock::now() + 4s;
    while (Clock::now() < end) {
        peak = std::max(peak, RssKiB(s.Pid()));
        std::this_thread::sleep_for(50ms);
    }
    run = false;
    for (auto& t : threads)
        t.join();
    peak = std::max(peak, RssKiB(s.Pid()));
    // Each connection may hold about 1 MiB of output, and each worker a
    // bounded queue; the rest must not pile up in the server.
    EXPECT_LT(peak - baseline, 256L * 1024) << "baseline " << baseline << " KiB, peak " << peak << " KiB";
    ASSERT_TRUE(s.Running());

    flooders.clear();
    EXPECT_TRUE(FreshLoginAnswered(s.TcpPort(), "after-flood", 1000)) << "no login answer within a second";

    EXPECT_TRUE(FallsIdle(s.Pid(), 5)) << "the server stayed busy after the load stopped";
    // Every flooder's connection is gone.
    EXPECT_TRUE(Eventually([&] { return DisconnectRecords(s) >= kFlooders; }, 3000ms)) << DisconnectRecords(s);
    EXPECT_EQ(0, CloseWaitAfter(s.TcpPort(), 1000));
    EXPECT_EQ(0, s.Stop());
}

TEST(SignallingOverload, FloodersThatNeverReadDoNotGrowTheServerWithoutBound)
{
    Flood(false);
}

TEST(SignallingOverload, FloodersThatReadEverythingDoNotGrowTheServerWithoutBound)
{
    Flood(true);
}

TEST(SignallingOverload, APeersCloseFreesItsConnectionAtOnce)
{
    // The default idle time-out is 20 s: a connection gone within a couple
    // of seconds was freed because its peer closed.
    struct Case {
        const char* what;
        bool ws;         // the peer is a WebSocket client
        bool backedUp;   // the server's output to the peer waits unsent
        bool midFlood;   // the peer closes while still writing messages
    };
    const std::vector<Case> cases = {
        {"a logged-in peer that is idle", false, false, false},
        {"a peer whose output the server holds", false, true, false},
        {"a peer that closes while flooding", false, true, true},
        {"a WebSocket peer that is idle", true, false, false},
        {"a WebSocket peer whose output the server holds", true, true, false},
        {"a WebSocket peer that closes while flooding", true, true, true},
    };
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartLoggingEnds(s));
    // A reading member whose group copies back the deaf peer's output up.
    auto talker = Talker(SigTransport::Tcp, s.TcpPort(), "room");
    size_t closed = DisconnectRecords(s);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string user = "peer" + std::to_string(n++);
        const uint16_t port = c.ws ? s.WsPort() : s.TcpPort();
        DeafClient peer;
        ASSERT_TRUE(peer.Connect(port, c.ws));
        ASSERT_GT(peer.Write(peer.Wire(Bytes(Login(user, 1)) + Bytes(Join(user, user, "room", 2))), 2000), 0);
        std::this_thread::sleep_for(200ms);
        if (c.backedUp) {
            // Large group messages from the talker: the peer reads none.
            const std::string big(3000, 'b');
            for (int k = 0; k < 400; ++k)
                talker->Send(Message(Spec("talker", "room", big, "t-" + std::to_string(n) + "-" + std::to_string(k), 2)));
        }
        std::atomic<bool> run{c.midFlood};
        std::thread flood;
        if (c.midFlood) {
            std::string bytes;
            for (int k = 0; k < 200; ++k)
                bytes += Bytes(Message(Spec(user, "room", std::string(64, 'y'), user + std::to_string(k), 2)));
            if (c.ws) {
                flood = std::thread([&, bytes] { peer.Pump(peer.Wire(bytes), run); });
            } else {
                flood = std::thread([&, bytes] {
                    while (run && peer.Write(bytes, 50) >= 0) {
                    }
                });
            }
            std::this_thread::sleep_for(300ms);
        }
        // SO_LINGER 0 in the flood case would reset; a plain close is what
        // clients do.
        run = false;
        if (flood.joinable())
            flood.join();
        peer.Close();
        EXPECT_TRUE(Eventually([&] { return DisconnectRecords(s) > closed; }, 2000ms))
            << "the server did not notice the close";
        closed = DisconnectRecords(s);
        EXPECT_EQ(0, CloseWaitAfter(port, 2000));
    }
    // Still serving.
    EXPECT_TRUE(FreshLoginAnswered(s.TcpPort(), "after-closes", 3000));
    talker->Close();
    EXPECT_EQ(0, s.Stop());
}

// KCP peers that vanish while a group's traffic is on its way to them: no
// disconnect request reaches the server, and nothing it sends them is
// acknowledged. The server serves their sessions only at their
// retransmission times instead of spinning on what their windows hold back,
// and ends each once a megabyte waits for it, long before the 20 s idle
// time-out.
TEST(SignallingOverload, VanishedKcpPeersAreNotPolledAndAreEndedAtTheBacklogLimit)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartLoggingEnds(s));
    auto talker = Talker(SigTransport::Kcp, s.UdpPort(), "gone");
    std::string pkt;
    constexpr size_t kGone = 6;
    for (size_t i = 0; i < kGone; ++i) {
        const std::string user = "gone" + std::to_string(i);
        auto peer = LoggedIn(SigTransport::Kcp, s.UdpPort(), user, 1, pkt);
        ASSERT_TRUE(peer->Send(Join(user, user, "gone", 2)));
        ASSERT_TRUE(peer->WaitCmd(kJoinRsp, pkt, 3000));
        peer->Close();  // no goodbye
    }
    const auto vanished = Clock::now();

    // Messages of about 150 bytes, sent in bursts of 100.
    int seq = 0;
    auto burst = [&] {
        std::string bytes;
        for (int k = 0; k < 100; ++k)
            bytes += Bytes(Message(Spec("talker", "gone", std::string(64, 'v'), "v" + std::to_string(seq++), 2)));
        return bytes;
    };
    const size_t perMessage = burst().size() / 100;

    // More than a send window for each vanished peer, far less than the
    // limit: the rest waits behind the window.
    while (static_cast<size_t>(seq) * perMessage < 200 * 1024) {
        ASSERT_TRUE(talker->SendBytes(burst()));
        std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(FallsIdle(s.Pid(), 3)) << "the server spins on sessions it cannot send to";
    EXPECT_EQ(KcpRecords(s, "Disconnect!"), 0u) << "ended below the limit";

    // Past the limit for each of them.
    while (static_cast<size_t>(seq) * perMessage < 1536 * 1024) {
        ASSERT_TRUE(talker->SendBytes(burst()));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(Eventually([&] { return KcpRecords(s, "Disconnect!") >= kGone; }, 5000ms))
        << KcpRecords(s, "Disconnect!") << " of " << kGone << " ended";
    EXPECT_EQ(KcpRecords(s, "Disconnect By Active Over Time!"), 0u);
    EXPECT_LT(Clock::now() - vanished, 15s) << "too slow to tell the limit from the idle time-out";
    EXPECT_TRUE(FreshLoginAnswered(s.TcpPort(), "after-vanish", 3000));
    EXPECT_TRUE(FallsIdle(s.Pid(), 5));
    talker->Close();
    EXPECT_EQ(0, s.Stop());
}

}  // namespace
