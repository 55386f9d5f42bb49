// One holder per listening port: a port's claim is refused while another
// holds it and free again once let go; claims of other protocols, families
// and ports stand beside it. The KCP engine, whose sockets share their port
// with SO_REUSEPORT, binds the first of them only where no other socket is
// bound, so that a socket another program bound there with the same option
// is never joined.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "engine/CPortClaim.h"
#include "kcp/CKcpEngine.h"
#include "support/LogCapture.h"

namespace {

using Proto = CPortClaim::Proto;

// A socket of the given type bound to a port of 127.0.0.1 the system chose
// (with SO_REUSEPORT when asked), held while the object lives.
class LoopbackBoundSocket {
public:
    LoopbackBoundSocket(int type, bool reusePort)
    {
        m_fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (m_fd >= 0 && reusePort)
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~LoopbackBoundSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackBoundSocket(const LoopbackBoundSocket&) = delete;
    LoopbackBoundSocket& operator=(const LoopbackBoundSocket&) = delete;
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A TCP port of 127.0.0.1 the system chose, held while the object lives:
// no server of this machine claims its number meanwhile.
class KernelPort : public LoopbackBoundSocket {
public:
    KernelPort() : LoopbackBoundSocket(SOCK_STREAM, false) {}
};

TEST(PortClaim, OneHolderPerProtocolFamilyAndPort)
{
    const KernelPort one, two, three;
    const uint16_t port = one.Port(), other = two.Port(), third = three.Port();
    ASSERT_NE(0, port);
    ASSERT_NE(0, other);
    ASSERT_NE(0, third);
    CPortClaim held;
    ASSERT_TRUE(held.Take(Proto::Tcp, false, port));
    ASSERT_TRUE(held.Held());

    struct Case {
        const char* what;
        Proto proto;
        bool v6;
        uint16_t port;
        bool granted;
    };
    const Case cases[] = {
        {"the same port", Proto::Tcp, false, port, false},
        {"the other protocol", Proto::Udp, false, port, true},
        {"the other family", Proto::Tcp, true, port, true},
        {"another port", Proto::Tcp, false, other, true},
        {"port 0, which the system picks", Proto::Tcp, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPortClaim other;
        EXPECT_EQ(c.granted, other.Take(c.proto, c.v6, c.port));
        EXPECT_EQ(c.granted && c.port != 0, other.Held());
    }

    held.Release();
    EXPECT_FALSE(held.Held());
    CPortClaim next;
    EXPECT_TRUE(next.Take(Proto::Tcp, false, port)) << "a claim let go stays refused";
    // Taking again lets go of the claim held first.
    EXPECT_TRUE(next.Take(Proto::Tcp, false, third));
    EXPECT_TRUE(held.Take(Proto::Tcp, false, port));
}

class NullKcpOwner : public CKcpEngineCb {
public:
    int ProcessKcpEngineRecvData(CKcpEngine*, std::shared_ptr<CKcpConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return 0;
    }
    void ProcessKcpEngineDisconn(CKcpEngine*, std::shared_ptr<CKcpConn>&) override {}
    void ProcessKcpEngineError(CKcpEngine*) override {}
    int ProcessKcpEnginePacket(CNetPkgIdx&, std::shared_ptr<CNetConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return 0;
    }
    void ProcessKcpEngineSendResult(CNetCacheNode*, CNetResult&) override {}
};

// A UDP socket of "another program" on a port of 127.0.0.1 the system
// chose, with or without SO_REUSEPORT.
class ForeignUdpSocket : public LoopbackBoundSocket {
public:
    explicit ForeignUdpSocket(bool reusePort) : LoopbackBoundSocket(SOCK_DGRAM, reusePort) {}
};

TEST(KcpEnginePort, APortAnotherSocketHoldsIsRefusedWithTheListenerTexts)
{
    struct Case {
        const char* what;
        bool foreignReusePort;
        uint32_t loops;
    };
    const Case cases[] = {
        {"held with SO_REUSEPORT, the engine's sockets sharing the port", true, 2},
        {"held with SO_REUSEPORT, one socket", true, 1},
        {"held plainly, the engine's sockets sharing the port", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log("<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/>");
        ForeignUdpSocket foreign(c.foreignReusePort);
        ASSERT_NE(0, foreign.Port());
        CKcpEngineConf conf;
        conf.OwnThread = true;
        conf.OwnCache = true;
        conf.OwnSocket = false;
        conf.LoopCount = c.loops;
        conf.EnableV4 = true;
        conf.LocalAddrV4.IP = "127.0.0.1";
        conf.LocalAddrV4.Port = foreign.Port();
        NullKcpOwner owner;
        CKcpEngine engine(&owner, conf, nullptr);
        // The loop's body on a thread of the test's, so that its failure
        // ends no process; an engine that took the port runs until stopped.
        auto run = std::async(std::launch::async, [&engine] { return engine.Run(); });
        const bool ended = run.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!ended)
            engine.Stop();
        EXPECT_TRUE(ended) << "the engine shares the port of another socket";
        EXPECT_EQ(-1, run.get());
        EXPECT_EQ(1u, log.WaitText("Net Kcp Engine Create Listener V4 Failed!", 1).size());
        EXPECT_EQ(1u, log.WaitText("Net Kcp Engine Create Listener Failed!", 1).size());
    }
}

}  // namespace
