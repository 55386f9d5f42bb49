// The loop gate: a loop that has made its parts while the gate is closed
// reports them made but serves no event until the gate opens; a loop asked
// to stop while it waits there ends without serving; an open gate (the
// default) holds nobody. A held TCP engine's socket is bound but refuses
// connects until the gate lets the loops listen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <event2/event.h>

#include "engine/CEngineLoop.h"
#include "engine/CLoopGate.h"
#include "support/PacketRecorder.h"
#include "support/RecordingTcpOwner.h"
#include "support/TcpTestClient.h"
#include "tcp/CTcpEngine.h"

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

TEST(LoopGate, AHeldLoopReportsItsPartsMadeAndServesOnlyOnceTheGateOpens)
{
    GateOpenAfter reopen;
    CLoopGate::Close();
    ProbeLoop loop;
    ASSERT_EQ(0, loop.Start());
    ASSERT_TRUE(loop.WaitRunning(5000));
    EXPECT_TRUE(loop.IsRunning());
    CLoopGate::Open();
    ASSERT_TRUE(loop.WaitRan(5000));
    EXPECT_EQ(1, loop.ranWithGateOpen) << "the loop served an event while the gate was closed";
    loop.Stop();
}

TEST(LoopGate, ALoopAskedToStopAtTheClosedGateEndsWithoutServing)
{
    GateOpenAfter reopen;
    CLoopGate::Close();
    ProbeLoop loop;
    ASSERT_EQ(0, loop.Start());
    ASSERT_TRUE(loop.WaitRunning(5000));
    auto stopped = std::async(std::launch::async, [&loop] { loop.Stop(); });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(5)))
        << "Stop waited for a gate nobody opens";
    EXPECT_EQ(-1, loop.ranWithGateOpen);
    EXPECT_FALSE(loop.IsRunning());
    EXPECT_FALSE(CLoopGate::IsOpen()) << "a stop does not open the gate for the other loops";
}

TEST(LoopGate, AHeldTcpEngineRefusesConnectsUntilItMayListenAndServesOnlyOnceOpen)
{
    GateOpenAfter reopen;
    CLoopGate::Close();
    GateNotingOwner owner;
    CTcpEngineConf conf;
    conf.EnableV4 = true;
    conf.LocalAddrV4.IP = "127.0.0.1";
    conf.ActiveTimeoutMs = 20000;
    CTcpEngine engine(&owner, conf, nullptr);
    owner.Attach(&engine);
    ASSERT_EQ(0, engine.Start());
    ASSERT_TRUE(engine.WaitRunning(5000));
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
    CLoopGate::Open();
    std::string answer;
    ASSERT_TRUE(client.RecvPacket(answer));
    EXPECT_EQ(0, owner.servedHeld.load()) << "a packet was served before the gate opened";
    EXPECT_EQ(1u, owner.Rec.Packets().size());
    engine.Stop();
}

TEST(LoopGate, AnOpenGateHoldsNobody)
{
    ASSERT_TRUE(CLoopGate::IsOpen());
    ProbeLoop loop;
    ASSERT_EQ(0, loop.Start());
    ASSERT_TRUE(loop.WaitRan(5000));
    EXPECT_EQ(1, loop.ranWithGateOpen);
    loop.Stop();
}

}  // namespace
