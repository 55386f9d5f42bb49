// A WebSocket engine with several loop threads, on real loopback sockets
// with plain and TLS clients: connections are spread over the loops and
// each is served on one thread, every client is answered, closes from
// either side end the connection, the engine stops with connections on
// every loop; a peer that does not read what it is sent is not read from
// until it does, and its close is still noticed at once.
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/StringBuf.h"
#include "support/WaitUntil.h"
#include "support/WsTestPeer.h"

#include "ws/CNpEngine.h"
#include "wslib/WsLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* kTags =
    "<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/><DLTAG_CONNECT DLLV_INFO=\"1\"/>"
    "<DLTAG_DISCONNECT DLLV_INFO=\"1\"/>";

// Takes the raw message bytes of every connection, notes the thread each
// delivery came on and, when told to, sends each delivery back as one frame.
class LoopsOwner : public CNpEngineCb {
public:
    struct Delivery {
        uint64_t ConnId;
        std::thread::id Thread;
        std::string Bytes;
    };

    int ProcessNpEngineRecvData(CNpEngine*, std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf) override
    {
        std::string bytes(reinterpret_cast<char*>(buf->Data), static_cast<size_t>(buf->Length));
        buf->Length = 0;
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_deliveries.push_back({conn->GetConnId(), std::this_thread::get_id(), bytes});
            m_conns[conn->GetConnId()] = conn;
        }
        if (m_echo) {
            CZDataBufPtr back = Buf(bytes);
            conn->SendData(back);
        }
        return 0;
    }
    void ProcessNpEngineDisconn(CNpEngine*, std::shared_ptr<CNpConn>& conn) override
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_disconns.push_back(conn->GetConnId());
    }
    void ProcessNpEngineError(CNpEngine*) override {}
    int ProcessNpEnginePacket(CNetPkgIdx&, std::shared_ptr<CNetConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return -1;
    }
    void ProcessNpEngineSendResult(CNetCacheNode*, CNetResult&) override {}

    void SetEcho(bool echo) { m_echo = echo; }
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_deliveries;
    }
    std::vector<uint64_t> Disconns()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_disconns;
    }
    // The connection that delivered exactly these bytes; null if none did.
    std::shared_ptr<CNpConn> ConnOf(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        for (const auto& d : m_deliveries) {
            if (d.Bytes == bytes)
                return m_conns[d.ConnId];
        }
        return nullptr;
    }
    bool Delivered(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        for (const auto& d : m_deliveries) {
            if (d.Bytes == bytes)
                return true;
        }
        return false;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_conns.clear();
    }

private:
    std::atomic<bool> m_echo{true};
    std::mutex m_mtx;
    std::vector<Delivery> m_deliveries;
    std::map<uint64_t, std::shared_ptr<CNpConn>> m_conns;
    std::vector<uint64_t> m_disconns;
};

class NpEngineLoops : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WsTestMakeCert(dir.Path(), cert, key)) << "openssl command failed";
    }
    void TearDown() override
    {
        owner.Forget();
        if (engine)
            engine->Stop();
    }
    void StartEngine(uint32_t loops)
    {
        CNpEngineConf c;
        c.OwnCache = false;
        c.EnableV4 = true;
        c.WsAddrV4.IP = "127.0.0.1";
        c.WssAddrV4.IP = "127.0.0.1";
        c.TlsConf.CertificateFile = cert;
        c.TlsConf.PrivateKeyFile = key;
        c.TlsConf.CACertificateFile = cert;
        c.LoopCount = loops;
        engine.reset(new CNpEngine(&owner, c, nullptr));
        ASSERT_EQ(engine->Start(), 0);
        ASSERT_TRUE(engine->WaitServing(5000));
    }
    // An upgraded client over ws or wss; null on failure.
    std::unique_ptr<WsTestPeer> Client(bool tls)
    {
        auto p = WsTestPeer::Connect("127.0.0.1", engine->GetListenPort(tls, false));
        if (!p || (tls && !p->StartTls()) || !p->Upgrade())
            return nullptr;
        return p;
    }

    LogCapture log{kTags};
    TempDir dir;
    std::string cert, key;
    LoopsOwner owner;
    std::unique_ptr<CNpEngine> engine;
};

TEST_F(NpEngineLoops, ClientsAreSpreadOverTheLoopsAndEachIsServedOnOneThread)
{
    struct Case {
        const char* name;
        uint32_t loops;
        bool mixTls;   // every other client over wss
    };
    for (const Case& c : std::vector<Case>{{"one loop", 1, false}, {"three loops, ws", 3, false},
                                           {"three loops, ws and wss", 3, true}}) {
        SCOPED_TRACE(c.name);
        owner.Forget();
        if (engine)
            engine->Stop();
        StartEngine(c.loops);
        const size_t disconnsBefore = owner.Disconns().size();
        const size_t deliveriesBefore = owner.Deliveries().size();
        // Texts differ from case to case (the owner keeps every delivery).
        const std::string tag = std::string("k") + std::to_string(c.loops) + (c.mixTls ? "t" : "p");
        constexpr int kClients = 9;
        std::vector<std::unique_ptr<WsTestPeer>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(Client(c.mixTls && i % 2 == 1));
            ASSERT_TRUE(clients.back()) << i;
        }
        // Two rounds: each client is answered with what it sent.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kClients; ++i) {
                const std::string text = tag + "c" + std::to_string(i) + "r" + std::to_string(round);
                ASSERT_TRUE(clients[static_cast<size_t>(i)]->Write(WsTestEncodeFrame(1, WS_OP_BINARY, text)));
            }
            for (int i = 0; i < kClients; ++i) {
                WsTestFrame f;
                ASSERT_TRUE(clients[static_cast<size_t>(i)]->ReadFrame(f, 3000)) << i;
                EXPECT_EQ(f.Opcode, WS_OP_BINARY);
                EXPECT_EQ(f.Payload, tag + "c" + std::to_string(i) + "r" + std::to_string(round));
            }
        }
        EXPECT_EQ(engine->ConnCount(), static_cast<size_t>(kClients));
        std::map<uint64_t, std::set<std::thread::id>> threadsOf;
        std::set<std::thread::id> all;
        const auto deliveries = owner.Deliveries();
        for (size_t k = deliveriesBefore; k < deliveries.size(); ++k) {
            const auto& d = deliveries[k];
            threadsOf[d.ConnId].insert(d.Thread);
            all.insert(d.Thread);
        }
        for (const auto& kv : threadsOf)
            EXPECT_EQ(kv.second.size(), 1u) << "connection " << kv.first << " was read on several threads";
        // Handed out in turn: every loop serves some of the nine.
        EXPECT_EQ(all.size(), static_cast<size_t>(c.loops));

        // The odd clients close, the server ends the even ones.
        std::vector<uint64_t> clientClosed;
        for (int i = 0; i < kClients; ++i) {
            auto conn = owner.ConnOf(tag + "c" + std::to_string(i) + "r0");
            ASSERT_TRUE(conn) << i;
            if (i % 2 == 1) {
                clientClosed.push_back(conn->GetConnId());
                clients[static_cast<size_t>(i)]->Close();
            } else {
                conn->Disconnect();
            }
        }
        for (int i = 0; i < kClients; i += 2)
            EXPECT_TRUE(clients[static_cast<size_t>(i)]->WaitEof(3000)) << i;
        EXPECT_TRUE(WaitUntil([&] { return engine->ConnCount() == 0; })) << engine->ConnCount();
        // Each connection the client closed is reported once.
        ASSERT_TRUE(WaitUntil([&] { return owner.Disconns().size() >= disconnsBefore + clientClosed.size(); }));
        std::this_thread::sleep_for(100ms);
        const std::vector<uint64_t> disconns = owner.Disconns();
        for (uint64_t id : clientClosed) {
            size_t n = 0;
            for (size_t k = disconnsBefore; k < disconns.size(); ++k)
                n += disconns[k] == id ? 1 : 0;
            EXPECT_EQ(n, 1u) << "connection " << id;
        }
    }
}

TEST_F(NpEngineLoops, StopsWithConnectionsOnEveryLoop)
{
    StartEngine(4);
    std::vector<std::unique_ptr<WsTestPeer>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(Client(i % 3 == 0));
        ASSERT_TRUE(clients.back()) << i;
        ASSERT_TRUE(clients.back()->Write(WsTestEncodeFrame(1, WS_OP_BINARY, "s" + std::to_string(i))));
    }
    ASSERT_TRUE(WaitUntil([&] { return owner.Deliveries().size() >= 8; }));
    std::set<std::thread::id> threads;
    for (const auto& d : owner.Deliveries())
        threads.insert(d.Thread);
    EXPECT_EQ(threads.size(), 4u);
    owner.Forget();
    engine->Stop();
    // Every client sees its connection closed by the stop.
    for (auto& c : clients)
        EXPECT_TRUE(c->WaitEof(3000));
    EXPECT_EQ(engine->ConnCount(), 0u);
    // The engine's start line is logged once, not once per loop.
    EXPECT_EQ(log.WaitText("Net Np Engine Thread Start!", 1, 100).size(), 1u);
}

// Where the connection under test lives and how it is reached.
struct PauseCase {
    const char* name;
    bool tls;
    bool helperLoop;   // a first client takes the accepting loop's turn
};

class NpEngineLoopsPause : public NpEngineLoops, public ::testing::WithParamInterface<PauseCase> {
protected:
    void SetUp() override
    {
        NpEngineLoops::SetUp();
        StartEngine(2);
        owner.SetEcho(false);
        if (GetParam().helperLoop) {
            first = Client(false);
            ASSERT_TRUE(first);
        }
        peer = Client(GetParam().tls);
        ASSERT_TRUE(peer);
        int small = 16384;
        ::setsockopt(peer->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, "hello")));
        ASSERT_TRUE(WaitUntil([&] { return owner.ConnOf("hello") != nullptr; }));
        conn = owner.ConnOf("hello");
    }
    void TearDown() override
    {
        conn.reset();
        NpEngineLoops::TearDown();
    }
    // Fills the server's output for the connection past the read pause
    // while the client does not read, from a thread that is no loop.
    void BackUp()
    {
        int sndbuf = 16384;
        ::setsockopt(conn->GetSocket(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
        const std::string chunk(4000, 'x');
        for (int i = 1; conn->GetPendingBytes() <= CNpConn::kPauseReadBytes + 65536; ++i) {
            CZDataBufPtr b = Buf(chunk);
            ASSERT_EQ(conn->SendData(b), 0) << i;
            ASSERT_LT(i, 1000);
        }
    }

    std::unique_ptr<WsTestPeer> first;
    std::unique_ptr<WsTestPeer> peer;
    std::shared_ptr<CNpConn> conn;
};

TEST_P(NpEngineLoopsPause, APeerThatDoesNotReadIsNotReadFromUntilItDoes)
{
    ASSERT_TRUE(conn);
    BackUp();
    // A read or a write event of the loop finds the output backed up; what
    // the client sends after that waits.
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, "noticed")));
    ASSERT_TRUE(WaitUntil([&] { return conn->IsReadPaused(); })) << conn->GetPendingBytes();
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, "held")));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(owner.Delivered("held")) << "read while its output waited";

    // The client reads what it was sent: the server drains and reads again.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        WsTestFrame f;
        while (reading)
            peer->ReadFrame(f, 50);
    });
    EXPECT_TRUE(WaitUntil([&] { return owner.Delivered("held"); }, 5000ms));
    // Nothing the client sent was lost on the way, and it came in order.
    std::string got;
    for (const auto& d : owner.Deliveries())
        got += d.Bytes;
    EXPECT_EQ(got, "hellonoticedheld");
    EXPECT_TRUE(WaitUntil([&] { return !conn->IsReadPaused(); }));
    reading = false;
    reader.join();
    EXPECT_TRUE(owner.Disconns().empty());
}

TEST_P(NpEngineLoopsPause, ThePeersCloseIsNoticedWhileReadingIsPaused)
{
    ASSERT_TRUE(conn);
    BackUp();
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, "x")));
    ASSERT_TRUE(WaitUntil([&] { return conn->IsReadPaused(); }));
    const uint64_t id = conn->GetConnId();
    peer->Close();
    // Well before the 20 s idle time-out.
    ASSERT_TRUE(WaitUntil([&] { return !owner.Disconns().empty(); }));
    EXPECT_EQ(owner.Disconns(), std::vector<uint64_t>{id});
    EXPECT_EQ(log.WaitText("Disconnect!", 1).size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return engine->ConnCount() == (GetParam().helperLoop ? 1u : 0u); }));
}

INSTANTIATE_TEST_SUITE_P(All, NpEngineLoopsPause,
                         ::testing::Values(PauseCase{"WsAcceptingLoop", false, false},
                                           PauseCase{"WsHelperLoop", false, true},
                                           PauseCase{"WssHelperLoop", true, true}),
                         [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

} // namespace
