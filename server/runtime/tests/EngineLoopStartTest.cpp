// Starting a network loop. The start text is in the log before the loop
// thread can end the process: each engine is made to fail at once (its
// port taken by another socket) while the starting thread, held right
// after it has let the loop thread go, cannot log anything more; the log
// must still hold the start text, then the failure texts, in that order.
// A Stop asked before Start holds: the start then serves nothing and waits
// at no gate, with or without a thread of its own; a stopped loop can be
// started afresh.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <event2/event.h>

#include "engine/CEngineLoop.h"
#include "engine/CLoopGate.h"
#include "kcp/CKcpEngine.h"
#include "log/CDLogOpt.h"
#include "support/RecordingTcpOwner.h"
#include "support/TakenUdpPort.h"
#include "support/TempDir.h"
#include "tcp/CTcpEngine.h"
#include "ws/CNpEngine.h"

namespace {

constexpr std::chrono::milliseconds kDeadline{5000};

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
        return 0;
    }
    void ProcessNpEngineSendResult(CNetCacheNode*, CNetResult&) override {}
};

// An engine whose starting thread, once it has let the loop thread go,
// waits (at most kDeadline) instead of going on: a loop that fails ends the
// process meanwhile, before Start could log anything after that point.
template <class Engine>
class HeldAfterLetGo : public Engine {
public:
    using Engine::Engine;

protected:
    void OnLoopThreadLetGo() override
    {
        std::mutex m;
        std::unique_lock<std::mutex> lock(m);
        std::condition_variable never;
        never.wait_for(lock, kDeadline);
    }
};

// A TCP socket of another program, listening on a port of 127.0.0.1 the
// system chose.
class TakenTcpPort {
public:
    TakenTcpPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~TakenTcpPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

CAddr Loopback(uint16_t port)
{
    CAddr a;
    a.IP = "127.0.0.1";
    a.Port = port;
    return a;
}

// Runs the logger into dir/log, starts the engine made by start() on a
// port of 127.0.0.1 that another socket holds, and ends the process with 0
// if it is still there after the held Start (the failing loop should have
// ended it with 1 long before).
void StartOnTakenPort(const TempDir& dir, const std::function<void()>& start)
{
    CDLogBase base;
    base.AppName = "signalling";
    base.AppVersion = "0.0.1";
    base.ConfigPath = dir.Write("configure.xml", "<XMLCONFIG/><LOGCONFIG><LogPath>" + dir.File("log") +
                                                     "/</LogPath><DLTAG_SYSTEM DLLV_INFO=\"1\" "
                                                     "DLLV_ERROR=\"1\"/></LOGCONFIG>");
    if (CDLogOpt::Instance()->Start(base) < 0)
        std::_Exit(3);
    start();
    std::_Exit(0);
}

struct EngineCase {
    const char* name;
    std::function<void()> start;   // in the child: starts the engine, held after the let-go
    std::vector<std::string> texts;   // expected in this order
};

TEST(EngineLoopStart, TheStartTextIsLoggedBeforeALoopThatFailsAtOnceEndsTheProcess)
{
    // The child is forked from this single thread: the logger and the
    // engines run only in it.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::vector<EngineCase> cases = {
        {"TCP",
         [] {
             TakenTcpPort held;
             RecordingTcpOwner owner;
             CTcpEngineConf conf;
             conf.EnableV4 = true;
             conf.LocalAddrV4 = Loopback(held.Port());
             HeldAfterLetGo<CTcpEngine> engine(&owner, conf, nullptr);
             engine.Start();
         },
         {"Net Tcp Engine Thread Start!", "Net Tcp Engine Create Listener V4 Failed!",
          "Net Tcp Engine Create Listener Failed!", "Net Tcp Engine Run Failed! Exit!"}},
        {"KCP",
         [] {
             TakenUdpPort held;
             NullKcpOwner owner;
             CKcpEngineConf conf;
             conf.LocalAddrV4 = Loopback(held.Port());
             HeldAfterLetGo<CKcpEngine> engine(&owner, conf, nullptr);
             engine.Start();
         },
         {"Net Kcp Engine Thread Start!", "Net Kcp Engine Create Listener V4 Failed!",
          "Net Kcp Engine Create Listener Failed!", "Net Kcp Engine Run Failed! Exit!"}},
        {"WebSocket",
         [] {
             TakenTcpPort held;
             NullNpOwner owner;
             CNpEngineConf conf;
             conf.EnableV4 = true;
             conf.WsAddrV4 = Loopback(held.Port());
             HeldAfterLetGo<CNpEngine> engine(&owner, conf, nullptr);
             engine.Start();
         },
         {"Net Np Engine Thread Start!", "Net Np Engine Create Listener V4 Failed!",
          "Net Np Engine Create Listener Failed!", "Net Np Engine Run Failed! Exit!"}},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EXIT(StartOnTakenPort(dir, c.start), ::testing::ExitedWithCode(1), "");
        std::string all;
        for (const auto& f : dir.List("log"))
            all += ReadFileText(dir.File("log") + "/" + f);
        size_t pos = 0;
        for (const std::string& t : c.texts) {
            const size_t at = all.find("\"" + t + "\"", pos);
            if (at == std::string::npos) {
                ADD_FAILURE() << "not found after the texts before it: " << t << "\n" << all;
                break;
            }
            pos = at + t.size();
        }
    }
}

// A loop whose one part is an event made active at once; it notes whether
// that event ran.
class ProbeLoop : public CEngineLoop {
public:
    ProbeLoop(bool ownThread, event_base* base) : CEngineLoop("Probe", ownThread, base) {}
    ~ProbeLoop() override { StopOnDestroy(); }

    int CreateParts() override
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_ev = event_new(m_base, -1, 0, &ProbeLoop::OnEvent, this);
        if (!m_ev)
            return -1;
        ++made;
        event_active(m_ev, 0, 0);
        return 0;
    }

    std::atomic<int> made{0};
    std::atomic<int> ran{0};

protected:
    void ReleaseParts() override
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        if (m_ev)
            event_free(m_ev);
        m_ev = nullptr;
    }

private:
    static void OnEvent(evutil_socket_t, short, void* arg) { ++static_cast<ProbeLoop*>(arg)->ran; }

    event* m_ev = nullptr;
};

struct GateOpenAfter {
    ~GateOpenAfter() { CLoopGate::Open(); }
};

struct OwnedBase {
    event_base* ptr = event_base_new();
    ~OwnedBase()
    {
        if (ptr)
            event_base_free(ptr);
    }
};

TEST(EngineLoopStart, AStopAskedBeforeStartHoldsAndTheGateHoldsNoOne)
{
    // The gate is closed, as the server holds it while its engines start:
    // a Start that forgot the Stop would wait there for good.
    for (bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "own thread" : "caller's thread");
        GateOpenAfter reopen;
        CLoopGate::Close();
        OwnedBase base;
        ASSERT_NE(nullptr, base.ptr);
        ProbeLoop loop(ownThread, ownThread ? nullptr : base.ptr);
        loop.Stop();
        auto started = std::async(std::launch::async, [&loop] { return loop.Start(); });
        const bool returned = started.wait_for(kDeadline) == std::future_status::ready;
        if (!returned)
            CLoopGate::Open();   // let the lost Start go, so that the test can end
        ASSERT_TRUE(returned) << "Start waited at the gate after a Stop";
        const int result = started.get();
        if (ownThread) {
            EXPECT_EQ(0, result);
            // The loop thread ends without reaching the gate.
            EXPECT_FALSE(loop.WaitBound(int(kDeadline.count()))) << "the stopped loop went on to the gate";
            loop.Stop();
        } else {
            EXPECT_EQ(-1, result) << "a stopped Start reported the loop serving";
            EXPECT_EQ(0, loop.made.load()) << "a Start after Stop made parts that nobody releases";
        }
        EXPECT_EQ(0, loop.ran.load());
        EXPECT_FALSE(loop.IsServing());
    }
}

TEST(EngineLoopStart, ALoopStoppedAfterItsStartStartsAfresh)
{
    for (bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "own thread" : "caller's thread");
        OwnedBase base;
        ASSERT_NE(nullptr, base.ptr);
        ProbeLoop loop(ownThread, ownThread ? nullptr : base.ptr);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(0, loop.Start());
            if (ownThread)
                EXPECT_TRUE(loop.WaitServing(int(kDeadline.count())));
            else
                EXPECT_TRUE(loop.IsServing());
            loop.Stop();
            EXPECT_FALSE(loop.IsServing());
            EXPECT_EQ(round, loop.made.load());
        }
    }
}

}  // namespace
