// Holding back the connections that feed a full work queue: the hold list
// resumes a connection only once its queue has room, tells it of its
// peer's close meanwhile, and arms nothing while nothing is held; on a running TCP engine, a connection whose data met a
// full queue is not read until the queue has room, in order, while the
// loop goes on serving other connections, and its peer's close still ends
// it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "engine/CIntakeHold.h"
#include "sig/PacketHeader.h"
#include "support/LogCapture.h"
#include "support/PacketRecorder.h"
#include "support/RecordingTcpOwner.h"
#include "support/TcpTestClient.h"
#include "support/WaitUntil.h"
#include "tcp/CTcpEngine.h"

namespace {

using namespace std::chrono_literals;

// A queue whose fullness the test sets.
struct FakeQueue : CIntakeQueue {
    std::atomic<bool> Full{false};
    bool IsFullForIntake() const override { return Full; }
    bool HasRoomForIntake() const override { return !Full; }
};

// Turns of base until done() or limit; true when done.
template <class Done>
bool TurnUntil(event_base* base, Done done, std::chrono::milliseconds limit = 2000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        event_base_loop(base, EVLOOP_ONCE | EVLOOP_NONBLOCK);
        std::this_thread::sleep_for(200us);
    }
    return true;
}

struct Base {
    event_base* B = event_base_new();
    ~Base()
    {
        CIntakeHold::ReleaseThread();
        event_base_free(B);
    }
};

TEST(IntakeHold, AHeldOwnerResumesOnlyOnceItsQueueHasRoom)
{
    Base base;
    FakeQueue queue;
    queue.Full = true;
    auto owner = std::make_shared<int>(0);
    int resumed = 0;
    EXPECT_FALSE(CIntakeHold::PollArmed()) << "armed with nothing held";
    CIntakeHold::Hold(base.B, &queue, owner, [&] { ++resumed; });
    EXPECT_EQ(1u, CIntakeHold::HeldCount());
    EXPECT_TRUE(CIntakeHold::PollArmed());

    // Many polls while the queue stays full: still held.
    const auto until = std::chrono::steady_clock::now() + 20 * std::chrono::milliseconds(CIntakeHold::kPollMs);
    TurnUntil(base.B, [&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(0, resumed);
    EXPECT_EQ(1u, CIntakeHold::HeldCount());

    queue.Full = false;
    ASSERT_TRUE(TurnUntil(base.B, [&] { return resumed == 1; }));
    EXPECT_EQ(0u, CIntakeHold::HeldCount());
    EXPECT_FALSE(CIntakeHold::PollArmed()) << "armed after the last one resumed";
}

TEST(IntakeHold, AnOwnerThatWentAwayIsDroppedWithoutItsResume)
{
    Base base;
    FakeQueue queue;
    queue.Full = true;
    auto gone = std::make_shared<int>(0);
    auto stays = std::make_shared<int>(0);
    int goneResumed = 0;
    int staysResumed = 0;
    CIntakeHold::Hold(base.B, &queue, gone, [&] { ++goneResumed; });
    CIntakeHold::Hold(base.B, &queue, stays, [&] { ++staysResumed; });
    gone.reset();
    ASSERT_TRUE(TurnUntil(base.B, [&] { return CIntakeHold::HeldCount() == 1; }));
    queue.Full = false;
    ASSERT_TRUE(TurnUntil(base.B, [&] { return staysResumed == 1; }));
    EXPECT_EQ(0, goneResumed);
    EXPECT_FALSE(CIntakeHold::PollArmed());
}

TEST(IntakeHold, AHeldSocketWhosePeerClosesIsToldSoWhileTheQueueStaysFull)
{
    struct Case {
        const char* what;
        bool unread;   // bytes sent to the peer lie unread when it closes
    };
    for (const Case& c : {Case{"closed", false}, Case{"closed with bytes unread", true}}) {
        SCOPED_TRACE(c.what);
        Base base;
        FakeQueue queue;
        queue.Full = true;
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        auto owner = std::make_shared<int>(0);
        int resumed = 0;
        int closed = 0;
        CIntakeHold::Hold(base.B, &queue, owner, [&] { ++resumed; }, fds[0], [&] { ++closed; });
        if (c.unread) {
            ASSERT_EQ(1, write(fds[0], "x", 1));
        }
        close(fds[1]);
        ASSERT_TRUE(TurnUntil(base.B, [&] { return closed == 1; }));
        EXPECT_EQ(0, resumed);
        EXPECT_EQ(0u, CIntakeHold::HeldCount());
        close(fds[0]);
    }
}

TEST(IntakeHold, ReleasingTheThreadDropsWhatIsHeld)
{
    Base base;
    FakeQueue queue;
    queue.Full = true;
    auto owner = std::make_shared<int>(0);
    int resumed = 0;
    CIntakeHold::Hold(base.B, &queue, owner, [&] { ++resumed; });
    CIntakeHold::ReleaseThread();
    EXPECT_EQ(0u, CIntakeHold::HeldCount());
    EXPECT_FALSE(CIntakeHold::PollArmed());
    queue.Full = false;
    event_base_loop(base.B, EVLOOP_ONCE | EVLOOP_NONBLOCK);
    EXPECT_EQ(0, resumed);
}

const char* kTags =
    "<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/><DLTAG_CONNECT DLLV_INFO=\"1\"/>"
    "<DLTAG_DISCONNECT DLLV_INFO=\"1\"/>";

// Records like the server's owner, and hands the packets that name a
// "feed-" user to a queue that may be full, as the server's group work does
// on the loop thread.
struct FeedingOwner : RecordingTcpOwner {
    FakeQueue Queue;

    int ProcessTcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CZDataBuf>& pkg) override
    {
        const int r = RecordingTcpOwner::ProcessTcpEnginePacket(idx, conn, pkg);
        const std::string bytes(reinterpret_cast<const char*>(pkg->Data), static_cast<size_t>(pkg->Length));
        if (bytes.find("feed-") != std::string::npos && Queue.IsFullForIntake() && CIntakeHold::IsHolding())
            CIntakeHold::NoteFull(&Queue);
        return r;
    }
};

struct HoldingEngine {
    LogCapture cap{kTags};
    FeedingOwner owner;
    std::unique_ptr<CTcpEngine> engine;

    HoldingEngine()
    {
        CTcpEngineConf c;
        c.EnableV4 = true;
        c.EnableV6 = false;
        c.LocalAddrV4.IP = "127.0.0.1";
        c.ActiveTimeoutMs = 20000;
        engine.reset(new CTcpEngine(&owner, c, nullptr));
        owner.Attach(engine.get());
        owner.Rec.SetAnswerLogin(false);
        EXPECT_EQ(0, engine->Start());
        EXPECT_TRUE(engine->WaitServing(3000));
    }
    ~HoldingEngine() { engine->Stop(); }

    int Port() { return engine->GetListenPort(false); }

    // Logs a client in as user; its connection id.
    uint64_t Login(TcpTestClient& client, const char* user)
    {
        EXPECT_EQ(0, client.Connect(Port(), false));
        const size_t before = owner.Rec.Packets().size();
        CNetPkgIdx req;
        client.Send(MakeLoginReq(user, req));
        EXPECT_TRUE(owner.Rec.WaitPackets(before + 1));
        return owner.Rec.Packets().empty() ? 0 : owner.Rec.Packets().back().ConnId;
    }

    // Logs the client in as "feeder", fills the queue and sends it one
    // packet, which goes to the full queue: the connection's id once that
    // packet has arrived, else 0.
    uint64_t FeedFullQueue(TcpTestClient& feeder)
    {
        const uint64_t id = Login(feeder, "feeder");
        if (id == 0)
            return 0;
        owner.Queue.Full = true;
        CNetPkgIdx req;
        feeder.Send(MakeLoginReq("feed-1", req));
        const bool arrived = WaitUntil([&] { return PacketsOf(id) == 2; });
        EXPECT_TRUE(arrived) << PacketsOf(id) << " of " << owner.Rec.Packets().size();
        return arrived ? id : 0;
    }

    size_t PacketsOf(uint64_t connId)
    {
        size_t n = 0;
        for (const auto& p : owner.Rec.Packets())
            n += p.ConnId == connId ? 1 : 0;
        return n;
    }
};

TEST(TcpIntakeHold, AConnectionFeedingAFullQueueWaitsWhileTheLoopServesOthers)
{
    HoldingEngine f;
    TcpTestClient feeder;
    const uint64_t feederId = f.FeedFullQueue(feeder);
    ASSERT_NE(0u, feederId);

    // That packet went to the full queue; the two after it stay unread.
    CNetPkgIdx req;
    feeder.Send(MakeLoginReq("feed-2", req));
    feeder.Send(MakeLoginReq("feed-3", req));

    // Another client logs in meanwhile and is served at once.
    TcpTestClient other;
    const uint64_t otherId = f.Login(other, "other");
    ASSERT_NE(0u, otherId);
    other.Send(MakeLoginReq("other-1", req));
    ASSERT_TRUE(WaitUntil([&] { return f.PacketsOf(otherId) == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(2u, f.PacketsOf(feederId)) << "read while its queue was full";

    // Room again: the rest arrives, in the order it was sent.
    f.owner.Queue.Full = false;
    ASSERT_TRUE(WaitUntil([&] { return f.PacketsOf(feederId) == 4; }));
    std::vector<std::string> bytes;
    for (const auto& p : f.owner.Rec.Packets()) {
        if (p.ConnId == feederId)
            bytes.push_back(p.Bytes);
    }
    ASSERT_EQ(4u, bytes.size());
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(std::string::npos, bytes[i].find("feed-" + std::to_string(i))) << "packet " << i;
    EXPECT_EQ(0u, f.owner.Rec.ClosedConns().size());
}

TEST(TcpIntakeHold, TheClosingPeerOfAHeldConnectionIsNoticedAtOnce)
{
    HoldingEngine f;
    TcpTestClient feeder;
    const uint64_t feederId = f.FeedFullQueue(feeder);
    ASSERT_NE(0u, feederId);

    feeder.Close();
    // Well before the 20 s idle time-out, and with the queue still full.
    EXPECT_TRUE(f.owner.Rec.WaitClosed(1, 3000));
    EXPECT_EQ(1u, f.cap.WaitText("Disconnect!", 1).size());
    EXPECT_EQ(0u, f.engine->GetConnMgr()->Count());
}

}  // namespace
