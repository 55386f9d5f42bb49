// The TCP engine as a black box on real loopback sockets, through a test
// owner that answers Login_Req with Login_Rsp.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/CIdleTrim.h"
#include "sig/PacketHeader.h"
#include "support/IdleTrimPeriods.h"
#include "support/LogCapture.h"
#include "support/PacketRecorder.h"
#include "support/RecordingTcpOwner.h"
#include "support/TcpTestClient.h"
#include "tcp/CTcpEngine.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

const char* kEngineTags =
    "<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/><DLTAG_CONNECT DLLV_INFO=\"1\"/>"
    "<DLTAG_DISCONNECT DLLV_INFO=\"1\"/>";

CTcpEngineConf LoopbackConf(uint32_t timeoutMs = 20000)
{
    CTcpEngineConf c;
    c.EnableV4 = true;
    c.EnableV6 = true;
    c.LocalAddrV4.IP = "127.0.0.1";
    c.LocalAddrV6.IP = "::1";
    c.ActiveTimeoutMs = timeoutMs;
    return c;
}

// Engine, owner and log capture for one test.
struct EngineFixture {
    LogCapture cap;
    RecordingTcpOwner owner;
    std::unique_ptr<CTcpEngine> engine;

    explicit EngineFixture(const CTcpEngineConf& conf, const char* tags = kEngineTags) : cap(tags)
    {
        engine.reset(new CTcpEngine(&owner, conf, nullptr));
        owner.Attach(engine.get());
    }
    ~EngineFixture()
    {
        if (engine)
            engine->Stop();
    }
    void Start()
    {
        ASSERT_EQ(0, engine->Start());
        ASSERT_TRUE(engine->WaitServing(3000));
    }
    uint16_t Port(bool v6) { return engine->GetListenPort(v6); }
};

std::string Hex(const std::string& s)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

class TcpLogin : public ::testing::TestWithParam<bool> {};

TEST_P(TcpLogin, ClientGetsTheEchoedAnswerAndTheOwnerThePacketOnTheLoopThread)
{
    const bool v6 = GetParam();
    EngineFixture f(LoopbackConf());
    f.Start();
    ASSERT_NE(0, f.Port(v6));
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(v6), v6));
    CNetPkgIdx req;
    req.Flag = 3;
    ASSERT_EQ(0, client.Send(MakeLoginReq("alice", req)));

    std::string answer;
    ASSERT_TRUE(client.RecvPacket(answer));
    // The server had sent nothing yet, so a keepalive may come first.
    PacketHeader h;
    PacketHeaderRead(reinterpret_cast<const uint8_t*>(answer.data()), h);
    if (h.Command == 0xFFFF) {
        ASSERT_TRUE(client.RecvPacket(answer));
    }
    std::string user;
    CNetPkgIdx rsp;
    ASSERT_EQ(0, ReadLoginRsp(answer, user, rsp)) << Hex(answer);
    EXPECT_EQ("alice", user);
    EXPECT_EQ(req.Flag, rsp.Flag);
    EXPECT_EQ(req.Sequence, rsp.Sequence);
    EXPECT_EQ(req.SendTime, rsp.SendTime);

    const auto packets = f.owner.Rec.Packets();
    ASSERT_EQ(1u, packets.size());
    EXPECT_NE(std::this_thread::get_id(), packets[0].Thread);
    ASSERT_TRUE(packets[0].Conn);
    EXPECT_EQ(packets[0].Conn->GetConnId(), packets[0].Idx.ConnId);
    EXPECT_EQ(ENetProto_TCP, packets[0].Conn->GetNetProto());
    EXPECT_EQ(v6, packets[0].Conn->GetPeerAddr().BIPv6);
    // The outcome is reported right after the send returns, which may be
    // after the client already holds the answer.
    for (int i = 0; i < 1000 && f.owner.Rec.SendResults().empty(); ++i)
        std::this_thread::sleep_for(1ms);
    const auto results = f.owner.Rec.SendResults();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0, results[0].Code);
    EXPECT_EQ("Send No Rule Success!", results[0].Text);

    const auto connect = f.cap.WaitText("Connect!", 1);
    ASSERT_EQ(1u, connect.size());
    EXPECT_EQ(v6 ? "::1" : "127.0.0.1", connect[0]["opp_ip"].asString());
    EXPECT_EQ(client.LocalPort(), connect[0]["opp_port"].asInt());
    EXPECT_EQ("TCP", connect[0]["net_proto"].asString());
    EXPECT_EQ(packets[0].ConnId, connect[0]["connect_id"].asUInt64());
    // Small answers must not wait behind Nagle's algorithm.
    auto conn = f.engine->GetConnMgr()->Find(packets[0].ConnId);
    ASSERT_TRUE(conn);
    int nodelay = 0;
    socklen_t len = sizeof(nodelay);
    ASSERT_EQ(0, ::getsockopt(conn->GetSocket(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len));
    EXPECT_NE(0, nodelay);
}

INSTANTIATE_TEST_SUITE_P(Families, TcpLogin, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "IPv6" : "IPv4"; });

TEST(TcpEngine, KeepaliveFromAClientOfASilentServerIsAnswered)
{
    EngineFixture f(LoopbackConf());
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(false), false));
    ASSERT_EQ(0, client.Send(MakeHeaderOnly(0xFFFF, 11, 22)));
    std::string got;
    ASSERT_TRUE(client.RecvPacket(got));
    PacketHeader h;
    PacketHeaderRead(reinterpret_cast<const uint8_t*>(got.data()), h);
    EXPECT_EQ(0xFFFF, h.Command);
    EXPECT_EQ(20u, h.TotalLen);
    // The server has just sent: the next request gets only its answer.
    CNetPkgIdx req;
    ASSERT_EQ(0, client.Send(MakeLoginReq("bob", req)));
    ASSERT_TRUE(client.RecvPacket(got));
    std::string user;
    CNetPkgIdx rsp;
    EXPECT_EQ(0, ReadLoginRsp(got, user, rsp));
    // Keepalives are not handed to the owner.
    ASSERT_TRUE(f.owner.Rec.WaitPackets(1));
    EXPECT_EQ(1u, f.owner.Rec.Packets().size());
}

TEST(TcpEngine, PacketsInOneSegmentAndByteByByteAreAllFramed)
{
    EngineFixture f(LoopbackConf());
    f.owner.Rec.SetAnswerLogin(false);
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(false), false));
    CNetPkgIdx a, b, c;
    auto p1 = MakeLoginReq("one", a);
    auto p2 = MakeLoginReq("two", b);
    std::string both(reinterpret_cast<char*>(p1->Data), p1->Length);
    both.append(reinterpret_cast<char*>(p2->Data), p2->Length);
    ASSERT_EQ(0, client.SendAll(both.data(), both.size()));
    auto p3 = MakeLoginReq("three", c);
    for (int i = 0; i < p3->Length; ++i) {
        ASSERT_EQ(0, client.SendAll(p3->Data + i, 1));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(f.owner.Rec.WaitPackets(3));
    const auto pk = f.owner.Rec.Packets();
    ASSERT_EQ(3u, pk.size());
    EXPECT_EQ(a.Sequence, pk[0].Idx.Sequence);
    EXPECT_EQ(b.Sequence, pk[1].Idx.Sequence);
    EXPECT_EQ(c.Sequence, pk[2].Idx.Sequence);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p3->Data), p3->Length), pk[2].Bytes);
}

TEST(TcpEngine, PeerCloseIsReportedOnceWithOneRecord)
{
    EngineFixture f(LoopbackConf());
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(true), true));
    ASSERT_EQ(1u, f.cap.WaitText("Connect!", 1).size());
    client.Close();
    ASSERT_TRUE(f.owner.Rec.WaitClosed(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1u, f.owner.Rec.ClosedConns().size());
    EXPECT_EQ(1u, f.cap.WaitText("Disconnect!", 1).size());
    EXPECT_EQ(0u, f.engine->GetConnMgr()->Count());
}

TEST(TcpEngine, InactivityCheckIsArmedOnlyWhileAConnectionIsHeld)
{
    EngineFixture f(LoopbackConf());
    f.Start();
    // No connection: the loop has no timer to wake for.
    EXPECT_FALSE(f.engine->GetConnMgr()->IsCheckArmed());
    for (int round = 0; round < 2; ++round) {
        TcpTestClient client;
        ASSERT_EQ(0, client.Connect(f.Port(true), true));
        ASSERT_EQ(static_cast<size_t>(round + 1), f.cap.WaitText("Connect!", round + 1).size());
        EXPECT_TRUE(f.engine->GetConnMgr()->IsCheckArmed()) << round;
        client.Close();
        ASSERT_TRUE(f.owner.Rec.WaitClosed(round + 1));
        bool disarmed = false;
        for (int i = 0; i < 500 && !disarmed; ++i) {
            disarmed = !f.engine->GetConnMgr()->IsCheckArmed();
            if (!disarmed)
                std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(disarmed) << round;
    }
}

TEST(TcpEngine, IdleConnectionIsClosedAfterTheTimeoutWithOneRecord)
{
    EngineFixture f(LoopbackConf(1500));
    f.Start();
    TcpTestClient idle, busy;
    ASSERT_EQ(0, idle.Connect(f.Port(false), false));
    ASSERT_EQ(0, busy.Connect(f.Port(false), false));
    const auto begin = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    std::thread keep([&] {
        uint32_t seq = 1;
        while (!stop) {
            busy.Send(MakeHeaderOnly(0xFFFF, seq++, 1));
            std::this_thread::sleep_for(300ms);
        }
    });
    ASSERT_TRUE(idle.WaitClosed(5000));
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(elapsed, 1400ms);
    EXPECT_LE(elapsed, 3500ms);
    ASSERT_TRUE(f.owner.Rec.WaitClosed(1));
    std::this_thread::sleep_for(1200ms);   // one more check: the busy one stays
    stop = true;
    keep.join();
    EXPECT_EQ(1u, f.owner.Rec.ClosedConns().size());
    EXPECT_EQ(1u, f.cap.WaitText("Disconnect By Active Over Time!", 1).size());
    EXPECT_TRUE(f.cap.WithText("Disconnect!").empty());
    EXPECT_EQ(1u, f.engine->GetConnMgr()->Count());
}

TEST(TcpEngine, ServerSideDisconnectWithoutNotifyIsSilent)
{
    EngineFixture f(LoopbackConf());
    f.owner.Rec.SetAnswerLogin(false);
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(false), false));
    CNetPkgIdx req;
    client.Send(MakeLoginReq("carol", req));
    ASSERT_TRUE(f.owner.Rec.WaitPackets(1));
    auto conn = f.owner.Rec.Packets()[0].Conn;
    const uint64_t id = conn->GetConnId();
    // From a worker thread, as the server core does.
    std::thread([&] {
        f.engine->GetConnMgr()->Disconnect(id, false);
        auto pkg = MakeHeaderOnly(0x8001, 1, 1);
        EXPECT_EQ(-1, conn->SendData(pkg));   // closing: sends fail at once
        f.engine->GetConnMgr()->Disconnect(id, false);
    }).join();
    EXPECT_TRUE(client.WaitClosed());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(f.owner.Rec.ClosedConns().empty());
    EXPECT_TRUE(f.cap.WithText("Disconnect!").empty());
    EXPECT_EQ(0u, f.engine->GetConnMgr()->Count());
    // Sending through the cache on a closed connection is a reported failure.
    auto node = std::make_shared<CNetCacheNode>();
    node->Conn = conn;
    node->Data = MakeHeaderOnly(0x8001, 2, 2);
    f.engine->GetCache()->AddSendPacket(node);
    const auto results = f.owner.Rec.SendResults();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(10, results.back().Code);
    EXPECT_EQ("Send No Rule Failed!", results.back().Text);
}

// The server ends a connection (CNetConn::Disconnect, from a worker): what
// waits for the slow client still arrives in full, then the socket is closed
// with one "Disconnect!" record and the owner hears of it.
TEST(TcpEngine, DisconnectSendsWhatWaitsThenClosesAndReports)
{
    EngineFixture f(LoopbackConf());
    f.owner.Rec.SetAnswerLogin(false);
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(false), false, 65536));
    CNetPkgIdx req;
    client.Send(MakeLoginReq("ending", req));
    ASSERT_TRUE(f.owner.Rec.WaitPackets(1));
    auto conn = f.engine->GetConnMgr()->Find(f.owner.Rec.Packets()[0].ConnId);
    ASSERT_TRUE(conn);
    int sndbuf = 16384;
    ::setsockopt(conn->GetSocket(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    const int count = 40;
    const uint32_t size = 4000;
    for (int i = 0; i < count; ++i) {
        auto pkg = MakeHeaderOnly(0x8001, static_cast<uint32_t>(i + 1), 1, size);
        pkg->Append(std::string(size - 20, 'x').data(), size - 20);
        ASSERT_EQ(0, conn->SendData(pkg));
    }
    ASSERT_GT(conn->GetPendingBytes(), 0u);
    std::thread([&] { conn->Disconnect(); }).join();
    auto late = MakeHeaderOnly(0x8001, 999, 1);
    EXPECT_EQ(-1, conn->SendData(late)) << "an ending connection takes nothing more";
    int got = 0;
    std::string pkt;
    while (client.RecvPacket(pkt, 3000)) {
        if (pkt.size() == size)
            ++got;
    }
    EXPECT_EQ(count, got);
    EXPECT_TRUE(client.WaitClosed(1000));
    ASSERT_TRUE(f.owner.Rec.WaitClosed(1));
    EXPECT_EQ(1u, f.cap.WaitText("Disconnect!", 1).size());
    EXPECT_EQ(0u, f.engine->GetConnMgr()->Count());
}

// Packets a client sends after the server has begun to end its connection
// are not handed on; with nothing left to send the close is immediate.
TEST(TcpEngine, DisconnectWithNothingPendingClosesAtOnceAndDropsLaterInput)
{
    EngineFixture f(LoopbackConf());
    f.owner.Rec.SetAnswerLogin(false);
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(false), false));
    CNetPkgIdx req;
    client.Send(MakeLoginReq("quick", req));
    ASSERT_TRUE(f.owner.Rec.WaitPackets(1));
    auto conn = f.owner.Rec.Packets()[0].Conn;
    const auto t0 = std::chrono::steady_clock::now();
    conn->Disconnect();
    client.Send(MakeLoginReq("quick", req));
    EXPECT_TRUE(client.WaitClosed(1000));
    ASSERT_TRUE(f.owner.Rec.WaitClosed(1, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(1u, f.owner.Rec.Packets().size());
}

TEST(TcpEngine, OversizedHeaderClosesTheConnection)
{
    EngineFixture f(LoopbackConf());
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(false), false));
    ASSERT_EQ(0, client.Send(MakeHeaderOnly(0x0001, 1, 1, 5000)));
    EXPECT_TRUE(client.WaitClosed());
    ASSERT_TRUE(f.owner.Rec.WaitClosed(1));
    EXPECT_EQ(1u, f.cap.WaitText("ObtainNetPkgData Failed!", 1).size());
    EXPECT_EQ(1u, f.cap.WaitText("Disconnect!", 1).size());
}

// Sends that the socket does not take at once are kept and delivered whole
// and in order once the client reads.
TEST(TcpEngine, SlowReaderGetsEveryByteInOrder)
{
    EngineFixture f(LoopbackConf());
    f.owner.Rec.SetAnswerLogin(false);
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(false), false, 65536));
    CNetPkgIdx req;
    client.Send(MakeLoginReq("slow", req));
    ASSERT_TRUE(f.owner.Rec.WaitPackets(1));
    auto conn = f.engine->GetConnMgr()->Find(f.owner.Rec.Packets()[0].ConnId);
    ASSERT_TRUE(conn);
    // Keep the server's socket buffer small so the socket refuses early.
    int sndbuf = 16384;
    ::setsockopt(conn->GetSocket(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));

    const int count = 200;
    const uint32_t size = 4000;   // 800 000 bytes in all, below the 1 MiB bound
    bool queued = false;
    for (int i = 0; i < count; ++i) {
        auto pkg = MakeHeaderOnly(0x8001, static_cast<uint32_t>(i + 1), 1, size);
        pkg->Append(std::string(size - 20, static_cast<char>('a' + i % 26)).data(), size - 20);
        ASSERT_EQ(0, conn->SendData(pkg)) << i;
        queued = queued || conn->GetPendingBytes() > 0;
    }
    EXPECT_TRUE(queued);   // the socket could not take it all at once
    for (int i = 0; i < count; ++i) {
        std::string got;
        ASSERT_TRUE(client.RecvPacket(got, 5000)) << i;
        if (i == 0 && got.size() == 20) { // the idle keepalive
            ASSERT_TRUE(client.RecvPacket(got, 5000));
        }
        PacketHeader h;
        PacketHeaderRead(reinterpret_cast<const uint8_t*>(got.data()), h);
        ASSERT_EQ(static_cast<uint32_t>(i + 1), h.Sequence);
        ASSERT_EQ(size, got.size());
        ASSERT_EQ(std::string(size - 20, static_cast<char>('a' + i % 26)), got.substr(20));
    }
    EXPECT_EQ(0u, conn->GetPendingBytes());
}

TEST(TcpEngine, ReaderThatNeverReadsIsClosedPastTheBound)
{
    EngineFixture f(LoopbackConf());
    f.owner.Rec.SetAnswerLogin(false);
    f.Start();
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(f.Port(false), false, 16384));
    CNetPkgIdx req;
    client.Send(MakeLoginReq("stuck", req));
    ASSERT_TRUE(f.owner.Rec.WaitPackets(1));
    auto conn = f.owner.Rec.Packets()[0].Conn;
    int sndbuf = 16384;
    ::setsockopt(conn->GetSocket(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    int failedAt = -1;
    for (int i = 0; i < 2000 && failedAt < 0; ++i) {
        auto pkg = MakeHeaderOnly(0x8001, static_cast<uint32_t>(i + 1), 1, 4000);
        pkg->Append(std::string(3980, 'x').data(), 3980);
        if (conn->SendData(pkg) != 0)
            failedAt = i;
    }
    ASSERT_GE(failedAt, 0);
    ASSERT_TRUE(f.owner.Rec.WaitClosed(1));
    EXPECT_EQ(1u, f.cap.WaitText("Disconnect!", 1).size());
    auto again = MakeHeaderOnly(0x8001, 1, 1);
    EXPECT_EQ(-1, conn->SendData(again));
}

TEST(TcpEngine, WorkerSendsRacingAPeerCloseReportOnce)
{
    EngineFixture f(LoopbackConf());
    f.owner.Rec.SetAnswerLogin(false);
    f.Start();
    for (int round = 0; round < 5; ++round) {
        TcpTestClient client;
        ASSERT_EQ(0, client.Connect(f.Port(false), false));
        CNetPkgIdx req;
        client.Send(MakeLoginReq("race", req));
        ASSERT_TRUE(f.owner.Rec.WaitPackets(static_cast<size_t>(round + 1)));
        auto conn = f.owner.Rec.Packets()[static_cast<size_t>(round)].Conn;
        std::atomic<bool> go{true};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&] {
                while (go) {
                    auto pkg = MakeHeaderOnly(0x8001, 1, 1, 200);
                    pkg->Append(std::string(180, 'y').data(), 180);
                    conn->SendData(pkg);
                }
            });
        std::this_thread::sleep_for(20ms);
        client.Close();
        ASSERT_TRUE(f.owner.Rec.WaitClosed(static_cast<size_t>(round + 1)));
        go = false;
        for (auto& t : workers)
            t.join();
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(5u, f.owner.Rec.ClosedConns().size());
    std::set<uint64_t> ids;
    for (const auto& c : f.owner.Rec.ClosedConns())
        ids.insert(c.ConnId);
    EXPECT_EQ(5u, ids.size());
}

TEST(TcpEngine, ManyClientsAreAllAnswered)
{
    EngineFixture f(LoopbackConf());
    f.Start();
    const int n = 50;
    std::vector<std::unique_ptr<TcpTestClient>> clients;
    for (int i = 0; i < n; ++i) {
        clients.emplace_back(new TcpTestClient);
        ASSERT_EQ(0, clients.back()->Connect(f.Port(i % 2 == 1), i % 2 == 1));
    }
    for (int i = 0; i < n; ++i) {
        CNetPkgIdx req;
        ASSERT_EQ(0, clients[i]->Send(MakeLoginReq("user" + std::to_string(i), req)));
    }
    for (int i = 0; i < n; ++i) {
        std::string got, user;
        CNetPkgIdx rsp;
        ASSERT_TRUE(clients[i]->RecvPacket(got));
        if (got.size() == 20) {
            ASSERT_TRUE(clients[i]->RecvPacket(got));
        }
        ASSERT_EQ(0, ReadLoginRsp(got, user, rsp));
        EXPECT_EQ("user" + std::to_string(i), user);
    }
    std::set<uint64_t> ids;
    for (const auto& p : f.owner.Rec.Packets())
        ids.insert(p.ConnId);
    EXPECT_EQ(static_cast<size_t>(n), ids.size());
}

TEST(TcpEngine, WithoutListenersTheLoopStillRunsAndStops)
{
    CTcpEngineConf conf;
    EngineFixture f(conf);
    f.Start();
    EXPECT_EQ(0, f.Port(false));
    EXPECT_EQ(0, f.Port(true));
    ASSERT_TRUE(f.engine->GetConnMgr());
    f.engine->Stop();
    EXPECT_FALSE(f.engine->GetConnMgr());
    f.engine->Stop();   // a second stop does nothing
    EXPECT_EQ(1u, f.cap.WaitText("Net Tcp Engine Thread Start!", 1).size());
}

class StoppingOwner : public RecordingTcpOwner {
public:
    int ProcessTcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CZDataBuf>& pkg) override
    {
        RecordingTcpOwner::ProcessTcpEnginePacket(idx, conn, pkg);
        Engine->Stop();   // on the loop thread: breaks the loop, cannot join
        return 0;
    }
    CTcpEngine* Engine = nullptr;
};

TEST(TcpEngine, StopFromTheLoopThreadBreaksAndTheMainThreadJoins)
{
    LogCapture cap(kEngineTags);
    StoppingOwner owner;
    CTcpEngine engine(&owner, LoopbackConf(), nullptr);
    owner.Engine = &engine;
    owner.Attach(&engine);
    owner.Rec.SetAnswerLogin(false);
    ASSERT_EQ(0, engine.Start());
    ASSERT_TRUE(engine.WaitServing(3000));
    TcpTestClient client;
    ASSERT_EQ(0, client.Connect(engine.GetListenPort(false), false));
    CNetPkgIdx req;
    client.Send(MakeLoginReq("stopper", req));
    ASSERT_TRUE(owner.Rec.WaitPackets(1));
    EXPECT_TRUE(client.WaitClosed());   // the loop ended and released its connections
    engine.Stop();                      // joins
    EXPECT_FALSE(engine.GetConnMgr());
}

TEST(TcpEngine, StopRightAfterStartEndsTheThread)
{
    for (int i = 0; i < 20; ++i) {
        RecordingTcpOwner owner;
        CTcpEngine engine(&owner, LoopbackConf(), nullptr);
        ASSERT_EQ(0, engine.Start());
        engine.Stop();
        EXPECT_FALSE(engine.GetCache());
    }
}

std::string ProbePath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return "";
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/')) + "/RuntimeTcpEngineProbe";
}

TEST(TcpEngine, TakenPortLogsTheTextsAndEndsTheProcessWithCodeOne)
{
    // Hold a port on 127.0.0.1.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    ASSERT_EQ(0, ::listen(holder, 1));
    socklen_t len = sizeof(a);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));

    TempDir dir;
    const std::string logDir = dir.File("log") + "/";
    const std::string cfg = dir.Write(
        "configure.xml", "<XMLCONFIG/><LOGCONFIG><LogPath>" + logDir +
                             "</LogPath><DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/></LOGCONFIG>");
    const std::string probe = ProbePath();
    std::vector<char*> argv = {const_cast<char*>(probe.c_str()), const_cast<char*>(cfg.c_str()),
                               const_cast<char*>(port.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(0, ::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ)) << probe;
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ::close(holder);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));

    std::string all;
    for (const auto& f : dir.List("log"))
        all += ReadFileText(logDir + f);
    const char* texts[] = {"Net Tcp Engine Thread Start!", "Net Tcp Engine Create Listener V4 Failed!",
                           "Net Tcp Engine Create Listener Failed!", "Net Tcp Engine Run Failed! Exit!"};
    size_t pos = 0;
    for (const char* t : texts) {
        const size_t at = all.find(std::string("\"") + t + "\"");
        ASSERT_NE(std::string::npos, at) << t << "\n" << all;
        if (std::string(t) != "Net Tcp Engine Thread Start!") {
            EXPECT_GT(at, pos) << t;   // in this order
            pos = at;
        }
    }
}


// Running out of descriptors pauses accepting instead of ending the server.
TEST(TcpEngine, AcceptPausesWhenDescriptorsRunOutAndResumes)
{
    EngineFixture f(LoopbackConf());
    f.Start();
    const uint16_t port = f.Port(false);
    std::vector<int> socks;
    for (int i = 0; i < 3; ++i)
        socks.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    rlimit old{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &old));
    int highest = 0;
    for (int fd = 0; fd < 65536 && fd < static_cast<int>(old.rlim_cur); ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(highest + 1);   // no descriptor is left
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
    std::vector<int> fillers;   // take the free numbers below the limit too
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        fillers.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int s : socks)
        EXPECT_EQ(0, ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    std::this_thread::sleep_for(300ms);
    const size_t duringLow = f.engine->GetConnMgr()->Count();
    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &old));
    for (int i = 0; i < 300 && f.engine->GetConnMgr()->Count() < 3; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(0u, duringLow);
    EXPECT_EQ(3u, f.engine->GetConnMgr()->Count());
    EXPECT_EQ(0, f.owner.Rec.Errors());   // the owner is not asked to stop
    EXPECT_EQ(1u, f.cap.WaitText("Net Tcp Listener Accept Paused! Error 24!", 1).size());
    EXPECT_EQ(1u, f.cap.WaitText("Net Tcp Listener Accept Resumed!", 1).size());
    EXPECT_EQ(3u, f.cap.WaitText("Connect!", 3).size());
    for (int s : socks)
        ::close(s);
}

// Thousands of peers that vanish are let go at their time-out in one turn
// of the loop: as many connections let go make a burst, and the memory
// they held goes back once the server is quiet again.
TEST(TcpEngine, ConnectionsEndedAtOnceByTheTimeoutAreABurstForTheIdleTrim)
{
    rlimit old{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &old));
    const int n = static_cast<int>(CIdleTrim::kBusyTurns + CIdleTrim::kTurnBatch);
    rlimit more = old;
    more.rlim_cur = std::max<rlim_t>(old.rlim_cur, std::min<rlim_t>(old.rlim_max, 4 * n + 256));
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &more));
    ASSERT_GE(more.rlim_cur, static_cast<rlim_t>(2 * n + 64)) << "too few descriptors for the test";
    struct Restore {
        rlimit files;
        ~Restore()
        {
            CIdleTrim::Install(nullptr);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    };
    int trims = 0;
    CIdleTrim trim(nullptr, [&] { ++trims; });
    ASSERT_EQ(0, trim.Init());
    Restore restore{old};
    CIdleTrim::Install(&trim);
    {
        // A time-out well beyond what the connects take on a loaded machine:
        // none may end before the burst of accepts is settled, or the
        // departures' count is split between the two.
        EngineFixture f(LoopbackConf(6000));
        f.Start();
        std::vector<std::unique_ptr<TcpTestClient>> clients;
        for (int i = 0; i < n; ++i) {
            clients.emplace_back(new TcpTestClient);
            ASSERT_EQ(0, clients.back()->Connect(f.Port(false), false));
        }
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (f.engine->GetConnMgr()->Count() < static_cast<size_t>(n) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(static_cast<size_t>(n), f.engine->GetConnMgr()->Count());
        // Whatever the accepts counted is settled first: the check goes
        // quiet.
        int settle = 0;
        while (trim.Check() != -1 && ++settle < 100) {
        }
        ASSERT_FALSE(trim.IsArmed());
        ASSERT_EQ(static_cast<size_t>(n), f.engine->GetConnMgr()->Count()) << "connections ended while settling";
        const int before = trims;
        // Nobody sends: every connection ends at the time-out.
        while (f.engine->GetConnMgr()->Count() > 0 && std::chrono::steady_clock::now() < until + 10s)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(0u, f.engine->GetConnMgr()->Count());
        // The table forgets the connections before the sweep that ended
        // them notes how many went, and on a loaded machine the time-outs
        // may fall into two sweeps: a period ended in between would split
        // the count. Any later callback of the loop comes after that note:
        // a fresh connection accepted is one.
        TcpTestClient later;
        ASSERT_EQ(0, later.Connect(f.Port(false), false));
        const auto acceptedBy = std::chrono::steady_clock::now() + 5s;
        while (f.engine->GetConnMgr()->Count() == 0 && std::chrono::steady_clock::now() < acceptedBy)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(1u, f.engine->GetConnMgr()->Count()) << "the later connection was not accepted";
        for (auto& c : clients)
            EXPECT_TRUE(c->WaitClosed(5000));
        // The loop counts them once it has let the last one go.
        const auto armedBy = std::chrono::steady_clock::now() + 5s;
        while (!trim.IsArmed() && std::chrono::steady_clock::now() < armedBy)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(trim.IsArmed()) << "the departures armed the check";
        EXPECT_EQ(0, trim.Check()) << "a period with the departures is busy";
        EXPECT_EQ(1, CheckUntilQuiet(trim)) << "the quiet period after them trims";
        EXPECT_EQ(before + 1, trims);
    }
}

}  // namespace
