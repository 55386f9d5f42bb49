// The WebSocket engine end to end, driven by a client nobody here wrote (the
// websockets package of the system's Python) over ws and wss, IPv4 and IPv6:
// logins answered through a test owner, packets and frames, keepalives,
// closes and their records, listener set-up and stop.
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WsTestPeer.h"

#include "net/CNetCacheNode.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"
#include "ws/CNpEngine.h"
#include "wslib/WsLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <json/json.h>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kPython = "/usr/bin/python3";

// The WebSocket client script, copied beside the test programs by the build
// (the name of this source file may be relative to a build folder the test
// does not run in: a compiler cache rewrites it so).
std::string ScriptPath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return "";
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/')) + "/RuntimeWsClient.py";
}

std::string Hex(const CZDataBufPtr& p)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < p->Length; ++i) {
        s.push_back(d[p->Data[i] >> 4]);
        s.push_back(d[p->Data[i] & 15]);
    }
    return s;
}

CZDataBufPtr FromHex(const std::string& h)
{
    auto p = std::make_shared<CZDataBuf>(static_cast<int>(h.size() / 2 + 1));
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        uint8_t b = static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16));
        p->Append(&b, 1);
    }
    return p;
}

CZDataBufPtr LoginReq(const std::string& user, CNetPkgIdx& idx)
{
    auto rec = std::make_shared<CSigLoginReq>();
    rec->UserId = user;
    rec->LoginId = user + "-login";
    rec->DeviceId = "dev";
    CZDataBufPtr pkg;
    idx = CNetPkgIdx();
    idx.Flag = 1;
    CSigPkg::GetInstance()->BuildLoginReq(idx, rec, pkg);
    return pkg;
}

CZDataBufPtr Keepalive()
{
    CNetPkgIdx idx;
    CZDataBufPtr pkg;
    CNetConn::BuildKeepalive(idx, pkg);
    return pkg;
}

uint16_t CommandOf(const CZDataBufPtr& pkg, CNetPkgIdx* out = nullptr)
{
    const uint8_t* head = nullptr;
    CZDataBufPtr body;
    CNetPkgIdx idx;
    if (CSigPkg::GetInstance()->ParseHead(pkg, head, body, idx) != 0)
        return 0;
    if (out)
        *out = idx;
    return idx.Command;
}

// The test's stand-in for the server core: records what the engine reports
// and answers each login from a worker thread of its own through the
// engine's packet cache, as the server core's workers do.
class TestOwner : public CNpEngineCb {
public:
    struct Packet {
        uint16_t Command;
        uint64_t ConnId;
        ENetProto Proto;
        bool PeerV6;
        std::string PeerIp;
        std::thread::id Thread;
    };

    TestOwner() : m_worker([this] { Work(); }) {}
    ~TestOwner() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_stop = true;
        }
        m_cv.notify_all();
        m_worker.join();
    }

    CNpEngine* Engine = nullptr;

    int ProcessNpEngineRecvData(CNpEngine*, std::shared_ptr<CNpConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return -1;
    }
    void ProcessNpEngineDisconn(CNpEngine*, std::shared_ptr<CNpConn>& conn) override
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_disconns.push_back(conn ? conn->GetConnId() : 0);
        m_cv.notify_all();
    }
    void ProcessNpEngineError(CNpEngine*) override { ++Errors; }
    int ProcessNpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                              std::shared_ptr<CZDataBuf>& pkg) override
    {
        // The packet lives only during the call: copy what is kept.
        auto copy = std::make_shared<CZDataBuf>(pkg->Length);
        copy->Append(pkg->Data, static_cast<unsigned>(pkg->Length));
        std::lock_guard<std::mutex> lock(m_mtx);
        m_packets.push_back({idx.Command, conn->GetConnId(), conn->GetNetProto(), conn->GetPeerAddr().BIPv6,
                             conn->GetPeerAddr().IP, std::this_thread::get_id()});
        m_jobs.push_back([this, idx, conn, copy]() mutable { Answer(idx, conn, copy); });
        m_cv.notify_all();
        return 0;
    }
    void ProcessNpEngineSendResult(CNetCacheNode*, CNetResult& result) override
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_results.push_back(result.Code);
    }

    std::vector<Packet> Packets()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_packets;
    }
    std::vector<uint64_t> Disconns()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_disconns;
    }
    std::vector<int> Results()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_results;
    }
    bool WaitPackets(size_t n, int ms = 3000)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_packets.size() >= n; });
    }
    bool WaitDisconns(size_t n, int ms = 3000)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_disconns.size() >= n; });
    }
    // Runs fn on the owner's worker thread and waits for it.
    void OnWorker(std::function<void()> fn)
    {
        std::atomic<bool> done{false};
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_jobs.push_back([&] {
                fn();
                done = true;
            });
        }
        m_cv.notify_all();
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::thread::id WorkerThread() const { return m_worker.get_id(); }
    std::atomic<int> Errors{0};

private:
    void Answer(CNetPkgIdx idx, std::shared_ptr<CNetConn> conn, CZDataBufPtr pkg)
    {
        if (idx.Command != static_cast<uint16_t>(ECmdType::Login_Req) || !Engine)
            return;
        const uint8_t* head = nullptr;
        CZDataBufPtr body;
        CNetPkgIdx parsed;
        std::shared_ptr<CSigLoginReq> req;
        if (CSigPkg::GetInstance()->ParseHead(pkg, head, body, parsed) != 0 ||
            CSigPkg::GetInstance()->ParseLoginReq(body, req) != 0)
            return;
        auto rsp = std::make_shared<CSigLoginRsp>();
        rsp->UserId = req->UserId;
        rsp->LoginId = req->LoginId;
        auto node = std::make_shared<CNetCacheNode>();
        node->Idx = idx;
        node->Conn = conn;
        if (CSigPkg::GetInstance()->BuildLoginRsp(node->Idx, rsp, node->Data) != 0)
            return;
        if (auto cache = Engine->GetCache())
            cache->AddSendPacket(node);
    }
    void Work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mtx);
                m_cv.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    std::vector<Packet> m_packets;
    std::vector<uint64_t> m_disconns;
    std::vector<int> m_results;
    bool m_stop = false;
    std::thread m_worker;
};

struct ClientRun {
    std::vector<Json::Value> Events;
    std::string Raw;

    std::vector<Json::Value> Of(const std::string& kind) const
    {
        std::vector<Json::Value> out;
        for (const auto& e : Events)
            if (e["event"].asString() == kind)
                out.push_back(e);
        return out;
    }
};

// Runs the Python client to its end.
ClientRun RunClient(const std::string& url, const std::string& cafile, const std::vector<std::string>& steps,
                    const std::string& origin = "http://localhost")
{
    std::string cmd = std::string(kPython) + " '" + ScriptPath() + "' --url '" + url + "'";
    if (!cafile.empty())
        cmd += " --cafile '" + cafile + "'";
    cmd += " --origin '" + origin + "'";
    for (const auto& s : steps)
        cmd += " '" + s + "'";
    cmd += " 2>&1";
    ClientRun run;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    while (std::fgets(buf, sizeof(buf), p))
        run.Raw += buf;
    ::pclose(p);
    std::istringstream in(run.Raw);
    std::string line;
    Json::CharReaderBuilder b;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '{')
            continue;
        Json::Value v;
        std::string err;
        std::istringstream l(line);
        if (Json::parseFromStream(b, l, &v, &err))
            run.Events.push_back(v);
    }
    return run;
}

class NpEngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WsTestMakeCert(dir.Path(), cert, key)) << "openssl command failed";
    }
    void TearDown() override
    {
        if (engine)
            engine->Stop();
        engine.reset();
    }
    CNpEngineConf Conf(bool tls = true)
    {
        CNpEngineConf c;
        c.EnableV4 = true;
        c.EnableV6 = true;
        c.WsAddrV4.IP = "127.0.0.1";
        c.WsAddrV6.IP = "::1";
        c.WssAddrV4.IP = "127.0.0.1";
        c.WssAddrV6.IP = "::1";
        if (tls) {
            c.TlsConf.CertificateFile = cert;
            c.TlsConf.PrivateKeyFile = key;
            c.TlsConf.CACertificateFile = cert;
        }
        return c;
    }
    void StartEngine(const CNpEngineConf& c)
    {
        engine.reset(new CNpEngine(&owner, c, nullptr));
        owner.Engine = engine.get();
        ASSERT_EQ(engine->Start(), 0);
        ASSERT_TRUE(engine->WaitServing(5000));
    }
    std::string Url(bool tls, bool v6)
    {
        const uint16_t port = engine->GetListenPort(tls, v6);
        return std::string(tls ? "wss://" : "ws://") + (v6 ? "[::1]" : "127.0.0.1") + ":" +
               std::to_string(port) + "/signal";
    }

    TempDir dir;
    std::string cert, key;
    TestOwner owner;
    std::unique_ptr<CNpEngine> engine;
};

struct Kind {
    const char* name;
    bool tls;
    bool v6;
};

class NpEngineKinds : public NpEngineFixture, public ::testing::WithParamInterface<Kind> {};

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

} // namespace

TEST_P(NpEngineKinds, LoginInOneFrameGetsOneFrameBack)
{
    const Kind k = GetParam();
    LogCapture log("<DLTAG_CONNECT DLLV_INFO=\"1\"/><DLTAG_DISCONNECT DLLV_INFO=\"1\"/>");
    StartEngine(Conf());
    CNetPkgIdx reqIdx;
    CZDataBufPtr req = LoginReq("alice", reqIdx);
    // The connection has sent nothing yet, so the packet cache puts an idle
    // keepalive in front of the answer; the answer itself is one frame.
    ClientRun run = RunClient(Url(k.tls, k.v6), k.tls ? cert : "",
                              {"send:" + Hex(req), "recv:2:3000", "silent:300"});
    auto frames = run.Of("frame");
    ASSERT_EQ(frames.size(), 2u) << run.Raw;
    EXPECT_EQ(run.Of("silent").size(), 1u) << run.Raw;
    EXPECT_EQ(frames[0]["kind"].asString(), "binary");
    EXPECT_EQ(CommandOf(FromHex(frames[0]["hex"].asString())), 0xFFFF);
    EXPECT_EQ(frames[1]["kind"].asString(), "binary");
    CZDataBufPtr rsp = FromHex(frames[1]["hex"].asString());
    CNetPkgIdx rspIdx;
    EXPECT_EQ(CommandOf(rsp, &rspIdx), static_cast<uint16_t>(ECmdType::Login_Rsp));
    EXPECT_EQ(rspIdx.Sequence, reqIdx.Sequence);
    EXPECT_EQ(rspIdx.Flag, reqIdx.Flag);
    EXPECT_EQ(rspIdx.SendTime, reqIdx.SendTime);
    EXPECT_EQ(static_cast<uint32_t>(rsp->Length), PacketHeaderTotalLen(rsp->Data)) << "one whole packet";

    auto packets = owner.Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].Command, static_cast<uint16_t>(ECmdType::Login_Req));
    EXPECT_EQ(packets[0].Proto, ENetProto_WS);
    EXPECT_EQ(packets[0].PeerV6, k.v6);
    EXPECT_EQ(packets[0].PeerIp, k.v6 ? "::1" : "127.0.0.1");
    EXPECT_NE(packets[0].Thread, owner.WorkerThread());
    EXPECT_NE(packets[0].Thread, std::this_thread::get_id()) << "framed on the engine's loop thread";
    // the answer was sent on the worker and reported there
    EXPECT_EQ(owner.Results(), std::vector<int>{CNetResult::kOk});
    // the client's close: one disconnect record and one report
    ASSERT_TRUE(owner.WaitDisconns(1));
    EXPECT_EQ(owner.Disconns()[0], packets[0].ConnId);
    EXPECT_EQ(log.WaitText("Connect!", 1).size(), 1u);
    auto dis = log.WaitText("Disconnect!", 1);
    ASSERT_EQ(dis.size(), 1u);
    EXPECT_EQ(dis[0]["ATag"].asString(), "DLTAG_DISCONNECT");
}

INSTANTIATE_TEST_SUITE_P(All, NpEngineKinds,
                         ::testing::Values(Kind{"WsV4", false, false}, Kind{"WsV6", false, true},
                                           Kind{"WssV4", true, false}, Kind{"WssV6", true, true}),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

TEST_F(NpEngineFixture, TwoPacketsGiveTwoFrames)
{
    StartEngine(Conf());
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        CNetPkgIdx a, b;
        CZDataBufPtr p1 = LoginReq("u1", a);
        CZDataBufPtr p2 = LoginReq("u2", b);
        // both packets in one frame, then each in its own frame (the first
        // answer comes behind the idle keepalive of a new connection)
        ClientRun run = RunClient(Url(tls, false), tls ? cert : "",
                                  {"send:" + Hex(p1) + Hex(p2), "recv:3:3000", "send:" + Hex(p1), "send:" + Hex(p2),
                                   "recv:2:3000", "silent:300"});
        auto frames = run.Of("frame");
        ASSERT_EQ(frames.size(), 5u) << run.Raw;
        EXPECT_EQ(run.Of("silent").size(), 1u) << run.Raw;
        EXPECT_EQ(CommandOf(FromHex(frames[0]["hex"].asString())), 0xFFFF);
        frames.erase(frames.begin());
        for (size_t i = 0; i < frames.size(); ++i) {
            CZDataBufPtr f = FromHex(frames[i]["hex"].asString());
            CNetPkgIdx idx;
            EXPECT_EQ(CommandOf(f, &idx), static_cast<uint16_t>(ECmdType::Login_Rsp));
            EXPECT_EQ(static_cast<uint32_t>(f->Length), PacketHeaderTotalLen(f->Data))
                << "each frame is exactly one packet";
            EXPECT_EQ(idx.Sequence, i % 2 == 0 ? a.Sequence : b.Sequence);
        }
    }
}

TEST_F(NpEngineFixture, PacketSplitOverFramesIsFramedWhole)
{
    StartEngine(Conf(false));
    CNetPkgIdx a;
    std::string h = Hex(LoginReq("split", a));
    ClientRun run = RunClient(Url(false, false), "",
                              {"send:" + h.substr(0, 10), "send:" + h.substr(10, 30), "send:" + h.substr(40),
                               "recv:2:3000"});
    ASSERT_EQ(run.Of("frame").size(), 2u) << run.Raw;
    ASSERT_TRUE(owner.WaitPackets(1));
    EXPECT_EQ(owner.Packets().size(), 1u);
}

TEST_F(NpEngineFixture, KeepaliveIsAnsweredAfterTwoSecondsOfServerSilence)
{
    LogCapture log("<DLTAG_RECVKALIVE DLLV_INFO=\"1\"/><DLTAG_SENDKALIVE DLLV_INFO=\"1\"/>");
    StartEngine(Conf(false));
    const std::string ka = Hex(Keepalive());
    // The server has sent nothing yet: the first keepalive is answered. A
    // second one right after is not; one after 2.2 s of silence is.
    ClientRun run = RunClient(Url(false, false), "",
                              {"send:" + ka, "recv:1:2000", "send:" + ka, "silent:600", "sleep:1700",
                               "send:" + ka, "recv:1:2000"});
    auto frames = run.Of("frame");
    ASSERT_EQ(frames.size(), 2u) << run.Raw;
    EXPECT_EQ(run.Of("silent").size(), 1u) << run.Raw;
    for (const auto& f : frames) {
        CZDataBufPtr p = FromHex(f["hex"].asString());
        EXPECT_EQ(p->Length, 20);
        EXPECT_EQ(CommandOf(p), 0xFFFF);
    }
    EXPECT_TRUE(owner.Packets().empty()) << "keepalives are not handed to the owner";
    EXPECT_EQ(log.WaitText("Recv Keepalive!", 3).size(), 3u);
    EXPECT_EQ(log.WaitText("Send Keepalive!", 2).size(), 2u);
}

TEST_F(NpEngineFixture, PingIsAnsweredAndIsNoData)
{
    StartEngine(Conf());
    for (bool tls : {false, true}) {
        ClientRun run = RunClient(Url(tls, true), tls ? cert : "", {"ping", "silent:300"});
        EXPECT_EQ(run.Of("pong").size(), 1u) << run.Raw;
        EXPECT_EQ(run.Of("silent").size(), 1u) << run.Raw;
    }
    EXPECT_TRUE(owner.Packets().empty());
}

TEST_F(NpEngineFixture, IdleConnectionIsClosedWithOneRecord)
{
    LogCapture log("<DLTAG_CONNECT DLLV_INFO=\"1\"/><DLTAG_DISCONNECT DLLV_INFO=\"1\"/>");
    CNpEngineConf c = Conf();
    c.ActiveTimeoutMs = 1200;
    StartEngine(c);
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        ClientRun run = RunClient(Url(tls, false), tls ? cert : "", {"waitclose:5000"});
        ASSERT_EQ(run.Of("closed").size(), 1u) << run.Raw;
    }
    ASSERT_TRUE(owner.WaitDisconns(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(owner.Disconns().size(), 2u);
    EXPECT_EQ(log.WaitText("Disconnect By Active Over Time!", 2).size(), 2u);
    EXPECT_EQ(log.WithText("Disconnect!").size(), 0u) << "the idle close writes no second record";
    EXPECT_EQ(engine->ConnCount(), 0u);
}

TEST_F(NpEngineFixture, ConnectionDroppedByTheServerCoreIsNotReported)
{
    LogCapture log("<DLTAG_CONNECT DLLV_INFO=\"1\"/><DLTAG_DISCONNECT DLLV_INFO=\"1\"/>");
    StartEngine(Conf());
    std::atomic<bool> dropped{false};
    std::thread dropper([&] {
        // drop the connection from the owner's worker as soon as it logged in
        if (!owner.WaitPackets(1, 5000))
            return;
        uint64_t id = owner.Packets()[0].ConnId;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        owner.OnWorker([&] { engine->GetConnMgr()->Disconnect(id, false); });
        dropped = true;
    });
    CNetPkgIdx a;
    ClientRun run = RunClient(Url(true, false), cert, {"send:" + Hex(LoginReq("bob", a)), "recv:2:3000",
                                                       "waitclose:3000"});
    dropper.join();
    ASSERT_TRUE(dropped.load());
    EXPECT_EQ(run.Of("frame").size(), 2u) << run.Raw;
    EXPECT_EQ(run.Of("closed").size(), 1u) << run.Raw;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(owner.Disconns().empty());
    EXPECT_EQ(log.WithText("Disconnect!").size(), 0u);
    EXPECT_EQ(log.WaitText("Connect!", 1).size(), 1u);
    EXPECT_EQ(engine->ConnCount(), 0u);
}

TEST_F(NpEngineFixture, PlainAndTlsClientsShareTheEngine)
{
    StartEngine(Conf());
    auto plain = WsTestPeer::Connect("127.0.0.1", engine->GetListenPort(false, false));
    auto tls = WsTestPeer::Connect("::1", engine->GetListenPort(true, true));
    ASSERT_TRUE(plain && tls);
    ASSERT_TRUE(tls->StartTls());
    ASSERT_TRUE(plain->Upgrade());
    ASSERT_TRUE(tls->Upgrade());
    EXPECT_EQ(engine->ConnCount(), 2u);
    CNetPkgIdx a, b;
    CZDataBufPtr pp = LoginReq("p", a);
    ASSERT_TRUE(plain->Write(WsTestEncodeFrame(1, WS_OP_BINARY, std::string(reinterpret_cast<char*>(pp->Data), pp->Length))));
    CZDataBufPtr tp = LoginReq("t", b);
    ASSERT_TRUE(tls->Write(WsTestEncodeFrame(1, WS_OP_BINARY, std::string(reinterpret_cast<char*>(tp->Data), tp->Length))));
    ASSERT_TRUE(owner.WaitPackets(2));
    for (const auto& p : owner.Packets())
        EXPECT_EQ(p.Proto, ENetProto_WS);
    for (WsTestPeer* peer : {plain.get(), tls.get()}) {
        WsTestFrame ka, answer;
        ASSERT_TRUE(peer->ReadFrame(ka, 3000));
        ASSERT_TRUE(peer->ReadFrame(answer, 3000));
        EXPECT_EQ(ka.Opcode, WS_OP_BINARY);
        EXPECT_EQ(ka.Payload.size(), 20u);
        EXPECT_EQ(answer.Opcode, WS_OP_BINARY);
        EXPECT_FALSE(answer.Masked);
        EXPECT_EQ(answer.Payload.size(), PacketHeaderTotalLen(reinterpret_cast<const uint8_t*>(answer.Payload.data())));
    }
}

TEST_F(NpEngineFixture, RequestWithoutOriginIsRefused)
{
    StartEngine(Conf(false));
    ClientRun run = RunClient(Url(false, false), "", {"recv:1:500"}, "");
    EXPECT_EQ(run.Of("refused").size(), 1u) << run.Raw;
}

TEST_F(NpEngineFixture, NoPortAcceptsAfterStop)
{
    StartEngine(Conf());
    const uint16_t ports[] = {engine->GetListenPort(false, false), engine->GetListenPort(false, true),
                              engine->GetListenPort(true, false), engine->GetListenPort(true, true)};
    for (uint16_t p : ports)
        ASSERT_NE(p, 0);
    auto held = WsTestPeer::Connect("127.0.0.1", ports[0]);
    ASSERT_TRUE(held && held->Upgrade());
    engine->Stop();
    EXPECT_FALSE(WsTestPeer::Connect("127.0.0.1", ports[0]));
    EXPECT_FALSE(WsTestPeer::Connect("::1", ports[1]));
    EXPECT_FALSE(WsTestPeer::Connect("127.0.0.1", ports[2]));
    EXPECT_FALSE(WsTestPeer::Connect("::1", ports[3]));
    // the connection that was open got a close frame
    WsTestFrame f;
    ASSERT_TRUE(held->ReadFrame(f, 2000));
    EXPECT_EQ(f.Opcode, WS_OP_CLOSE);
    engine.reset();
}

TEST_F(NpEngineFixture, WithoutCertificateOnlyWsListens)
{
    LogCapture log("<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    StartEngine(Conf(false));
    EXPECT_NE(engine->GetListenPort(false, false), 0);
    EXPECT_NE(engine->GetListenPort(false, true), 0);
    EXPECT_EQ(engine->GetListenPort(true, false), 0);
    EXPECT_EQ(engine->GetListenPort(true, true), 0);
    EXPECT_EQ(log.WaitText("Net SNp Engine No Certificate Configured! Wss Listeners Not Started!", 1).size(), 1u);
}

TEST_F(NpEngineFixture, MissingCertificateFailsTheRunWithTheListenerTexts)
{
    LogCapture log("<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/>");
    CNpEngineConf c = Conf();
    c.TlsConf.CertificateFile = dir.File("missing.pem");
    CNpEngine e(&owner, c, nullptr);
    EXPECT_EQ(e.Run(), -1);
    EXPECT_EQ(log.WaitText("Net SNp Engine Create Listener V4 Failed!", 1).size(), 1u);
    EXPECT_EQ(log.WaitText("Net SNp Engine Create Listener Failed!", 1).size(), 1u);
}

TEST(NpEngineDeath, MissingCertificateEndsTheProcessWithExitCode1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestOwner owner;
            CNpEngineConf c;
            c.EnableV4 = true;
            c.WsAddrV4.IP = "127.0.0.1";
            c.WssAddrV4.IP = "127.0.0.1";
            c.TlsConf.CertificateFile = "/nonexistent/cert.pem";
            c.TlsConf.PrivateKeyFile = "/nonexistent/key.pem";
            CNpEngine engine(&owner, c, nullptr);
            engine.Start();
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}
