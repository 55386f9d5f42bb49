// WebSocket connections and their manager on a running engine whose owner
// takes the raw message bytes (no packet cache): pieces of large frames,
// the read-then-close order, sends from worker threads, the write queue and
// its bound, and closes asked for by the server core.
#include "support/LogCapture.h"
#include "support/RawNpEngine.h"
#include "support/StringBuf.h"
#include "support/WsTestPeer.h"

#include "engine/CLoopPass.h"
#include "ws/CNpEngine.h"
#include "wslib/WsLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

std::string Pattern(size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed)) & 0xFF);
    return s;
}

// Takes the raw bytes: records each delivery and consumes the buffer (or
// leaves it full when told to).
class RawOwner : public RawNpOwner {
public:
    RawOwner() : RawNpOwner(3000) {}

    int ProcessNpEngineRecvData(CNpEngine*, std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        deliveries.push_back(buf->Length);
        lastConn = conn;
        if (consume) {
            bytes.append(reinterpret_cast<char*>(buf->Data), static_cast<size_t>(buf->Length));
            buf->Length = 0;
        }
        return 0;
    }
    void ProcessNpEngineDisconn(CNpEngine*, std::shared_ptr<CNpConn>& conn) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        disconns.push_back(conn->GetConnId());
        bytesAtClose = bytes.size();
    }
    bool consume = true;
    std::vector<int> deliveries;
    std::string bytes;
    std::vector<uint64_t> disconns;
    size_t bytesAtClose = 0;
};

class NpConn : public RawNpEngine<RawOwner> {
protected:
    void SetUp() override
    {
        RawNpEngine::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitConn());
    }
    void TearDown() override
    {
        conn.reset();
        RawNpEngine::TearDown();
    }
    bool WaitConn()
    {
        for (int i = 0; i < 3000; ++i) {
            if (engine->ConnCount() == 1) {
                // the only connection: find it through a first byte
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Sends one byte of data so that the owner sees the connection.
    std::shared_ptr<CNpConn> TheConn()
    {
        if (conn)
            return conn;
        EXPECT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, "!")));
        EXPECT_TRUE(owner.WaitFor([&] { return owner.lastConn != nullptr; }));
        std::lock_guard<std::mutex> lock(owner.mtx);
        conn = owner.lastConn;
        owner.bytes.clear();
        owner.deliveries.clear();
        return conn;
    }

    std::shared_ptr<CNpConn> conn;
};

} // namespace

TEST_F(NpConn, FrameLargerThanTheBufferArrivesInPiecesInOrder)
{
    TheConn();
    const std::string payload = Pattern(200000);
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, payload)));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.bytes.size() >= payload.size(); }));
    std::lock_guard<std::mutex> lock(owner.mtx);
    EXPECT_EQ(owner.bytes, payload);
    EXPECT_GE(owner.deliveries.size(), 4u) << "at most 64 KiB per delivery";
    for (int d : owner.deliveries)
        EXPECT_LE(d, CNetConn::kRecvBufLen);
}

TEST_F(NpConn, BufferLeftFullClosesTheConnection)
{
    TheConn();
    {
        std::lock_guard<std::mutex> lock(owner.mtx);
        owner.consume = false;
    }
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, Pattern(70000))));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.disconns.size() == 1; }));
    EXPECT_TRUE(peer->WaitEof(3000));
}

TEST_F(NpConn, DataSentBeforeThePeersCloseIsReadFirst)
{
    TheConn();
    const std::string payload = Pattern(30000, 5);
    ASSERT_TRUE(peer->Write(WsTestEncodeFrame(1, WS_OP_BINARY, payload) + WsTestEncodeFrame(1, WS_OP_CLOSE, "")));
    ::shutdown(peer->Fd(), SHUT_WR);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.disconns.size() == 1; }));
    std::lock_guard<std::mutex> lock(owner.mtx);
    EXPECT_EQ(owner.bytes, payload);
    EXPECT_EQ(owner.bytesAtClose, payload.size()) << "the bytes came before the close report";
}

TEST_F(NpConn, EachSendIsOneBinaryFrame)
{
    auto c = TheConn();
    CZDataBufPtr empty = std::make_shared<CZDataBuf>(16);
    EXPECT_EQ(c->SendData(empty), 0);
    CZDataBufPtr a = Buf("first packet"), b = Buf("second");
    EXPECT_EQ(c->SendData(a), 0);
    EXPECT_EQ(c->SendData(b), 0);
    EXPECT_EQ(c->GetSendTotal(), a->Length + b->Length + 0u);
    WsTestFrame f1, f2;
    ASSERT_TRUE(peer->ReadFrame(f1, 2000));
    ASSERT_TRUE(peer->ReadFrame(f2, 2000));
    EXPECT_EQ(f1.Opcode, WS_OP_BINARY);
    EXPECT_EQ(f1.Payload, "first packet") << "the empty packet sent nothing";
    EXPECT_EQ(f2.Payload, "second");
    EXPECT_FALSE(f1.Masked);
}

TEST_F(NpConn, SendsFromWorkersToASlowReaderAreNeverLost)
{
    auto c = TheConn();
    int small = 4096;
    ::setsockopt(c->GetSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    const int perThread = 100, threads = 3, size = 4000;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                std::string p = Pattern(size, t * 1000 + i);
                p[0] = static_cast<char>(t);
                p[1] = static_cast<char>(i);
                CZDataBufPtr buf = Buf(p);
                if (c->SendData(buf) != 0)
                    ++failures;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    // nothing has been read yet: part of it waits in the queue
    EXPECT_GT(c->GetPendingBytes(), 0);
    std::vector<int> next(threads, 0);
    for (int n = 0; n < perThread * threads; ++n) {
        WsTestFrame f;
        ASSERT_TRUE(peer->ReadFrame(f, 3000)) << "frame " << n;
        ASSERT_EQ(f.Payload.size(), static_cast<size_t>(size));
        int t = f.Payload[0], i = f.Payload[1];
        ASSERT_LT(t, threads);
        EXPECT_EQ(i, next[t]++) << "frames of one sender keep their order";
        std::string want = Pattern(size, t * 1000 + i);
        EXPECT_EQ(f.Payload.substr(2), want.substr(2));
    }
    EXPECT_EQ(c->GetPendingBytes(), 0);
}

TEST_F(NpConn, WhatAPassSendsLeavesAsFramesWhenItEnds)
{
    auto c = TheConn();
    {
        CLoopPass::Scope pass;
        CZDataBufPtr a = Buf("held"), b = Buf("for the end");
        EXPECT_EQ(c->SendData(a), 0);
        EXPECT_EQ(c->SendData(b), 0);
        EXPECT_GT(c->GetPendingBytes(), 0) << "written before the pass ended";
    }
    WsTestFrame f1, f2;
    ASSERT_TRUE(peer->ReadFrame(f1, 2000));
    ASSERT_TRUE(peer->ReadFrame(f2, 2000));
    EXPECT_EQ(f1.Payload, "held");
    EXPECT_EQ(f2.Payload, "for the end");
    EXPECT_EQ(f1.Opcode, WS_OP_BINARY);
    EXPECT_EQ(c->GetPendingBytes(), 0);

    // Threads in passes of five sends and one without, small frames and
    // frames that make a pass write early: every frame, each thread's in
    // order.
    const int perThread = 60, threads = 3;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread;) {
                CLoopPass::Scope pass;
                if (t == 2)
                    CLoopPass::End();
                for (int k = 0; k < 5 && i < perThread; ++k, ++i) {
                    std::string p = Pattern(i % 7 == 0 ? 30000 : 100, t * 1000 + i);
                    p[0] = static_cast<char>(t);
                    p[1] = static_cast<char>(i);
                    CZDataBufPtr buf = Buf(p);
                    EXPECT_EQ(c->SendData(buf), 0);
                }
            }
        });
    }
    std::vector<int> next(threads, 0);
    for (int n = 0; n < perThread * threads; ++n) {
        WsTestFrame f;
        ASSERT_TRUE(peer->ReadFrame(f, 3000)) << "frame " << n;
        const int t = f.Payload[0], i = f.Payload[1];
        ASSERT_LT(t, threads);
        EXPECT_EQ(i, next[t]++) << "frames of one sender keep their order";
        std::string want = Pattern(i % 7 == 0 ? 30000 : 100, t * 1000 + i);
        EXPECT_EQ(f.Payload.substr(2), want.substr(2));
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(c->GetPendingBytes(), 0);
}

TEST_F(NpConn, QueueOverItsBoundFailsAndClosesTheConnection)
{
    auto c = TheConn();
    int small = 4096;
    ::setsockopt(c->GetSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    CZDataBufPtr big = Buf(Pattern(60000));
    int r = 0, sent = 0;
    while ((r = c->SendData(big)) == 0 && sent < 500)
        ++sent;
    EXPECT_EQ(r, -1);
    EXPECT_GT(sent, WS_MAX_PENDING_WRITE / 60000 - 2);
    ASSERT_TRUE(owner.WaitFor([&] { return owner.disconns.size() == 1; }));
    CZDataBufPtr small1 = Buf("x");
    EXPECT_EQ(c->SendData(small1), -1) << "a closed connection refuses sends";
    EXPECT_FALSE(c->IsConnected());
}

TEST_F(NpConn, ServerCoreCloseFromAWorkerIsQuietAndOnce)
{
    LogCapture log("<DLTAG_CONNECT DLLV_INFO=\"1\"/><DLTAG_DISCONNECT DLLV_INFO=\"1\"/>");
    auto c = TheConn();
    const uint64_t id = c->GetConnId();
    std::thread worker([&] {
        engine->GetConnMgr()->Disconnect(id, false);
        engine->GetConnMgr()->Disconnect(id, false);
        CZDataBufPtr b = Buf("late");
        EXPECT_EQ(c->SendData(b), -1) << "sends fail from the close request on";
    });
    worker.join();
    WsTestFrame f;
    ASSERT_TRUE(peer->ReadFrame(f, 2000));
    EXPECT_EQ(f.Opcode, WS_OP_CLOSE);
    EXPECT_TRUE(peer->WaitEof(2000));
    ASSERT_TRUE(owner.WaitFor([&] { return engine->ConnCount() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(owner.mtx);
    EXPECT_TRUE(owner.disconns.empty());
    EXPECT_TRUE(log.WithText("Disconnect!").empty());
}

TEST_F(NpConn, SendBeforeTheUpgradeSendsNothing)
{
    auto raw = WsTestPeer::Connect("127.0.0.1", engine->GetListenPort(false, false));
    ASSERT_TRUE(raw);
    ASSERT_TRUE(owner.WaitFor([&] { return engine->ConnCount() == 2; }));
    // the upgraded connection is known through its data; the other is not
    auto c = TheConn();
    EXPECT_TRUE(c->IsUpgraded());
    ASSERT_TRUE(raw->Write("GET /x HTTP/1.1\r\n"));   // half a request
    std::string rest;
    EXPECT_FALSE(raw->WaitEof(300, &rest));
    EXPECT_EQ(rest, "") << "nothing reaches a connection before its upgrade";
}
