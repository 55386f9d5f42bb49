// The server's packet cache in its two configurations: an engine's (send
// at once, idle keepalive) and the server core's own (queue sent by a 5 ms
// timer on an event loop), with the log records of its traffic.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cache/CSvrNetCache.h"
#include "event/CEvEngine.h"
#include "log/CDLogOpt.h"
#include "sig/PacketHeader.h"
#include "support/LogCapture.h"
#include "support/PacketRecorder.h"
#include "support/RecordingConn.h"

namespace {

using namespace std::chrono_literals;

const char* kCacheTags =
    "<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/><DLTAG_RECVPACKET DLLV_INFO=\"1\"/>"
    "<DLTAG_SENDPACKET DLLV_INFO=\"1\"/><DLTAG_RECVKALIVE DLLV_INFO=\"1\"/><DLTAG_SENDKALIVE DLLV_INFO=\"1\"/>";

class CacheOwner : public CNetCacheCb {
public:
    int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override
    {
        return Rec.OnPacket(idx, conn, pkg);
    }
    void OnSendResult(CNetCacheNode*, CNetResult& result) override
    {
        ResultThread = std::this_thread::get_id();
        Rec.OnSendResult(result);
    }
    PacketRecorder Rec;
    std::atomic<std::thread::id> ResultThread{};
};

class Loop {
public:
    Loop() : m_base(CEvEngine::NewBase()) {}
    ~Loop()
    {
        if (m_thread.joinable()) {
            event_base_loopbreak(m_base);
            m_thread.join();
        }
        event_base_free(m_base);
    }
    void Run()
    {
        m_thread = std::thread([this] {
            m_id = std::this_thread::get_id();
            event_base_loop(m_base, EVLOOP_NO_EXIT_ON_EMPTY);
        });
        while (m_id == std::thread::id())
            std::this_thread::sleep_for(1ms);
    }
    event_base* Base() { return m_base; }
    std::thread::id Id() const { return m_id; }

private:
    event_base* m_base;
    std::thread m_thread;
    std::atomic<std::thread::id> m_id{};
};

std::shared_ptr<CNetCacheNode> Node(const std::shared_ptr<CNetConn>& conn, uint32_t seq)
{
    auto node = std::make_shared<CNetCacheNode>();
    node->Idx.Sequence = seq;
    node->Idx.Command = 0x8001;
    node->Conn = conn;
    node->Data = MakeHeaderOnly(0x8001, seq, 1);
    return node;
}

CNetCacheConf EngineConf()
{
    CNetCacheConf c;
    c.BIdleKeepalive = true;
    return c;
}

CNetCacheConf CoreConf()
{
    CNetCacheConf c;
    c.BIdleKeepalive = true;
    c.BSendQueue = true;
    return c;
}

TEST(SvrNetCache, EngineCacheSendsOnTheCallersThreadAndReportsBeforeReturning)
{
    const struct {
        int sendResult;
        int code;
        const char* text;
    } cases[] = {{0, 0, "Send No Rule Success!"}, {-1, 10, "Send No Rule Failed!"}};
    for (const auto& c : cases) {
        CacheOwner owner;
        CSvrNetCache cache(&owner, EngineConf(), nullptr);
        ASSERT_EQ(0, cache.Start());
        EXPECT_FALSE(cache.HasSendTimer());
        auto conn = std::make_shared<RecordingConn>();
        conn->SendResult = c.sendResult;
        auto node = Node(conn, 5);
        EXPECT_EQ(0, cache.AddSendPacket(node));
        ASSERT_EQ(1u, conn->Sent().size());
        EXPECT_EQ(std::this_thread::get_id(), conn->SentThreads()[0]);
        const auto results = owner.Rec.SendResults();
        ASSERT_EQ(1u, results.size());
        EXPECT_EQ(c.code, results[0].Code);
        EXPECT_EQ(c.text, results[0].Text);
        EXPECT_EQ(std::this_thread::get_id(), owner.ResultThread.load());
        cache.Stop();
    }
}

TEST(SvrNetCache, CoreCacheSendsInOrderFromTheLoopTimerWhateverTheConnectionState)
{
    LogCapture cap(kCacheTags);
    Loop loop;
    CacheOwner owner;
    CSvrNetCache cache(&owner, CoreConf(), loop.Base());
    ASSERT_EQ(0, cache.Start());
    EXPECT_TRUE(cache.HasSendTimer());
    loop.Run();
    auto conn = std::make_shared<RecordingConn>();
    conn->Connected = false;   // the server's list pass does not wait for it
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        auto node = Node(conn, seq);
        EXPECT_EQ(0, cache.AddSendPacket(node));
    }
    ASSERT_TRUE(conn->WaitSent(3, 2000));
    const auto sent = conn->Sent();
    for (uint32_t i = 0; i < 3; ++i) {
        PacketHeader h;
        PacketHeaderRead(reinterpret_cast<const uint8_t*>(sent[i].data()), h);
        EXPECT_EQ(i + 1, h.Sequence);
    }
    for (auto id : conn->SentThreads())
        EXPECT_EQ(loop.Id(), id);
    for (int i = 0; i < 200 && owner.Rec.SendResults().size() < 3; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(3u, owner.Rec.SendResults().size());
    EXPECT_EQ(loop.Id(), owner.ResultThread.load());
    cache.Stop();
    EXPECT_FALSE(cache.HasSendTimer());

    EXPECT_EQ(1u, cap.WaitText("Net Cache Send Timer Start!", 1).size());
    EXPECT_EQ(3u, cap.WaitText("Add Send Packet!", 3).size());
    const auto proc = cap.WaitText("Proc Send Packet!", 3);
    ASSERT_EQ(3u, proc.size());
    EXPECT_EQ("DLTAG_SENDPACKET", proc[0]["ATag"].asString());
    EXPECT_EQ("Login_Rsp", proc[0]["pk_type"].asString());
    EXPECT_EQ(conn->GetConnId(), proc[0]["connect_id"].asUInt64());
}

TEST(SvrNetCache, CoreCacheTimerIsArmedOnlyWhileSomethingWaits)
{
    Loop loop;
    CacheOwner owner;
    CSvrNetCache cache(&owner, CoreConf(), loop.Base());
    ASSERT_EQ(0, cache.Start());
    ASSERT_TRUE(cache.HasSendTimer());
    // Nothing queued: nothing armed, so the idle loop sleeps.
    EXPECT_FALSE(cache.IsSendTimerArmed());
    auto conn = std::make_shared<RecordingConn>();
    cache.Pause();
    auto first = Node(conn, 1);
    ASSERT_EQ(0, cache.AddSendPacket(first));
    // Paused: kept, and no timer runs for it.
    EXPECT_FALSE(cache.IsSendTimerArmed());
    loop.Run();
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(conn->Sent().empty());
    cache.Resume();
    ASSERT_TRUE(conn->WaitSent(1, 2000));
    // Every round: a queued packet arms the timer, the pass that sends it
    // leaves nothing armed behind; packets queued from several threads at
    // once all go.
    for (uint32_t round = 0; round < 20; ++round) {
        std::vector<std::thread> senders;
        for (uint32_t k = 0; k < 3; ++k)
            senders.emplace_back([&, round, k] {
                auto node = Node(conn, 2 + round * 3 + k);
                cache.AddSendPacket(node);
            });
        for (auto& t : senders)
            t.join();
        ASSERT_TRUE(conn->WaitSent(1 + (round + 1) * 3, 2000)) << round;
        bool disarmed = false;
        for (int i = 0; i < 200 && !disarmed; ++i) {
            disarmed = !cache.IsSendTimerArmed();
            if (!disarmed)
                std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(disarmed) << round;
    }
    cache.Stop();
}

TEST(SvrNetCache, ASendTimerThatCannotStartFailsTheStart)
{
    // Without an event loop the timer cannot be armed, and nothing queued
    // would ever leave: the start fails and says why.
    LogCapture cap(kCacheTags);
    CacheOwner owner;
    CSvrNetCache cache(&owner, CoreConf(), nullptr);
    EXPECT_EQ(-1, cache.Start());
    EXPECT_FALSE(cache.HasSendTimer());
    EXPECT_EQ(1u, cap.WaitText("Net Cache Send Timer Start Failed!", 1).size());
    EXPECT_TRUE(cap.WithText("Net Cache Send Timer Start!").empty());
    cache.Stop();
}

TEST(SvrNetCache, SendThreadSwitchUsesAThreadInsteadOfTheTimer)
{
    LogCapture cap(kCacheTags);
    CacheOwner owner;
    CNetCacheConf conf = CoreConf();
    conf.BSendThread = true;
    CSvrNetCache cache(&owner, conf, nullptr);
    ASSERT_EQ(0, cache.Start());
    EXPECT_FALSE(cache.HasSendTimer());
    auto conn = std::make_shared<RecordingConn>();
    auto node = Node(conn, 9);
    cache.AddSendPacket(node);
    EXPECT_TRUE(conn->WaitSent(1, 2000));
    EXPECT_NE(std::this_thread::get_id(), conn->SentThreads()[0]);
    cache.Stop();
    EXPECT_EQ(1u, cap.WaitText("Net Cache Send Thread Start!", 1).size());
    EXPECT_TRUE(cap.WithText("Net Cache Send Timer Start!").empty());
}

std::shared_ptr<CZDataBuf> Buffer(const std::vector<std::shared_ptr<CZDataBuf>>& pkgs)
{
    auto buf = std::make_shared<CZDataBuf>(65536);
    for (const auto& p : pkgs)
        buf->Append(p);
    return buf;
}

TEST(SvrNetCache, KeepaliveFromASilentServerGetsOneBack)
{
    LogCapture cap(kCacheTags);
    CacheOwner owner;
    CSvrNetCache cache(&owner, EngineConf(), nullptr);
    cache.Start();
    // A connection that has sent nothing yet counts as silent for ever.
    auto conn = std::make_shared<RecordingConn>();
    auto buf = Buffer({MakeHeaderOnly(0xFFFF, 77, 123)});
    EXPECT_EQ(0, cache.RecvData(conn, buf));
    EXPECT_EQ(0, buf->Length);
    ASSERT_EQ(1u, conn->Sent().size());
    PacketHeader h;
    PacketHeaderRead(reinterpret_cast<const uint8_t*>(conn->Sent()[0].data()), h);
    EXPECT_EQ(20u, h.TotalLen);
    EXPECT_EQ(0xFFFF, h.Command);
    EXPECT_NE(0u, h.Sequence);
    EXPECT_EQ(0u, owner.Rec.Packets().size());   // keepalives are not delivered

    const auto send = cap.WaitText("Send Keepalive!", 1);
    const auto recv = cap.WaitText("Recv Keepalive!", 1);
    ASSERT_EQ(1u, send.size());
    ASSERT_EQ(1u, recv.size());
    EXPECT_LE(send[0]["DTime"].asInt64(), recv[0]["DTime"].asInt64());
    EXPECT_EQ("Keepalive", recv[0]["pk_type"].asString());
    EXPECT_EQ(77u, recv[0]["pk_seq"].asUInt());
    EXPECT_EQ(0u, send[0]["pk_conn"].asUInt64());   // the keepalive's own identity
    EXPECT_EQ(h.Sequence, send[0]["pk_seq"].asUInt());
    // Send comes first in the file.
    const auto lines = cap.Lines();
    ASSERT_EQ(2u, lines.size()) << lines[0]["ELog"] << lines[1]["ELog"] << lines[0]["ATag"];
    EXPECT_EQ("Send Keepalive!", lines[0]["ELog"].asString());
}

TEST(SvrNetCache, KeepaliveAfterARecentSendIsOnlyLogged)
{
    LogCapture cap(kCacheTags);
    CacheOwner owner;
    CSvrNetCache cache(&owner, EngineConf(), nullptr);
    cache.Start();
    auto conn = std::make_shared<RecordingConn>();
    conn->UpdateSendTime();
    auto buf = Buffer({MakeHeaderOnly(0xFFFF, 1, 1)});
    EXPECT_EQ(0, cache.RecvData(conn, buf));
    EXPECT_TRUE(conn->Sent().empty());
    EXPECT_EQ(1u, cap.WaitText("Recv Keepalive!", 1).size());
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(cap.WithText("Send Keepalive!").empty());
}

TEST(SvrNetCache, FramedPacketsReachTheOwnerWithTheConnectionId)
{
    LogCapture cap(kCacheTags);
    CacheOwner owner;
    owner.Rec.SetAnswerLogin(false);
    CSvrNetCache cache(&owner, EngineConf(), nullptr);
    cache.Start();
    auto conn = std::make_shared<RecordingConn>();
    conn->UpdateSendTime();
    CNetPkgIdx a, b;
    auto p1 = MakeLoginReq("alice", a);
    auto p2 = MakeLoginReq("bob", b);
    auto buf = Buffer({p1, p2});
    buf->Append(p1->Data, 10);   // the start of a third packet
    EXPECT_EQ(0, cache.RecvData(conn, buf));
    const auto pk = owner.Rec.Packets();
    ASSERT_EQ(2u, pk.size());
    EXPECT_EQ(conn->GetConnId(), pk[0].Idx.ConnId);
    EXPECT_EQ(a.Sequence, pk[0].Idx.Sequence);
    EXPECT_EQ(b.Sequence, pk[1].Idx.Sequence);
    EXPECT_EQ(10, buf->Length);   // the tail stays for the next read
    const auto proc = cap.WaitText("Proc Recv Packet!", 2);
    ASSERT_EQ(2u, proc.size());
    EXPECT_EQ("Login_Req", proc[0]["pk_type"].asString());
    EXPECT_EQ(conn->GetConnId(), proc[0]["pk_conn"].asUInt64());
}

TEST(SvrNetCache, OversizedHeaderIsLoggedAndDropsTheBuffer)
{
    LogCapture cap(kCacheTags);
    CacheOwner owner;
    CSvrNetCache cache(&owner, EngineConf(), nullptr);
    cache.Start();
    auto conn = std::make_shared<RecordingConn>();
    conn->UpdateSendTime();
    CNetPkgIdx a;
    auto buf = Buffer({MakeHeaderOnly(0x0001, 1, 1, 5000), MakeLoginReq("x", a)});
    EXPECT_EQ(-1, cache.RecvData(conn, buf));
    EXPECT_EQ(0, buf->Length);
    EXPECT_TRUE(owner.Rec.Packets().empty());
    const auto lines = cap.WaitText("ObtainNetPkgData Failed!", 1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("DLLV_ERROR", lines[0]["BLevel"].asString());
}

}  // namespace
