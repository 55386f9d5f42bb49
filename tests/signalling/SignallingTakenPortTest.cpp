// A start whose listener cannot be made: with one of its ports taken by
// someone else, the program ends with exit code 1 and the listener's texts,
// and none of the ports it did bind in the meantime took a connection (so
// no client was served either). Of two servers on the same ports, started
// together or one while the other runs, one serves and the other ends the
// same way at the first port they share, before it binds any other.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SignallingConfig.h"
#include "SignallingProcess.h"

using namespace sigtest;

namespace {

constexpr uint16_t kLoginRsp = 0x8001;

// A socket of ours bound (and for a stream, listening) on a loopback port.
class TakenPort {
public:
    explicit TakenPort(int type) : m_type(type)
    {
        for (int i = 0; i < 20 && m_fd < 0; ++i) {
            const uint16_t port = sigconf::FreePort(type);
            const int fd = socket(AF_INET, type, 0);
            sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, port);
            if (port != 0 && fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                (type != SOCK_STREAM || listen(fd, 16) == 0)) {
                m_fd = fd;
                m_port = port;
            } else if (fd >= 0) {
                close(fd);
            }
        }
    }
    ~TakenPort()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    uint16_t Port() const { return m_port; }

private:
    int m_type;
    int m_fd = -1;
    uint16_t m_port = 0;
};

// True when a plain TCP connect to the loopback port completes: some
// socket listens there, whether or not anyone serves it.
bool TcpConnectCompletes(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, port);
    const bool done = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return done;
}

// What clients met on one port while p ran: connects tried, connects the
// port took, and logins answered.
struct StartProbe {
    int tried = 0;
    int accepted = 0;
    int answered = 0;
};

// Connects to port again and again while p runs (within deadlineMs); where
// a connect completes, tries a login as a client of transport t.
StartProbe ProbeWhileRunning(SignallingProcess& p, SigTransport t, uint16_t port, int deadlineMs)
{
    StartProbe probe;
    uint32_t seq = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (p.Running() && std::chrono::steady_clock::now() < end) {
        ++probe.tried;
        if (!TcpConnectCompletes(port)) {
            // Refused at once: nothing listens there (yet).
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ++probe.accepted;
        auto c = SigTestClient::Make(t);
        if (c->Connect(port, 300) && c->Send(Login("early-" + std::to_string(seq), seq)) && c->Sees(kLoginRsp, 300))
            ++probe.answered;
        c->Close();
        ++seq;
    }
    return probe;
}

bool MakeCertificate(const std::string& dir, std::string& cert, std::string& key)
{
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                            " -subj /CN=localhost -keyout '" +
                            key + "' -out '" + cert + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct TakenCase {
    const char* name;
    int sockType;
    const char* portKey;
    bool wss;          // configure a certificate, so that the TLS listeners are made
    bool bindRetries;  // the taken port's bind is tried again for seconds
    std::vector<std::string> texts;
    SigTransport probe;  // a transport whose own port is free
};

TEST(SignallingTakenPortTest, ATakenPortEndsTheStartBeforeAnyClientIsServed)
{
    const std::vector<TakenCase> cases = {
        {"kcp",
         SOCK_DGRAM,
         "SignalUdpPort",
         false,
         false,
         {"Net Kcp Engine Create Listener V4 Failed!", "Net Kcp Engine Create Listener Failed!",
          "Net Kcp Engine Run Failed! Exit!"},
         SigTransport::Tcp},
        {"tcp",
         SOCK_STREAM,
         "SignalTcpPort",
         false,
         false,
         {"Net Tcp Engine Create Listener V4 Failed!", "Net Tcp Engine Create Listener Failed!",
          "Net Tcp Engine Run Failed! Exit!"},
         SigTransport::Ws},
        {"ws",
         SOCK_STREAM,
         "SignalWSPort",
         false,
         true,
         {"Net Np Engine Create Listener V4 Failed!", "Net Np Engine Create Listener Failed!",
          "Net Np Engine Run Failed! Exit!"},
         SigTransport::Tcp},
        {"wss",
         SOCK_STREAM,
         "SignalWSSPort",
         true,
         true,
         {"Net SNp Engine Create Listener V4 Failed!", "Net SNp Engine Create Listener Failed!",
          "Net Np Engine Run Failed! Exit!"},
         SigTransport::Tcp},
    };
    for (const TakenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TakenPort taken(c.sockType);
        ASSERT_NE(0, taken.Port());
        SignallingProcess p;
        p.keys[c.portKey] = std::to_string(taken.Port());
        if (c.wss) {
            std::string cert, key;
            ASSERT_TRUE(MakeCertificate(p.Dir(), cert, key)) << "the openssl command failed";
            p.keys["WssCertificateFile"] = cert;
            p.keys["WssPrivateKeyFile"] = key;
            p.keys["WssCACertificateFile"] = cert;
        }
        ASSERT_TRUE(p.Launch({"-c", "configure.xml"}));
        // The port picked for the probe's own transport, which nothing took.
        const uint16_t probePort = p.PortFor(static_cast<int>(c.probe));
        const StartProbe probe = ProbeWhileRunning(p, c.probe, probePort, 15000);
        EXPECT_EQ(1, p.Wait(10000)) << p.AllOutput();
        EXPECT_EQ(0, probe.answered) << "clients were served by a server that then ended";
        EXPECT_EQ(0, probe.accepted) << "of " << probe.tried
                                     << " connects, some were taken by a server that then ended";
        if (c.bindRetries) {
            // The taken port is tried for seconds: the probe ran meanwhile.
            EXPECT_GE(probe.tried, 10);
        }
        const auto texts = p.LogTexts();
        EXPECT_FALSE(FindInOrder(texts, c.texts).empty()) << ::testing::PrintToString(texts);
        EXPECT_TRUE(FindInOrder(texts, {"Server Run End!"}).empty());
    }
}

// True when a login over each of the three transports, on the given ports,
// is answered.
::testing::AssertionResult ServesEveryTransport(const sigconf::Ports& ports, const std::string& tag)
{
    const struct {
        SigTransport t;
        uint16_t port;
    } all[] = {{SigTransport::Tcp, ports.tcp}, {SigTransport::Kcp, ports.udp}, {SigTransport::Ws, ports.ws}};
    uint32_t seq = 1;
    for (const auto& a : all) {
        auto c = SigTestClient::Make(a.t);
        const std::string user = tag + "-" + SigTransportName(a.t);
        const bool answered = c->Connect(a.port) && c->Send(Login(user, seq)) && c->Sees(kLoginRsp, 3000);
        c->Close();
        if (!answered)
            return ::testing::AssertionFailure() << "no login answer over " << SigTransportName(a.t);
        ++seq;
    }
    return ::testing::AssertionSuccess();
}

// Waits (within deadlineMs) until p, which listens on ports, serves every
// transport.
::testing::AssertionResult ComesToServe(SignallingProcess& p, const sigconf::Ports& ports, const std::string& tag,
                                       int deadlineMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (int attempt = 0;; ++attempt) {
        if (!p.Running())
            return ::testing::AssertionFailure() << "the server ended";
        if (TcpConnectCompletes(ports.tcp) && TcpConnectCompletes(ports.ws))
            return ServesEveryTransport(ports, tag);
        if (std::chrono::steady_clock::now() >= end)
            return ::testing::AssertionFailure() << "the server did not come to listen";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct SharedPortsCase {
    const char* name;
    // Port keys the second server takes from the first; the others are its
    // own.
    std::vector<std::string> shared;
    // Started together (true), or the second once the first serves.
    bool together;
    int rounds;
};

TEST(SignallingTakenPortTest, OfTwoServersOnTheSamePortsOneServesAndTheOtherEndsAtItsFirstPort)
{
    const std::vector<SharedPortsCase> cases = {
        {"every port, started together",
         {"SignalUdpPort", "SignalTcpPort", "SignalWSPort", "SignalWSSPort"},
         true,
         4},
        {"the KCP port of a server that runs", {"SignalUdpPort"}, false, 1},
    };
    SignallingProcess certs;
    std::string cert, key;
    ASSERT_TRUE(MakeCertificate(certs.Dir(), cert, key)) << "the openssl command failed";
    for (const SharedPortsCase& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            const sigconf::Ports first = sigconf::PickPorts(INADDR_ANY);
            sigconf::Ports second = sigconf::PickPorts(INADDR_ANY);
            ASSERT_NE(0, first.tcp);
            ASSERT_NE(0, second.tcp);
            std::map<std::string, std::string> firstKeys = sigconf::BaseKeys(first);
            std::map<std::string, std::string> secondKeys = sigconf::BaseKeys(second);
            for (const std::string& k : c.shared)
                secondKeys[k] = firstKeys[k];
            second.udp = static_cast<uint16_t>(std::stoi(secondKeys["SignalUdpPort"]));
            second.tcp = static_cast<uint16_t>(std::stoi(secondKeys["SignalTcpPort"]));
            second.ws = static_cast<uint16_t>(std::stoi(secondKeys["SignalWSPort"]));

            SignallingProcess servers[2];
            for (int i = 0; i < 2; ++i) {
                for (const auto& kv : i == 0 ? firstKeys : secondKeys)
                    servers[i].keys[kv.first] = kv.second;
                servers[i].keys["WssCertificateFile"] = cert;
                servers[i].keys["WssPrivateKeyFile"] = key;
                servers[i].keys["WssCACertificateFile"] = cert;
            }
            if (c.together) {
                ASSERT_TRUE(servers[0].Launch({"-c", "configure.xml"}));
                ASSERT_TRUE(servers[1].Launch({"-c", "configure.xml"}));
            } else {
                ASSERT_TRUE(servers[0].Launch({"-c", "configure.xml"}));
                ASSERT_TRUE(ComesToServe(servers[0], first, "first")) << servers[0].AllOutput();
                ASSERT_TRUE(servers[1].Launch({"-c", "configure.xml"}));
            }

            // The one that ends: either, when started together.
            int ended = -1;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (ended < 0 && std::chrono::steady_clock::now() < end) {
                for (int i = 0; i < 2 && ended < 0; ++i) {
                    if (!servers[i].Running())
                        ended = i;
                }
                if (ended < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_NE(-1, ended) << "both servers run on the same ports\n"
                                 << servers[0].AllOutput() << "\n"
                                 << servers[1].AllOutput();
            if (!c.together) {
                EXPECT_EQ(1, ended) << "the server that ran first ended";
            }
            SignallingProcess& loser = servers[ended];
            SignallingProcess& winner = servers[1 - ended];
            EXPECT_EQ(1, loser.Wait(10000)) << loser.AllOutput();
            const auto texts = loser.LogTexts();
            EXPECT_FALSE(FindInOrder(texts,
                                     {"Net Kcp Engine Create Listener V4 Failed!", "Net Kcp Engine Create Listener Failed!",
                                      "Net Kcp Engine Run Failed! Exit!"})
                             .empty())
                << ::testing::PrintToString(texts);
            // It ended at its first port: no other engine was started, so
            // nothing else was bound.
            EXPECT_TRUE(FindInOrder(texts, {"Net Tcp Engine Thread Start!"}).empty())
                << ::testing::PrintToString(texts);
            EXPECT_TRUE(FindInOrder(texts, {"Net Np Engine Thread Start!"}).empty())
                << ::testing::PrintToString(texts);

            EXPECT_TRUE(ComesToServe(winner, ended == 1 ? first : second, "winner")) << winner.AllOutput();
            EXPECT_EQ(0, winner.Stop()) << winner.AllOutput();
        }
    }
}

// The ports picked for one server are all different: a server given one
// number for two of its listeners ends at the second of them (the port is
// claimed already), which would fail the tests above as if the server that
// stays could not start. Picked freely, two numbers agree in about one set of
// five thousand.
TEST(SignallingTakenPortTest, ThePortsPickedForOneServerAreAllDifferent)
{
    constexpr int kSets = 40000;
    int same = 0;
    for (int i = 0; i < kSets; ++i) {
        const sigconf::Ports p = sigconf::PickPorts(INADDR_ANY);
        // The UDP port is the TCP one's number on purpose; every other
        // listener has a port of its own.
        const uint16_t ports[] = {p.tcp, p.ws, p.wss, p.http};
        bool clash = false;
        for (std::size_t a = 0; a < std::size(ports); ++a) {
            ASSERT_NE(0, ports[a]) << "listener " << a;
            for (std::size_t b = a + 1; b < std::size(ports); ++b)
                clash = clash || ports[a] == ports[b];
        }
        same += clash;
    }
    EXPECT_EQ(0, same) << "of " << kSets << " sets";
}

// The gate the listeners wait at opens for a start that succeeds: every
// transport serves at once.
TEST(SignallingTakenPortTest, AStartThatMakesEveryListenerServesEveryTransport)
{
    SignallingProcess p;
    std::string cert, key;
    ASSERT_TRUE(MakeCertificate(p.Dir(), cert, key)) << "the openssl command failed";
    p.keys["WssCertificateFile"] = cert;
    p.keys["WssPrivateKeyFile"] = key;
    p.keys["WssCACertificateFile"] = cert;
    ASSERT_TRUE(p.Start()) << p.AllOutput();
    const SigTransport all[] = {SigTransport::Tcp, SigTransport::Kcp, SigTransport::Ws};
    uint32_t seq = 1;
    for (SigTransport t : all) {
        SCOPED_TRACE(SigTransportName(t));
        auto c = SigTestClient::Make(t);
        ASSERT_TRUE(c->Connect(p.PortFor(static_cast<int>(t))));
        ASSERT_TRUE(c->Send(Login("served-" + std::to_string(seq), seq)));
        std::string pkt;
        EXPECT_TRUE(c->WaitCmd(kLoginRsp, pkt));
        c->Close();
        ++seq;
    }
    EXPECT_EQ(0, p.Stop());
}

}  // namespace
