// The WebSocket listeners can be left off (EnableWS 0): the server then
// asks for neither WebSocket port, so another program listening on the ws
// port does not keep it from serving TCP and KCP clients. Told to open
// them (EnableWS 1, or the key absent), a ws port it cannot have still
// ends its start with exit code 1.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SignallingConfig.h"
#include "SignallingProcess.h"

namespace {

constexpr uint16_t kLoginRsp = 0x8001;

// Another program's TCP socket, listening on a port of 127.0.0.1 that the
// system chose.
class ForeignListener {
public:
    ForeignListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, 0);
        socklen_t len = sizeof a;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 4) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~ForeignListener()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Whether a login over t on port is answered within deadlineMs while p runs
// (the server may still be making its listeners at first).
bool LoginAnswered(SignallingProcess& p, SigTransport t, uint16_t port, const std::string& user, int deadlineMs)
{
    uint32_t seq = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (p.Running() && std::chrono::steady_clock::now() < end) {
        auto c = SigTestClient::Make(t);
        const bool answered = c->Connect(port, 500) && c->Send(sigtest::Login(user, seq++)) && c->Sees(kLoginRsp, 500);
        c->Close();
        if (answered)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(SignallingWsListenerOff, AnotherProgramOnTheWsPortKeepsOffTheWebSocketListenersOnly)
{
    ForeignListener foreign;
    ASSERT_NE(0, foreign.Port());
    SignallingProcess p;
    p.keys["SignalWSPort"] = std::to_string(foreign.Port());
    p.keys["EnableWS"] = "0";
    ASSERT_TRUE(p.Launch({"-c", "configure.xml"}));
    EXPECT_TRUE(LoginAnswered(p, SigTransport::Tcp, p.TcpPort(), "over-tcp", 10000)) << p.AllOutput();
    EXPECT_TRUE(LoginAnswered(p, SigTransport::Kcp, p.UdpPort(), "over-kcp", 10000)) << p.AllOutput();
    ASSERT_TRUE(p.Running()) << p.AllOutput();
    const auto texts = p.LogTexts();
    EXPECT_FALSE(FindInOrder(texts, {"Net Np Engine Listeners Off! EnableWS Is 0!"}).empty())
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(FindInOrder(texts, {"Net Np Engine Create Listener V4 Failed!"}).empty());
    EXPECT_EQ(0, p.Stop());
}

TEST(SignallingWsListenerOff, ToldToOpenTheWsListenerATakenWsPortStillEndsTheStart)
{
    // "1" and no key at all mean the same: open them.
    for (const char* value : std::vector<const char*>{"1", nullptr}) {
        SCOPED_TRACE(value ? value : "no key");
        ForeignListener foreign;
        ASSERT_NE(0, foreign.Port());
        SignallingProcess p;
        p.keys["SignalWSPort"] = std::to_string(foreign.Port());
        if (value)
            p.keys["EnableWS"] = value;
        ASSERT_TRUE(p.Launch({"-c", "configure.xml"}));
        // The taken ws port is tried for a few seconds before the start ends.
        EXPECT_EQ(1, p.Wait(20000)) << p.AllOutput();
        const auto texts = p.LogTexts();
        EXPECT_FALSE(FindInOrder(texts, {"Net Np Engine Create Listener V4 Failed!", "Net Np Engine Create Listener Failed!",
                                         "Net Np Engine Run Failed! Exit!"})
                         .empty())
            << ::testing::PrintToString(texts);
    }
}

}  // namespace
