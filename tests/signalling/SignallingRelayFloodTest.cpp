// One sender's burst of user messages to one recipient, through the real
// server: the sender is slowed (its reading held while the recipient is
// backed up) or, when it keeps the recipient backed up, ended; the
// recipient is never ended for it, and a second sender to the same
// recipient still gets its messages through. Group fan-out keeps its rule:
// a member that cannot keep up with the group is the one that goes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"
#include "server/CLoginCheck.h"

using namespace sigtest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kLoginRsp = 0x8001, kJoinRsp = 0x8005, kMessage = 0x2000, kAck = 0xA000;
// About the size of a sender's request of a few hundred keys.
constexpr size_t kContent = 3000;
// Past what the kernel's socket buffers of a connection that does not read
// take in (up to 8 MiB here), so that the server's own backlog fills.
constexpr int kDeepBurst = 4000;

std::string Bytes(const CZDataBufPtr& b)
{
    return Str(b);
}

// The burst: count user (or group) messages to recver, ids prefix0 .. prefixN-1.
std::string Burst(const std::string& sender, const std::string& recver, const std::string& prefix, int count,
                  uint32_t type = 1)
{
    std::string out;
    out.reserve(static_cast<size_t>(count) * (kContent + 200));
    for (int k = 0; k < count; ++k)
        out += Bytes(Message(Spec(sender, recver, std::string(kContent, 'x'), prefix + std::to_string(k) + ";", type)));
    return out;
}

// A raw TCP client that reads only when told to: a recipient that is slow,
// or does not read at all.
class RawClient {
public:
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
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
    bool Write(const std::string& bytes, std::chrono::milliseconds within = 3000ms)
    {
        size_t off = 0;
        const auto end = Clock::now() + within;
        while (off < bytes.size() && Clock::now() < end) {
            const ssize_t n = ::send(m_fd, bytes.data() + off, bytes.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                off += static_cast<size_t>(n);
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                std::this_thread::sleep_for(1ms);
            else
                return false;
        }
        return off == bytes.size();
    }
    // Reads at most max bytes that are there now; false once the server closed.
    bool ReadSome(size_t max)
    {
        std::string buf(max, '\0');
        const ssize_t n = ::recv(m_fd, &buf[0], max, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n > 0 && m_keep)
            m_got.append(buf.data(), static_cast<size_t>(n));
        return n > 0 || errno == EAGAIN || errno == EINTR;
    }
    // Ids with that prefix seen in what was read.
    size_t Seen(const std::string& prefix) const
    {
        std::set<std::string> ids;
        for (size_t at = m_got.find(prefix); at != std::string::npos; at = m_got.find(prefix, at + 1)) {
            const size_t end = m_got.find(';', at);
            if (end != std::string::npos && end - at < 16)
                ids.insert(m_got.substr(at, end - at));
        }
        return ids.size();
    }
    // Whether that id (with its ';') is in what was read.
    bool Has(const std::string& id) const { return m_got.find(id) != std::string::npos; }
    // What is read is dropped.
    void Discard() { m_keep = false; }

private:
    int m_fd = -1;
    bool m_keep = true;
    std::string m_got;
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

// Distinct message ids with that prefix among the Message packets c got
// within timeoutMs of quiet.
size_t CollectIds(SigTestClient* c, const std::string& prefix, size_t want, int quietMs)
{
    std::set<std::string> ids;
    std::string pkt;
    while (ids.size() < want && c->WaitCmd(kMessage, pkt, quietMs)) {
        std::shared_ptr<CSigMessage> m;
        if (Body(pkt, &CSigPkg::ParseMessage, m) && m->MsgId.compare(0, prefix.size(), prefix) == 0)
            ids.insert(m->MsgId);
    }
    return ids.size();
}

void StartServer(SignallingProcess& s)
{
    s.logTags = "  <DLTAG_DISCONNECT DLLV_INFO=\"1\"/>\n";
    s.keys["GMsgCountPerInterval"] = "1000000";
    ASSERT_TRUE(s.Start()) << s.Stdout();
}

class SignallingRelayFlood : public ::testing::TestWithParam<SigTransport> {};

// A recipient that reads (over the parameter's transport) as fast as it
// can gets a 4 MB burst over KCP from one sender and small messages from a
// second one: it stays, and both arrive whole unless the flooder is the one
// ended. What paces the burst here is the flooder's KCP window, which never
// lets more out than the recipient has taken; the slower reader below is
// what the server's push-back is for.
TEST_P(SignallingRelayFlood, TheKcpWindowPacesABurstToARecipientThatReadsAtOnce)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    std::string pkt;
    auto room = LoggedIn(GetParam(), s.PortFor(static_cast<int>(GetParam())), "room", 1, pkt);
    ASSERT_TRUE(room);
    room->StartKeepalive(1000);
    // The flooder over KCP (as the room's senders come), the second one over TCP.
    auto flooder = LoggedIn(SigTransport::Kcp, s.UdpPort(), "flooder", 1, pkt);
    auto other = LoggedIn(SigTransport::Tcp, s.TcpPort(), "other", 1, pkt);
    ASSERT_TRUE(flooder && other);

    constexpr int kBurst = 1400;   // 4.3 MB
    constexpr int kOthers = 40;
    const std::string burst = Burst("flooder", "room", "F", kBurst);
    std::thread first([&] { flooder->SendBytes(burst); });
    std::thread second([&] {
        for (int k = 0; k < kOthers; ++k) {
            other->Send(Message(Spec("other", "room", "hello", "O" + std::to_string(k) + ";")));
            std::this_thread::sleep_for(5ms);
        }
    });
    // Both are read at once, as a room's own client does.
    std::set<std::string> f, o;
    const auto end = Clock::now() + 30s;
    while ((f.size() < kBurst || o.size() < kOthers) && Clock::now() < end && !room->Closed()) {
        if (!room->WaitCmd(kMessage, pkt, 2000))
            break;
        std::shared_ptr<CSigMessage> m;
        ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMessage, m));
        (m->MsgId[0] == 'F' ? f : o).insert(m->MsgId);
    }
    second.join();
    first.join();
    EXPECT_FALSE(room->Closed());
    EXPECT_EQ(static_cast<size_t>(kOthers), o.size()) << "the second sender's share";
    const bool flooderEnded = Records(s, "Disconnect By Recipient Backlog!", "flooder") > 0;
    if (!flooderEnded) {
        EXPECT_EQ(static_cast<size_t>(kBurst), f.size()) << "the burst arrives whole, or its sender goes";
    } else {
        EXPECT_TRUE(flooder->WaitClosed(3000));
    }
    // The recipient is still served, and so is the flooder once the
    // recipient has drained.
    ASSERT_TRUE(other->Send(Message(Spec("other", "room", "after", "after;"))));
    EXPECT_EQ(1u, CollectIds(room.get(), "after", 1, 3000));
    if (!flooderEnded) {
        ASSERT_TRUE(flooder->Send(Message(Spec("flooder", "room", "again", "again;"))));
        EXPECT_EQ(1u, CollectIds(room.get(), "again", 1, 3000)) << "the flooder is still held";
    }
    EXPECT_EQ(0u, Records(s, "Disconnect!", "room"));
    EXPECT_EQ(0u, Records(s, "Disconnect By Recipient Backlog!", "room"));
    EXPECT_EQ(0u, Records(s, "Disconnect By Recipient Backlog!", "other"));
}

// A recipient that reads about 100 kB a second gets a 1.2 MB burst (what
// it reads in 12 s) over the parameter's transport: the burst arrives whole with its sender
// held, or its sender is ended; the recipient is never ended, and every
// message acknowledged with Code 0 reaches it.
TEST_P(SignallingRelayFlood, ABurstToARecipientThatReadsSlowerArrivesWholeOrItsSenderGoes)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    RawClient room;
    ASSERT_TRUE(room.Connect(s.TcpPort()));
    ASSERT_TRUE(room.Write(Bytes(Login("room", 1))));
    std::string pkt;
    auto flooder = LoggedIn(GetParam(), s.PortFor(static_cast<int>(GetParam())), "flooder", 1, pkt);
    ASSERT_TRUE(flooder);
    std::this_thread::sleep_for(300ms);

    constexpr int kBurst = 400;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // One message at a time, as a client's requests go out.
        for (int k = 0; k < kBurst && !stop; ++k)
            if (!flooder->Send(Message(Spec("flooder", "room", std::string(kContent, 'x'),
                                            "F" + std::to_string(k) + ";"))))
                break;
    });
    const std::string keepalive = Raw(0xFFFF, "");
    bool roomOpen = true;
    const auto end = Clock::now() + 30s;
    for (int tick = 1; roomOpen && Clock::now() < end && room.Seen("F") < static_cast<size_t>(kBurst); ++tick) {
        roomOpen = room.Write(keepalive) && room.ReadSome(10240);
        if (tick % 10 == 0 && Records(s, "Disconnect!", "flooder") > 0)
            break;
        std::this_thread::sleep_for(100ms);
    }
    stop = true;
    writer.join();
    // What waits is read at once now.
    for (auto quiet = Clock::now() + 1s; roomOpen && Clock::now() < quiet;) {
        const size_t before = room.Seen("F");
        roomOpen = room.ReadSome(1 << 20);
        if (room.Seen("F") != before)
            quiet = Clock::now() + 1s;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(roomOpen);
    EXPECT_EQ(0u, Records(s, "Disconnect!", "room"));
    const bool flooderEnded = Records(s, "Disconnect By Recipient Backlog!", "flooder") > 0;
    if (!flooderEnded) {
        int whole = 0;
        for (int k = 0; k < kBurst; ++k)
            whole += room.Has("F" + std::to_string(k) + ";") ? 1 : 0;
        EXPECT_EQ(kBurst, whole) << "the burst arrives whole, or its sender goes";
    }
    // Every Code 0 names a message the recipient got.
    std::set<std::string> acked;
    while (flooder->WaitCmd(kAck, pkt, 1000)) {
        std::shared_ptr<CSigMessageAck> a;
        if (Body(pkt, &CSigPkg::ParseMessageAck, a) && a->Code == 0)
            acked.insert(a->MsgId);
    }
    size_t lost = 0;
    for (const auto& id : acked)
        lost += room.Has(id) ? 0 : 1;
    EXPECT_EQ(0u, lost) << "of " << acked.size() << " acknowledged with Code 0";
}

INSTANTIATE_TEST_SUITE_P(Transports, SignallingRelayFlood, ::testing::Values(SigTransport::Kcp, SigTransport::Tcp),
                         [](const ::testing::TestParamInfo<SigTransport>& i) {
                             return std::string(SigTransportName(i.param));
                         });

// A recipient that logs in and then reads nothing: the flooder is held
// and, while the recipient stays backed up, ended; the recipient is not.
TEST(SignallingRelayFloodSlow, ASenderThatKeepsARecipientBackedUpIsTheOneEnded)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    RawClient room, flooder;
    ASSERT_TRUE(room.Connect(s.TcpPort()));
    ASSERT_TRUE(room.Write(Bytes(Login("room", 1))));
    ASSERT_TRUE(flooder.Connect(s.TcpPort()));
    flooder.Discard();
    ASSERT_TRUE(flooder.Write(Bytes(Login("flooder", 1))));
    std::this_thread::sleep_for(300ms);
    const std::string burst = Burst("flooder", "room", "F", kDeepBurst);
    // Held, the flooder's writes wait; they fail once it is ended.
    std::atomic<bool> flooderOpen{true};
    std::thread writer([&] {
        flooder.Write(burst, 20000ms);
        while (flooderOpen && flooder.ReadSome(65536))
            std::this_thread::sleep_for(20ms);
        flooderOpen = false;
    });

    // The recipient keeps itself alive but reads a trickle only.
    const std::string keepalive = Raw(0xFFFF, "");
    bool roomOpen = true;
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && Records(s, "Disconnect!", "flooder") == 0 && roomOpen) {
        roomOpen = room.Write(keepalive) && room.ReadSome(512);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(1u, Records(s, "Disconnect By Recipient Backlog!", "flooder")) << "the flooder is ended, and why";
    EXPECT_EQ(1u, Records(s, "Disconnect!", "flooder"));
    flooderOpen = false;
    writer.join();
    EXPECT_TRUE(roomOpen);
    EXPECT_EQ(0u, Records(s, "Disconnect!", "room"));
    // What was sent before the flooder went still reaches the recipient.
    const auto drainEnd = Clock::now() + 10s;
    while (Clock::now() < drainEnd && room.ReadSome(65536) && room.Seen("F") < 100)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(room.Seen("F"), 100u);
    EXPECT_EQ(0u, Records(s, "Disconnect!", "room"));
}

// A group member that does not read is ended as before, and neither the
// sender nor the members that read are held back for it.
TEST(SignallingRelayFloodGroup, AGroupMemberThatCannotKeepUpIsStillTheOneEnded)
{
    SignallingProcess s;
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    std::string pkt;
    auto sender = LoggedIn(SigTransport::Tcp, s.TcpPort(), "sender", 1, pkt);
    auto reader = LoggedIn(SigTransport::Tcp, s.TcpPort(), "reader", 1, pkt);
    ASSERT_TRUE(sender && reader);
    for (auto* c : {sender.get(), reader.get()}) {
        const std::string user = c == sender.get() ? "sender" : "reader";
        ASSERT_TRUE(c->Send(Join(user, user, "g", 2)));
        ASSERT_TRUE(c->WaitCmd(kJoinRsp, pkt));
    }
    RawClient deaf;
    ASSERT_TRUE(deaf.Connect(s.TcpPort()));
    ASSERT_TRUE(deaf.Write(Bytes(Login("deaf", 1))));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(deaf.Write(Bytes(Join("deaf", "deaf", "g", 2))));
    std::this_thread::sleep_for(300ms);

    constexpr int kBurst = kDeepBurst;
    const std::string burst = Burst("sender", "g", "G", kBurst, 2);
    std::thread writer([&] { sender->SendBytes(burst); });
    EXPECT_EQ(static_cast<size_t>(kBurst), CollectIds(reader.get(), "G", kBurst, 5000));
    writer.join();
    // Every message is acknowledged to the sender, which stays.
    int acks = 0;
    while (acks < kBurst && sender->WaitCmd(kAck, pkt, 3000))
        ++acks;
    EXPECT_EQ(kBurst, acks);
    EXPECT_FALSE(sender->Closed());
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end && Records(s, "Disconnect!", "deaf") == 0)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1u, Records(s, "Disconnect!", "deaf"));
    EXPECT_EQ(0u, Records(s, "Disconnect!", "sender"));
    EXPECT_EQ(0u, Records(s, "Disconnect By Recipient Backlog!", "sender"));
}

}  // namespace

// The room's own receiver answers a client that asks and never reads the
// answers: that client is the slow reader and is ended, as before; the
// receiver is never held back or ended for it, and what it says to
// another sender goes out at once.
TEST(SignallingRelayFloodOwner, AClientThatDoesNotReadTheOwnersAnswersIsTheOneEnded)
{
    const std::string owner = "rx-0a11ce", secret = "5ecret0f7he0wner0123456789abcdef0123456789abcdef0123456789abcd";
    SignallingProcess s;
    {
        std::ofstream f(s.Dir() + "/owner.key");
        f << "UserId=" << owner << "\nSecret=" << secret << "\n";
    }
    ASSERT_EQ(0, ::chmod((s.Dir() + "/owner.key").c_str(), 0600));
    s.keys["OwnerLoginFile"] = "owner.key";
    ASSERT_NO_FATAL_FAILURE(StartServer(s));
    RawClient room, asker, observer;
    ASSERT_TRUE(room.Connect(s.TcpPort()));
    room.Discard();
    ASSERT_TRUE(room.Write(Bytes(Login(owner, 1, CLoginCheck::MakeToken(secret, owner)))));
    ASSERT_TRUE(asker.Connect(s.TcpPort()));
    ASSERT_TRUE(asker.Write(Bytes(Login("asker", 1))));
    ASSERT_TRUE(observer.Connect(s.TcpPort()));
    ASSERT_TRUE(observer.Write(Bytes(Login("observer", 1))));
    std::this_thread::sleep_for(300ms);

    // Answers to the asker, which reads nothing, while the room reads all
    // that comes to it.
    const std::string answers = Burst(owner, "asker", "A", kDeepBurst);
    std::atomic<bool> written{false};
    std::thread writer([&] { written = room.Write(answers, 20000ms); });
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && !written && room.ReadSome(65536))
        std::this_thread::sleep_for(1ms);
    writer.join();
    EXPECT_TRUE(written) << "the owner's writes were held back";
    const auto logged = Clock::now() + 5s;
    while (Clock::now() < logged && Records(s, "Disconnect!", "asker") == 0)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(1u, Records(s, "Disconnect!", "asker")) << "the client that does not read is ended";

    // What the owner says next reaches another sender at once.
    const auto sent = Clock::now();
    ASSERT_TRUE(room.Write(Burst(owner, "observer", "O", 1)));
    while (Clock::now() - sent < 2s && observer.ReadSome(65536) && observer.Seen("O") == 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(1u, observer.Seen("O")) << "the owner's next message did not reach the observer within 2 s";
    EXPECT_TRUE(room.ReadSome(65536)) << "the owner's connection was ended";
    EXPECT_EQ(0u, Records(s, "Disconnect!", owner));
    EXPECT_EQ(0u, Records(s, "Disconnect By Recipient Backlog!", owner));
}
