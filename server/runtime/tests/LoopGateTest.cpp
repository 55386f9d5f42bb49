// The loop gate: a loop that has made its parts while the gate is closed
// reports them bound, listens only once the gate lets the loops listen, and
// serves no event until the gate opens, however long it waits there; a loop
// asked to stop while it waits there ends without serving; an open gate
// (the default) holds nobody. A held TCP engine's socket is bound but
// refuses connects until the gate lets the loops listen, then takes them
// and serves what they sent only once the gate opens; an engine started
// without a thread of its own passes the gate the same way, on the thread
// that starts it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/ioctl.h>
#include <thread>

#include <event2/event.h>

#include "engine/CEngineLoop.h"
#include "engine/CLoopGate.h"
#include "support/LogCapture.h"
#include "support/PacketRecorder.h"
#include "support/RecordingTcpOwner.h"
#include "support/TcpTestClient.h"
#include "support/WaitUntil.h"
#include "tcp/CTcpEngine.h"
#include "ws/CNpEngine.h"

namespace {

// A loop whose one part is an event made active at once: the first turn
// of its event loop runs it.
class ProbeLoop : public CEngineLoop {
public:
    ProbeLoop() : CEngineLoop("Probe", true, nullptr) {}
    ~ProbeLoop() override { StopOnDestroy(); }

    int CreateParts() override
    {
        m_ev = event_new(m_base, -1, 0, &ProbeLoop::OnEvent, this);
        if (!m_ev)
            return -1;
        event_active(m_ev, 0, 0);
        return 0;
    }

    // -1 not run yet, 0 run while the gate was closed, 1 run with it open.
    std::atomic<int> ranWithGateOpen{-1};

    bool WaitRan(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ranWithGateOpen == -1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ranWithGateOpen != -1;
    }

protected:
    void ReleaseParts() override
    {
        if (m_ev)
            event_free(m_ev);
        m_ev = nullptr;
    }

private:
    static void OnEvent(evutil_socket_t, short, void* arg)
    {
        static_cast<ProbeLoop*>(arg)->ranWithGateOpen = CLoopGate::IsOpen() ? 1 : 0;
    }

    event* m_ev = nullptr;
};

// Notes whether the gate was open when a packet reached the owner.
class GateNotingOwner : public RecordingTcpOwner {
public:
    int ProcessTcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CZDataBuf>& pkg) override
    {
        if (!CLoopGate::IsOpen())
            ++servedHeld;
        return RecordingTcpOwner::ProcessTcpEnginePacket(idx, conn, pkg);
    }
    std::atomic<int> servedHeld{0};
};

// Leaves the gate open for the next test, whatever happened.
struct GateOpenAfter {
    ~GateOpenAfter() { CLoopGate::Open(); }
};

constexpr std::chrono::milliseconds kDeadline{5000};

// True once the loops that listen all wait at the gate to serve: a loop
// that let itself serve instead never gets there.
bool WaitHeldToServe(int loops)
{
    return WaitUntil([loops] { return CLoopGate::WaitingToServe() == loops; }, kDeadline);
}

// True once the peer has acknowledged everything sent on fd: the bytes are
// in the server's socket, for a loop that serves to read.
bool WaitAcknowledged(int fd)
{
    return WaitUntil(
        [fd] {
            int unacked = -1;
            return ::ioctl(fd, SIOCOUTQ, &unacked) == 0 && unacked == 0;
        },
        kDeadline);
}

CTcpEngineConf LoopbackConf()
{
    CTcpEngineConf conf;
    conf.EnableV4 = true;
    conf.LocalAddrV4.IP = "127.0.0.1";
    conf.ActiveTimeoutMs = 20000;
    return conf;
}

// A TCP engine without a thread of its own, on a base of the caller's that
// is freed once the engine is gone.
struct CallerBaseEngine {
    struct OwnedBase {
        event_base* ptr = event_base_new();
        ~OwnedBase()
        {
            if (ptr)
                event_base_free(ptr);
        }
    };

    CallerBaseEngine() : engine(&owner, Conf(), ownedBase.ptr) { owner.Attach(&engine); }

    static CTcpEngineConf Conf()
    {
        CTcpEngineConf conf = LoopbackConf();
        conf.OwnThread = false;
        return conf;
    }

    OwnedBase ownedBase;
    event_base* const base = ownedBase.ptr;
    GateNotingOwner owner;
    CTcpEngine engine;
};

TEST(LoopGate, AHeldLoopIsBoundThenListensAndServesOnlyOnceTheGateOpens)
{
    GateOpenAfter reopen;
    CLoopGate::Close();
    ProbeLoop loop;
    ASSERT_EQ(0, loop.Start());
    ASSERT_TRUE(loop.WaitBound(5000));
    EXPECT_TRUE(loop.IsBound());
    EXPECT_FALSE(loop.IsServing());

    CLoopGate::AllowListening();
    ASSERT_TRUE(loop.WaitListening(5000));
    // The probe's event was made active with the parts: a loop that served
    // would have run it on its first turn, before it came back to the gate.
    ASSERT_TRUE(WaitHeldToServe(1)) << "the loop listens but does not wait at the gate to serve";
    EXPECT_EQ(-1, loop.ranWithGateOpen.load()) << "the loop served an event before the gate opened";
    EXPECT_FALSE(loop.IsServing());

    CLoopGate::Open();
    ASSERT_TRUE(loop.WaitRan(5000));
    EXPECT_EQ(1, loop.ranWithGateOpen) << "the loop served an event while the gate was closed";
    EXPECT_TRUE(loop.IsServing());
    loop.Stop();
}

TEST(LoopGate, ALoopAskedToStopAtTheClosedGateEndsWithoutServing)
{
    struct Case {
        const char* where;
        bool letListen;
    };
    for (const Case& c : {Case{"held before it listens", false}, Case{"held while it listens", true}}) {
        SCOPED_TRACE(c.where);
        GateOpenAfter reopen;
        CLoopGate::Close();
        ProbeLoop loop;
        ASSERT_EQ(0, loop.Start());
        ASSERT_TRUE(loop.WaitBound(5000));
        if (c.letListen) {
            CLoopGate::AllowListening();
            ASSERT_TRUE(loop.WaitListening(5000));
            ASSERT_TRUE(WaitHeldToServe(1));
        }
        auto stopped = std::async(std::launch::async, [&loop] { loop.Stop(); });
        ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(5)))
            << "Stop waited for a gate nobody opens";
        EXPECT_EQ(-1, loop.ranWithGateOpen);
        EXPECT_FALSE(loop.IsBound());
        EXPECT_FALSE(loop.IsServing());
        EXPECT_FALSE(CLoopGate::IsOpen()) << "a stop does not open the gate for the other loops";
        EXPECT_EQ(0, CLoopGate::WaitingToServe());
    }
}

TEST(LoopGate, AHeldTcpEngineRefusesConnectsUntilItMayListenAndServesOnlyOnceOpen)
{
    GateOpenAfter reopen;
    CLoopGate::Close();
    GateNotingOwner owner;
    CTcpEngine engine(&owner, LoopbackConf(), nullptr);
    owner.Attach(&engine);
    ASSERT_EQ(0, engine.Start());
    ASSERT_TRUE(engine.WaitBound(5000));
    const uint16_t port = engine.GetListenPort(false);
    ASSERT_NE(0, port) << "the socket is bound while the gate holds the loop";
    {
        TcpTestClient early;
        EXPECT_NE(0, early.Connect(port, false)) << "the bound socket took a connection before it may listen";
    }

    CLoopGate::AllowListening();
    ASSERT_TRUE(engine.WaitListening(5000));
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(port, false)) << "the listening socket refused a connect";
    CNetPkgIdx req;
    ASSERT_EQ(0, client.Send(MakeLoginReq("alice", req)));
    // The login is in the server's socket and the loop waits at the gate:
    // had it served, it would have read and handed on the login by now.
    ASSERT_TRUE(WaitAcknowledged(client.Fd()));
    EXPECT_TRUE(WaitHeldToServe(1)) << "the engine listens but does not wait at the gate to serve";
    EXPECT_EQ(0, owner.servedHeld.load()) << "a packet was served before the gate opened";
    EXPECT_EQ(0u, owner.Rec.Packets().size());

    CLoopGate::Open();
    std::string answer;
    ASSERT_TRUE(client.RecvPacket(answer));
    EXPECT_EQ(0, owner.servedHeld.load()) << "a packet was served before the gate opened";
    EXPECT_EQ(1u, owner.Rec.Packets().size());
    engine.Stop();
}

// Without a thread of its own the engine makes its parts on the caller's
// thread and base; Start passes the gate there, and returns once the
// caller's loop may serve.
TEST(LoopGate, AnEngineWithoutItsOwnThreadPassesTheGateInStart)
{
    GateOpenAfter reopen;
    CLoopGate::Close();
    CallerBaseEngine held;
    ASSERT_NE(nullptr, held.base);
    GateNotingOwner& owner = held.owner;
    CTcpEngine& engine = held.engine;
    event_base* const base = held.base;
    auto started = std::async(std::launch::async, [&engine] { return engine.Start(); });
    ASSERT_TRUE(engine.WaitBound(5000));
    const uint16_t port = engine.GetListenPort(false);
    ASSERT_NE(0, port);
    {
        TcpTestClient early;
        EXPECT_NE(0, early.Connect(port, false)) << "the bound socket took a connection before it may listen";
    }
    EXPECT_NE(std::future_status::ready, started.wait_for(std::chrono::seconds(0)))
        << "Start returned while the gate holds the engine";

    CLoopGate::AllowListening();
    ASSERT_TRUE(engine.WaitListening(5000));
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(port, false)) << "the listening socket refused a connect";
    ASSERT_TRUE(WaitHeldToServe(1)) << "Start does not wait at the gate to serve";
    EXPECT_NE(std::future_status::ready, started.wait_for(std::chrono::seconds(0)))
        << "Start returned before the gate opened";

    CLoopGate::Open();
    ASSERT_EQ(std::future_status::ready, started.wait_for(kDeadline));
    ASSERT_EQ(0, started.get());
    EXPECT_TRUE(engine.IsServing());
    // The caller's loop serves the connection that waited in the backlog.
    CNetPkgIdx req;
    ASSERT_EQ(0, client.Send(MakeLoginReq("bob", req)));
    std::thread serve([base] { event_base_dispatch(base); });
    std::string answer;
    EXPECT_TRUE(client.RecvPacket(answer));
    EXPECT_EQ(0, owner.servedHeld.load());
    event_base_loopbreak(base);
    serve.join();
    engine.Stop();
}

TEST(LoopGate, AnEngineWithoutItsOwnThreadStoppedAtTheGateLeavesStart)
{
    GateOpenAfter reopen;
    CLoopGate::Close();
    CallerBaseEngine held;
    ASSERT_NE(nullptr, held.base);
    CTcpEngine& engine = held.engine;
    auto started = std::async(std::launch::async, [&engine] { return engine.Start(); });
    ASSERT_TRUE(engine.WaitBound(5000));
    auto stopped = std::async(std::launch::async, [&engine] { engine.Stop(); });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(kDeadline)) << "Stop waited for a gate nobody opens";
    ASSERT_EQ(std::future_status::ready, started.wait_for(kDeadline));
    EXPECT_EQ(-1, started.get()) << "a Start stopped at the gate reported the engine serving";
    EXPECT_EQ(0, engine.GetListenPort(false)) << "the stopped engine kept its socket";
    EXPECT_FALSE(CLoopGate::IsOpen());
}

// A TCP port of 127.0.0.1 that nobody held a moment ago.
uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

class NullNpOwner : public CNpEngineCb {
public:
    int ProcessNpEngineRecvData(CNpEngine*, std::shared_ptr<CNpConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return 0;
    }
    void ProcessNpEngineDisconn(CNpEngine*, std::shared_ptr<CNpConn>&) override {}
    void ProcessNpEngineError(CNpEngine*) override {}
    int ProcessNpEnginePacket(CNetPkgIdx&, std::shared_ptr<CNetConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return -1;
    }
    void ProcessNpEngineSendResult(CNetCacheNode*, CNetResult&) override {}
};

// The engines that listen on a TCP port, each with its owner, how it
// reports the port it bound and the texts its failed listener leaves.
struct Owners {
    GateNotingOwner tcpOwner;
    NullNpOwner npOwner;
};
struct EngineKind {
    const char* name;
    std::function<std::unique_ptr<CEngineLoop>(Owners&, uint16_t)> make;
    std::function<uint16_t(CEngineLoop&)> boundPort;
    const char* texts[2];
};
const EngineKind kEngineKinds[] = {
    {"tcp",
     [](Owners& o, uint16_t port) -> std::unique_ptr<CEngineLoop> {
         CTcpEngineConf conf = LoopbackConf();
         conf.LocalAddrV4.Port = port;
         return std::make_unique<CTcpEngine>(&o.tcpOwner, conf, nullptr);
     },
     [](CEngineLoop& e) { return static_cast<CTcpEngine&>(e).GetListenPort(false); },
     {"Net Tcp Engine Create Listener V4 Failed!", "Net Tcp Engine Create Listener Failed!"}},
    {"ws",
     [](Owners& o, uint16_t port) -> std::unique_ptr<CEngineLoop> {
         CNpEngineConf conf;
         conf.OwnCache = false;
         conf.EnableV4 = true;
         conf.WsAddrV4.IP = "127.0.0.1";
         conf.WsAddrV4.Port = port;
         return std::make_unique<CNpEngine>(&o.npOwner, conf, nullptr);
     },
     [](CEngineLoop& e) { return static_cast<CNpEngine&>(e).GetListenPort(false, false); },
     {"Net Np Engine Create Listener V4 Failed!", "Net Np Engine Create Listener Failed!"}},
};

// The run of an engine that cannot have its port ends within the deadline
// (or is stopped), failed, with both of its listener's texts.
void ExpectRunEndsWithTheListenerTexts(std::future<int>& run, CEngineLoop& engine, const EngineKind& kind,
                                       LogCapture& log, const char* otherwise)
{
    const bool ended = run.wait_for(kDeadline) == std::future_status::ready;
    if (!ended)
        engine.Stop();
    EXPECT_TRUE(ended) << otherwise;
    EXPECT_EQ(-1, run.get());
    EXPECT_EQ(1u, log.WaitText(kind.texts[0], 1).size());
    EXPECT_EQ(1u, log.WaitText(kind.texts[1], 1).size());
}

// Another program that listens on the port after the engine bound it (a
// bind with SO_REUSEADDR shares a port nobody listens on yet) makes the
// engine's listen fail: the run ends as for a port that cannot be bound,
// with the listener's texts, and the gate never let it serve.
TEST(LoopGate, AListenRefusedWhileHeldEndsTheRunAsAFailedBindDoes)
{
    for (const EngineKind& k : kEngineKinds) {
        SCOPED_TRACE(k.name);
        GateOpenAfter reopen;
        LogCapture log("<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/>");
        CLoopGate::Close();
        Owners owners;
        // Port 0: the system picks one nobody holds.
        std::unique_ptr<CEngineLoop> engine = k.make(owners, 0);
        // The loop's body on a thread of the test's, so that its failure
        // ends no process.
        auto run = std::async(std::launch::async, [&engine] { return engine->Run(); });
        ASSERT_TRUE(engine->WaitBound(5000));
        const uint16_t port = k.boundPort(*engine);
        ASSERT_NE(0, port);

        const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(other, 0);
        const int on = 1;
        ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(0, ::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a));
        EXPECT_EQ(0, ::listen(other, 4));

        CLoopGate::AllowListening();
        ExpectRunEndsWithTheListenerTexts(run, *engine, k, log, "the engine went on with a port it cannot listen on");
        EXPECT_FALSE(engine->IsBound());
        EXPECT_EQ(0, owners.tcpOwner.servedHeld.load());
        ::close(other);
    }
}

// While the gate holds an engine, its port is bound and nobody listens on
// it, which a second socket's bind with SO_REUSEADDR would share: a second
// engine on that port (of this server or another) ends its run at its bind,
// with the listener's texts, and never waits at the gate beside the first.
TEST(LoopGate, ASecondEngineOnAPortAHeldEngineBoundEndsAtItsBind)
{
    for (const EngineKind& c : kEngineKinds) {
        SCOPED_TRACE(c.name);
        GateOpenAfter reopen;
        LogCapture log("<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/>");
        CLoopGate::Close();
        Owners owners;
        // A port given by number (for port 0 the system picks one nobody
        // holds, and nothing is claimed).
        const uint16_t port = FreeLoopbackPort();
        ASSERT_NE(0, port);
        std::unique_ptr<CEngineLoop> first = c.make(owners, port);
        auto firstRun = std::async(std::launch::async, [&first] { return first->Run(); });
        ASSERT_TRUE(first->WaitBound(5000)) << "the port picked was taken meanwhile";
        ASSERT_EQ(port, c.boundPort(*first));

        std::unique_ptr<CEngineLoop> second = c.make(owners, port);
        // Its body on a thread of the test's, so that its failure ends no
        // process.
        auto run = std::async(std::launch::async, [&second] { return second->Run(); });
        ExpectRunEndsWithTheListenerTexts(run, *second, c, log,
                                          "the second engine bound the port the first holds and waits at the gate");
        EXPECT_EQ(port, c.boundPort(*first)) << "the first engine lost its port";
        first->Stop();
        EXPECT_EQ(0, firstRun.get());
    }
}

TEST(LoopGate, AnOpenGateHoldsNobody)
{
    ASSERT_TRUE(CLoopGate::IsOpen());
    ProbeLoop loop;
    ASSERT_EQ(0, loop.Start());
    ASSERT_TRUE(loop.WaitRan(5000));
    EXPECT_EQ(1, loop.ranWithGateOpen);
    EXPECT_TRUE(loop.WaitServing(5000));
    loop.Stop();
}

}  // namespace
