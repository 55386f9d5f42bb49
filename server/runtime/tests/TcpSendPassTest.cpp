// Sends gathered in a pass and reading held back under backpressure, on
// real loopback sockets of a running TCP engine: what a pass sends to a
// connection reaches the peer whole and in order once the pass ends, also
// when other threads send meanwhile or the server ends the connection; a
// peer that does not read what it is sent is not read from until it does,
// and its close is still noticed at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "engine/CLoopPass.h"
#include "sig/PacketHeader.h"
#include "support/LogCapture.h"
#include "support/PacketRecorder.h"
#include "support/RecordingTcpOwner.h"
#include "support/TcpTestClient.h"
#include "support/WaitUntil.h"
#include "tcp/CTcpEngine.h"

namespace {

using namespace std::chrono_literals;

const char* kTags =
    "<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/><DLTAG_CONNECT DLLV_INFO=\"1\"/>"
    "<DLTAG_DISCONNECT DLLV_INFO=\"1\"/>";

CTcpEngineConf Conf()
{
    CTcpEngineConf c;
    c.EnableV4 = true;
    c.EnableV6 = false;
    c.LocalAddrV4.IP = "127.0.0.1";
    c.ActiveTimeoutMs = 20000;
    return c;
}

// A running engine with one logged-in client connection.
struct Connected {
    LogCapture cap{kTags};
    RecordingTcpOwner owner;
    std::unique_ptr<CTcpEngine> engine;
    TcpTestClient client;
    std::shared_ptr<CTcpConn> conn;

    explicit Connected(int clientRecvBuf = 0)
    {
        engine.reset(new CTcpEngine(&owner, Conf(), nullptr));
        owner.Attach(engine.get());
        owner.Rec.SetAnswerLogin(false);
        EXPECT_EQ(0, engine->Start());
        EXPECT_TRUE(engine->WaitServing(3000));
        EXPECT_EQ(0, client.Connect(engine->GetListenPort(false), false, clientRecvBuf));
        CNetPkgIdx req;
        client.Send(MakeLoginReq("pass", req));
        EXPECT_TRUE(owner.Rec.WaitPackets(1));
        if (!owner.Rec.Packets().empty())
            conn = engine->GetConnMgr()->Find(owner.Rec.Packets()[0].ConnId);
    }
    ~Connected() { engine->Stop(); }
};

// A packet of size bytes whose header carries seq and whose body is seq's
// letter.
std::shared_ptr<CZDataBuf> Numbered(uint32_t seq, uint32_t size = 64)
{
    auto pkg = MakeHeaderOnly(0x8001, seq, 1, size);
    const std::string body(size - 20, static_cast<char>('a' + seq % 26));
    pkg->Append(body.data(), static_cast<int32_t>(body.size()));
    return pkg;
}

// The next packet that is not the idle keepalive; its sequence, or 0.
uint32_t NextSeq(TcpTestClient& client, std::string* bytes = nullptr)
{
    std::string got;
    for (;;) {
        if (!client.RecvPacket(got, 5000))
            return 0;
        if (got.size() > 20)
            break;
    }
    PacketHeader h;
    PacketHeaderRead(reinterpret_cast<const uint8_t*>(got.data()), h);
    if (bytes)
        *bytes = got;
    return h.Sequence;
}

TEST(TcpSendPass, WhatAPassSendsArrivesWholeAndInOrderWhenItEnds)
{
    struct Case {
        const char* what;
        int packets;
        uint32_t size;
        bool endByClosingGently;   // the server ends the connection inside the pass
    };
    const std::vector<Case> cases = {
        {"one small packet", 1, 64, false},
        {"a batch of small packets", 200, 64, false},
        // More than a pass holds back: part leaves before the pass ends.
        {"more than one pass buffer", 60, 4000, false},
        {"a batch, then the server ends the connection", 50, 64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connected f;
        ASSERT_TRUE(f.conn);
        std::thread worker([&] {
            CLoopPass::Scope pass;
            for (int i = 1; i <= c.packets; ++i) {
                auto pkg = Numbered(static_cast<uint32_t>(i), c.size);
                EXPECT_EQ(0, f.conn->SendData(pkg)) << i;
            }
            // Held for the pass's end, not lost.
            EXPECT_GT(f.conn->GetPendingBytes(), 0u);
            if (c.endByClosingGently)
                f.engine->GetConnMgr()->CloseGently(f.conn->GetConnId());
        });
        worker.join();
        for (int i = 1; i <= c.packets; ++i) {
            std::string got;
            ASSERT_EQ(static_cast<uint32_t>(i), NextSeq(f.client, &got));
            ASSERT_EQ(c.size, got.size());
            ASSERT_EQ(std::string(c.size - 20, static_cast<char>('a' + i % 26)), got.substr(20));
        }
        if (c.endByClosingGently)
            EXPECT_TRUE(f.client.WaitClosed(3000));
        else
            EXPECT_EQ(0u, f.conn->GetPendingBytes());
    }
}

TEST(TcpSendPass, SendsOfThreadsWithAndWithoutAPassKeepEachThreadsOrder)
{
    Connected f;
    ASSERT_TRUE(f.conn);
    constexpr int kEach = 300;
    // Thread t sends sequences t*10000+1 .. t*10000+kEach; threads 0 and 1
    // in passes of 7 sends, thread 2 without.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&f, t] {
            for (int i = 1; i <= kEach;) {
                CLoopPass::Scope pass;
                if (t == 2)
                    CLoopPass::End();
                for (int k = 0; k < 7 && i <= kEach; ++k, ++i) {
                    auto pkg = Numbered(static_cast<uint32_t>(t * 10000 + i));
                    f.conn->SendData(pkg);
                }
            }
        });
    for (auto& th : threads)
        th.join();
    std::vector<int> next(3, 1);
    for (int n = 0; n < 3 * kEach; ++n) {
        const uint32_t seq = NextSeq(f.client);
        ASSERT_NE(0u, seq) << "packet " << n << " did not arrive";
        const int t = static_cast<int>(seq / 10000);
        ASSERT_LT(t, 3);
        ASSERT_EQ(next[t], static_cast<int>(seq % 10000)) << "thread " << t;
        ++next[t];
    }
}

// Fills the server's output for the connection past the read pause while
// the client does not read.
void BackUp(Connected& f)
{
    int sndbuf = 16384;
    ::setsockopt(f.conn->GetSocket(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    // Half-way between the pause and the bound: the socket may still take
    // some of it before the client's packet is read.
    const size_t target = (CTcpConn::kPauseReadBytes + CTcpConn::kMaxPendingBytes) / 2;
    for (uint32_t i = 1; f.conn->GetPendingBytes() <= target; ++i) {
        auto pkg = Numbered(i, 4000);
        ASSERT_EQ(0, f.conn->SendData(pkg)) << i;
        ASSERT_LT(i, 1000u);
    }
}

TEST(TcpSendPass, APeerThatDoesNotReadIsNotReadFromUntilItDoes)
{
    Connected f(16384);
    ASSERT_TRUE(f.conn);
    BackUp(f);
    CNetPkgIdx req;
    f.client.Send(MakeLoginReq("while-backed-up", req));
    ASSERT_TRUE(WaitUntil([&] { return f.conn->IsReadPaused(); })) << f.conn->GetPendingBytes();
    EXPECT_EQ(1u, f.owner.Rec.Packets().size()) << "read while its output waited";

    // The client reads what it was sent: the server drains and reads again.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        std::string got;
        while (reading)
            f.client.RecvPacket(got, 50);
    });
    EXPECT_TRUE(f.owner.Rec.WaitPackets(2, 5000));
    EXPECT_TRUE(WaitUntil([&] { return !f.conn->IsReadPaused(); }));
    reading = false;
    reader.join();
    EXPECT_EQ(0u, f.owner.Rec.ClosedConns().size());
}

TEST(TcpSendPass, ThePeersCloseIsNoticedWhileReadingIsPaused)
{
    Connected f(16384);
    ASSERT_TRUE(f.conn);
    BackUp(f);
    CNetPkgIdx req;
    f.client.Send(MakeLoginReq("x", req));
    ASSERT_TRUE(WaitUntil([&] { return f.conn->IsReadPaused(); }));
    f.client.Close();
    // Well before the 20 s idle time-out.
    EXPECT_TRUE(f.owner.Rec.WaitClosed(1, 3000));
    EXPECT_EQ(1u, f.cap.WaitText("Disconnect!", 1).size());
    EXPECT_EQ(0u, f.engine->GetConnMgr()->Count());
}

}  // namespace
