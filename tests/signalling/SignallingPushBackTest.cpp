// The relay's push-back against the real server, with more than one sender:
// a crowd of senders that are each small, a WebSocket sender, flooders
// beside a sender that sends little, messages that come through Redis. The
// recipient that reads is never the one ended, a light sender is never the
// one cut, and every message acknowledged with Code 0 reaches the recipient.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"
#include "sig/PacketHeader.h"
#include "support/RedisTestServer.h"

using namespace sigtest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kJoinRsp = 0x8005, kMessage = 0x2000, kAck = 0xA000;
constexpr size_t kContent = 3000;

std::string OneMessage(const std::string& sender, const std::string& recver, const std::string& id)
{
    return Str(Message(Spec(sender, recver, std::string(kContent, 'x'), id)));
}

// A TCP peer driven by the test's own loop, never blocking: what it is to
// send waits in its own buffer (bounded by the caller), and what it reads
// is cut into packets: the acknowledgements it gets (id -> code) and the
// message ids.
class Peer {
public:
    // A recipient that reads a trickle takes a small socket buffer, so
    // that what waits for it waits in the server.
    explicit Peer(std::string user, int rcvbuf = 0) : User(std::move(user)), m_rcvbuf(rcvbuf) {}
    ~Peer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Connect(uint16_t port)
    {
        const int rcvbuf = m_rcvbuf;
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return false;
        if (rcvbuf > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno != EINPROGRESS)
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        return ::poll(&p, 1, 3000) == 1 && !(p.revents & (POLLERR | POLLHUP));
    }
    void Queue(const std::string& bytes) { m_out += bytes; }
    size_t Unsent() const { return m_out.size(); }
    // Writes what the socket takes now.
    void Flush()
    {
        while (!m_out.empty() && !Closed) {
            const ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                m_out.erase(0, static_cast<size_t>(n));
            } else {
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    Closed = true;
                return;
            }
        }
    }
    // Reads at most max bytes that are there now.
    void Read(size_t max)
    {
        char buf[65536];
        while (max > 0 && !Closed) {
            const ssize_t n = ::recv(m_fd, buf, std::min(max, sizeof(buf)), MSG_DONTWAIT);
            if (n == 0) {
                Closed = true;
                return;
            }
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    Closed = true;
                return;
            }
            max -= static_cast<size_t>(n);
            Cut(buf, static_cast<size_t>(n));
        }
    }

    const std::string User;
    bool Closed = false;
    std::map<std::string, uint32_t> Acks;
    std::set<std::string> Got;
    size_t Notices = 0;

private:
    void Cut(const char* data, size_t n)
    {
        m_in.append(data, n);
        size_t at = 0;
        while (m_in.size() - at >= SIG_HEAD_LEN) {
            PacketHeader h;
            PacketHeaderRead(reinterpret_cast<const uint8_t*>(m_in.data() + at), h);
            if (h.TotalLen < SIG_HEAD_LEN || m_in.size() - at < h.TotalLen)
                break;
            const std::string pkt = m_in.substr(at, h.TotalLen);
            at += h.TotalLen;
            if (h.Command == kAck) {
                std::shared_ptr<CSigMessageAck> a;
                if (Body(pkt, &CSigPkg::ParseMessageAck, a))
                    Acks[a->MsgId] = a->Code;
            } else if (h.Command == kMessage) {
                std::shared_ptr<CSigMessage> m;
                if (Body(pkt, &CSigPkg::ParseMessage, m))
                    Got.insert(m->MsgId);
            } else if (h.Command != 0xFFFF) {
                ++Notices;
            }
        }
        m_in.erase(0, at);
    }

    int m_fd = -1;
    int m_rcvbuf;
    std::string m_out, m_in;
};

size_t Records(const SignallingProcess& s, const std::string& text, const std::string& user)
{
    size_t n = 0;
    for (const auto& line : s.LogLines())
        if (line.find("\"ELog\":\"" + text + "\"") != std::string::npos &&
            line.find("\"user_id\":\"" + user + "\"") != std::string::npos)
            ++n;
    return n;
}

size_t RecordsOfText(const SignallingProcess& s, const std::string& text)
{
    size_t n = 0;
    for (const auto& line : s.LogLines())
        if (line.find("\"ELog\":\"" + text + "\"") != std::string::npos)
            ++n;
    return n;
}

void StartServer(SignallingProcess& s)
{
    s.logTags = "  <DLTAG_DISCONNECT DLLV_INFO=\"1\"/><DLTAG_SENDPACKET DLLV_INFO=\"1\"/>\n";
    s.keys["GMsgCountPerInterval"] = "1000000";
    ASSERT_TRUE(s.Start()) << s.Stdout();
}

// Logs the peers in (and into the group, when given) and waits for the
// answers.
void LogIn(uint16_t port, std::vector<std::unique_ptr<Peer>>& peers, const std::string& group = "")
{
    for (auto& p : peers) {
        ASSERT_TRUE(p->Connect(port)) << p->User;
        p->Queue(Str(Login(p->User, 1)));
        if (!group.empty())
            p->Queue(Str(Join(p->User, p->User, group, 2)));
        p->Flush();
    }
    std::this_thread::sleep_for(300ms);
    for (auto& p : peers)
        p->Read(1 << 20);
}

// Codes 0 that the recipient never got, among the acknowledgements the
// senders got.
std::vector<std::string> AckedButLost(const std::vector<Peer*>& senders, const Peer& recipient)
{
    std::vector<std::string> lost;
    for (const Peer* s : senders)
        for (const auto& kv : s->Acks)
            if (kv.second == 0 && recipient.Got.count(kv.first) == 0)
                lost.push_back(kv.first);
    return lost;
}

size_t Count(const std::vector<Peer*>& senders, bool ok)
{
    size_t n = 0;
    for (const Peer* s : senders)
        for (const auto& kv : s->Acks)
            n += (kv.second == 0) == ok ? 1 : 0;
    return n;
}

// The recipient reads all that waits for it, until quiet.
void Drain(Peer& recipient)
{
    const auto end = Clock::now() + 15s;
    size_t before = recipient.Got.size();
    auto quietSince = Clock::now();
    while (Clock::now() < end && !recipient.Closed && Clock::now() - quietSince < 1500ms) {
        recipient.Read(1 << 20);
        if (recipient.Got.size() != before) {
            before = recipient.Got.size();
            quietSince = Clock::now();
        }
        std::this_thread::sleep_for(10ms);
    }
}

// One case of a crowd: senders that each send at most `rate` bytes a second
// to a recipient that reads `readPerTick` bytes every 100 ms, in one group
// or not, for `seconds`.
struct CrowdCase {
    const char* name;
    int senders;
    int perTick;        // messages of each sender every 100 ms
    size_t readPerTick;
    bool inGroup;
    int seconds;
};

class SignallingPushBackCrowd : public ::testing::TestWithParam<CrowdCase> {};

// The crowd is held together (or its largest senders cut with the record):
// the recipient, which reads, is never ended, and every message
// acknowledged with Code 0 reaches it.
TEST_P(SignallingPushBackCrowd, TheRecipientIsNeverEndedAndEveryCodeZeroArrives)
{
    const CrowdCase c = GetParam();
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    std::vector<std::unique_ptr<Peer>> peers;
    peers.push_back(std::make_unique<Peer>("room", 4096));
    for (int k = 0; k < c.senders; ++k)
        peers.push_back(std::make_unique<Peer>("crowd" + std::to_string(k)));
    ASSERT_NO_FATAL_FAILURE(LogIn(s.TcpPort(), peers, c.inGroup ? "g" : ""));
    Peer& room = *peers[0];
    std::vector<Peer*> senders;
    for (size_t k = 1; k < peers.size(); ++k)
        senders.push_back(peers[k].get());

    const std::string keepalive = Raw(0xFFFF, "");
    int next = 0;
    const auto end = Clock::now() + std::chrono::seconds(c.seconds);
    while (Clock::now() < end && !room.Closed) {
        const auto tick = Clock::now();
        for (Peer* p : senders) {
            // A held sender's bytes wait here, a few messages at most.
            for (int m = 0; m < c.perTick && p->Unsent() < 4 * (kContent + 200); ++m)
                p->Queue(OneMessage(p->User, "room", "C" + std::to_string(next++) + ";"));
            p->Flush();
            p->Read(1 << 16);
        }
        room.Queue(keepalive);
        room.Flush();
        room.Read(c.readPerTick);
        std::this_thread::sleep_until(tick + 100ms);
    }
    const bool endedWhileFlooded = room.Closed;
    EXPECT_FALSE(room.Closed) << "the recipient was ended";
    Drain(room);
    for (Peer* p : senders)
        p->Read(1 << 20);
    EXPECT_FALSE(room.Closed);
    EXPECT_EQ(0u, Records(s, "Disconnect!", "room"));
    EXPECT_EQ(0u, Records(s, "Disconnect By Recipient Backlog!", "room"));
    const std::vector<std::string> lost = AckedButLost(senders, room);
    EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged with Code 0 and never delivered, first "
                              << (lost.empty() ? "" : lost[0]);
    // What a sender cut or refused was told: it was not a Code 0.
    const size_t cut = RecordsOfText(s, "Disconnect By Recipient Backlog!");
    // Light senders (well under 64 KiB a second) are held, never cut.
    if (c.perTick * (kContent + 200) * 10 <= 65536 / 2)
        EXPECT_EQ(0u, cut);
    std::cout << "[ crowd ] " << c.name << ": sent " << next << ", Code 0 " << Count(senders, true) << ", refused "
              << Count(senders, false) << ", delivered " << room.Got.size() << ", Code 0 not delivered "
              << lost.size() << ", senders cut " << cut << ", recipient ended "
              << (endedWhileFlooded ? "yes" : "no") << "\n";
}

// 120 senders at about 32 kB/s each in one group (light: held, never cut),
// 120 at about 96 kB/s in one group (those cut leave it, and the recipient
// hears of each leave), 200 at about 96 kB/s outside it; the recipient
// reads about 5 kB/s; then 60 to one that reads about 100 kB/s.
INSTANTIATE_TEST_SUITE_P(
    Crowds, SignallingPushBackCrowd,
    ::testing::Values(CrowdCase{"InAGroup", 120, 1, 512, true, 6}, CrowdCase{"HeavyInAGroup", 120, 3, 512, true, 6},
                      CrowdCase{"Large", 200, 3, 512, false, 5},
                      CrowdCase{"ReadsAHundredKilobytesASecond", 60, 2, 10240, false, 5}),
    [](const ::testing::TestParamInfo<CrowdCase>& i) { return std::string(i.param.name); });

// Six flooders and, beside them, a sender of one message every 100 ms (a
// quarter of what one sender alone may send before it is held): the light
// sender is never the one cut, and the recipient never ended.
TEST(SignallingPushBack, ALightSenderBesideFloodersIsNeverTheOneCut)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    std::vector<std::unique_ptr<Peer>> peers;
    peers.push_back(std::make_unique<Peer>("room", 4096));
    peers.push_back(std::make_unique<Peer>("light"));
    for (int k = 0; k < 6; ++k)
        peers.push_back(std::make_unique<Peer>("flood" + std::to_string(k)));
    ASSERT_NO_FATAL_FAILURE(LogIn(s.TcpPort(), peers));
    Peer& room = *peers[0];
    Peer& light = *peers[1];
    std::vector<Peer*> senders;
    for (size_t k = 1; k < peers.size(); ++k)
        senders.push_back(peers[k].get());
    // Each flooder's burst of 2,000 messages waits in its own buffer.
    for (size_t k = 2; k < peers.size(); ++k) {
        std::string burst;
        for (int m = 0; m < 2000; ++m)
            burst += OneMessage(peers[k]->User, "room", "F" + std::to_string(k) + "-" + std::to_string(m) + ";");
        peers[k]->Queue(burst);
    }
    const std::string keepalive = Raw(0xFFFF, "");
    int sent = 0;
    const auto end = Clock::now() + 8s;
    auto nextLight = Clock::now();
    while (Clock::now() < end && !room.Closed && !light.Closed) {
        if (Clock::now() >= nextLight) {
            light.Queue(OneMessage("light", "room", "L" + std::to_string(sent++) + ";"));
            room.Queue(keepalive);
            room.Flush();
            room.Read(512);
            nextLight += 100ms;
        }
        for (Peer* p : senders) {
            p->Flush();
            p->Read(1 << 16);
        }
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(light.Closed) << "the light sender was ended";
    EXPECT_FALSE(room.Closed) << "the recipient was ended";
    Drain(room);
    light.Read(1 << 20);
    EXPECT_EQ(0u, Records(s, "Disconnect!", "light"));
    EXPECT_EQ(0u, Records(s, "Disconnect!", "room"));
    size_t lightRefused = 0;
    for (const auto& kv : light.Acks)
        lightRefused += kv.second != 0 ? 1 : 0;
    EXPECT_EQ(0u, lightRefused) << "the light sender's messages wait, they are not refused";
    EXPECT_GE(light.Acks.size() + 2, static_cast<size_t>(sent)) << "every light message is answered";
    for (Peer* p : senders)
        p->Read(1 << 20);
    const std::vector<std::string> lost = AckedButLost(senders, room);
    EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged with Code 0 and never delivered";
}

// A WebSocket sender bursts at a TCP recipient that reads a trickle: the
// sender is held or cut, the recipient stays, and what was acknowledged
// with Code 0 arrives.
TEST(SignallingPushBack, AWebSocketSendersBurstHoldsOrCutsTheSenderNeverTheRecipient)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    std::vector<std::unique_ptr<Peer>> peers;
    peers.push_back(std::make_unique<Peer>("room", 4096));
    ASSERT_NO_FATAL_FAILURE(LogIn(s.TcpPort(), peers));
    Peer& room = *peers[0];
    std::string pkt;
    auto ws = LoggedIn(SigTransport::Ws, s.WsPort(), "wsflood", 1, pkt);
    ASSERT_TRUE(ws);

    constexpr int kBurst = 4000;
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // A write that the server does not take for 3 s fails: the sender
        // is held for that long, or gone.
        for (int k = 0; k < kBurst && !stop; ++k) {
            if (!ws->SendBytes(OneMessage("wsflood", "room", "W" + std::to_string(k) + ";")))
                break;
            ++written;
        }
    });
    const std::string keepalive = Raw(0xFFFF, "");
    const auto end = Clock::now() + 8s;
    while (Clock::now() < end && !room.Closed) {
        room.Queue(keepalive);
        room.Flush();
        room.Read(512);
        std::this_thread::sleep_for(100ms);
    }
    stop = true;
    writer.join();
    EXPECT_FALSE(room.Closed) << "the recipient was ended";
    // Held, the burst is not all read by now (the sockets' buffers on the
    // way take megabytes of it), let alone acknowledged.
    std::map<std::string, uint32_t> acks;
    auto takeAck = [&] {
        std::shared_ptr<CSigMessageAck> a;
        if (Body(pkt, &CSigPkg::ParseMessageAck, a))
            acks[a->MsgId] = a->Code;
    };
    while (ws->WaitCmd(kAck, pkt, 0))
        takeAck();
    const size_t early = acks.size();
    EXPECT_LT(early, static_cast<size_t>(kBurst)) << "the WebSocket sender was never held";
    Drain(room);
    EXPECT_EQ(0u, Records(s, "Disconnect!", "room"));
    // The sender's acknowledgements: every Code 0 names a message the
    // recipient got.
    while (acks.size() < static_cast<size_t>(written.load()) && ws->WaitCmd(kAck, pkt, 1000))
        takeAck();
    size_t ok = 0, lost = 0;
    for (const auto& kv : acks) {
        if (kv.second != 0)
            continue;
        ++ok;
        lost += room.Got.count(kv.first) == 0 ? 1 : 0;
    }
    EXPECT_EQ(0u, lost) << "of " << ok << " acknowledged with Code 0";
    std::cout << "[ ws ] written " << written << ", acknowledged while held " << early << ", after "
              << acks.size() << ", delivered " << room.Got.size() << ", cut "
              << Records(s, "Disconnect By Recipient Backlog!", "wsflood") << "\n";
}

// Two servers over one Redis: a sender on the first floods a recipient on
// the second that reads a trickle. The second server drops what its
// recipient cannot take, with a record, and keeps the recipient.
TEST(SignallingPushBack, MessagesFromRedisToASlowRecipientAreDroppedNotTheRecipient)
{
    RedisTestServer redis;
    ASSERT_TRUE(redis.Start());
    SignallingProcess s1, s2;
    for (SignallingProcess* s : {&s1, &s2}) {
        s->UseRedis(redis.Port(), redis.Password());
        ASSERT_NO_FATAL_FAILURE(StartServer(*s));
    }
    const auto ready = Clock::now() + 10s;
    while (Clock::now() < ready && redis.NumSub("B:Broadcast") < 2)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(2, redis.NumSub("B:Broadcast"));
    std::vector<std::unique_ptr<Peer>> there, here;
    there.push_back(std::make_unique<Peer>("room", 4096));
    ASSERT_NO_FATAL_FAILURE(LogIn(s2.TcpPort(), there));
    const auto subscribed = Clock::now() + 10s;
    while (Clock::now() < subscribed && redis.NumSub("U:room") < 1)
        std::this_thread::sleep_for(20ms);
    here.push_back(std::make_unique<Peer>("flooder"));
    ASSERT_NO_FATAL_FAILURE(LogIn(s1.TcpPort(), here));
    Peer& room = *there[0];
    Peer& flooder = *here[0];
    std::string burst;
    for (int m = 0; m < 3000; ++m)
        burst += OneMessage("flooder", "room", "R" + std::to_string(m) + ";");
    flooder.Queue(burst);
    const std::string keepalive = Raw(0xFFFF, "");
    const auto end = Clock::now() + 6s;
    auto nextRead = Clock::now();
    while (Clock::now() < end && !room.Closed) {
        flooder.Flush();
        flooder.Read(1 << 16);
        if (Clock::now() >= nextRead) {
            room.Queue(keepalive);
            room.Flush();
            room.Read(512);
            nextRead += 100ms;
        }
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(room.Closed) << "the recipient was ended";
    Drain(room);
    EXPECT_EQ(0u, Records(s2, "Disconnect!", "room"));
    EXPECT_GE(Records(s2, "Drop Message By Recipient Backlog!", "room"), 1u);
    EXPECT_GT(room.Got.size(), 100u);
    EXPECT_EQ(0, s1.Stop());
    EXPECT_EQ(0, s2.Stop());
}

// One sender floods a recipient that reads nothing: it is held, then
// ended; the recipient stays, and every message acknowledged with Code 0
// reaches it once it reads.
TEST(SignallingPushBack, EveryCodeZeroOfAFlooderHeldThenEndedReachesTheRecipient)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    std::vector<std::unique_ptr<Peer>> peers;
    peers.push_back(std::make_unique<Peer>("room", 4096));
    peers.push_back(std::make_unique<Peer>("flooder"));
    ASSERT_NO_FATAL_FAILURE(LogIn(s.TcpPort(), peers));
    Peer& room = *peers[0];
    Peer& flooder = *peers[1];
    std::string burst;
    for (int m = 0; m < 4000; ++m)
        burst += OneMessage("flooder", "room", "P" + std::to_string(m) + ";");
    flooder.Queue(burst);
    const std::string keepalive = Raw(0xFFFF, "");
    const auto end = Clock::now() + 16s;
    auto nextKeep = Clock::now();
    while (Clock::now() < end && !flooder.Closed && Records(s, "Disconnect!", "flooder") == 0) {
        flooder.Flush();
        flooder.Read(1 << 16);
        if (Clock::now() >= nextKeep) {
            room.Queue(keepalive);
            room.Flush();
            nextKeep += 200ms;
        }
        std::this_thread::sleep_for(5ms);
    }
    // The flooder may see its end before the server's log has it.
    const auto logged = Clock::now() + 5s;
    while (Clock::now() < logged && Records(s, "Disconnect By Recipient Backlog!", "flooder") == 0)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(1u, Records(s, "Disconnect By Recipient Backlog!", "flooder"));
    flooder.Read(1 << 22);
    Drain(room);
    EXPECT_FALSE(room.Closed);
    EXPECT_EQ(0u, Records(s, "Disconnect!", "room"));
    const std::vector<Peer*> senders{&flooder};
    EXPECT_GT(Count(senders, true), 100u);
    const std::vector<std::string> lost = AckedButLost(senders, room);
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << Count(senders, true)
                              << " acknowledged with Code 0 never delivered";
}

}  // namespace
