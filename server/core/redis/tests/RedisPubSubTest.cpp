// The Redis publisher and subscriber against a real redis-server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "redis/CRedisPub.h"
#include "redis/CRedisSub.h"
#include "support/RedisTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Records every report of both components.
class Recorder : public CRedisPubCb, public CRedisSubCb {
public:
    int OnConnected(CRedisPub*, const int& s) override { return Add(connected, s); }
    int OnDisconnected(CRedisPub*, const int& s) override { return Add(disconnected, s); }
    int OnReady(CRedisPub*, const int& r) override { return Add(pubReady, r); }
    int OnReply(CRedisPub*, const int& r) override { return Add(pubReply, r); }
    int OnConnected(CRedisSub*, const int& s) override { return Add(connected, s); }
    int OnDisconnected(CRedisSub*, const int& s) override { return Add(disconnected, s); }
    int OnReady(CRedisSub*, const int& r) override { return Add(subReady, r); }
    int OnReply(CRedisSub*, const int& r) override { return Add(subReply, r); }
    int OnMessage(CRedisSub*, std::shared_ptr<CMQMsg>& m) override
    {
        std::lock_guard<std::mutex> l(mtx);
        msgs.push_back(m);
        cv.notify_all();
        return 0;
    }

    bool WaitFor(const std::function<bool()>& pred, int ms = 5000)
    {
        std::unique_lock<std::mutex> l(mtx);
        return cv.wait_for(l, std::chrono::milliseconds(ms), pred);
    }
    size_t Count(const std::vector<int>& v)
    {
        std::lock_guard<std::mutex> l(mtx);
        return v.size();
    }

    std::mutex mtx;
    std::condition_variable cv;
    std::vector<int> connected, disconnected, pubReady, pubReply, subReady, subReply;
    std::vector<std::shared_ptr<CMQMsg>> msgs;

private:
    int Add(std::vector<int>& v, int x)
    {
        std::lock_guard<std::mutex> l(mtx);
        v.push_back(x);
        cv.notify_all();
        return 0;
    }
};

CRedisConf Conf(const RedisTestServer& srv, const std::string& password)
{
    CRedisConf c;
    c.Host = "127.0.0.1";
    c.Port = srv.Port();
    c.Password = password;
    c.BOwnThread = c.BQueueMsg = c.BQueueSub = 1;
    return c;
}

std::shared_ptr<CZDataBuf> Buf(const std::string& bytes)
{
    auto b = std::make_shared<CZDataBuf>();
    if (!bytes.empty())
        b->Copy(bytes.data(), static_cast<int>(bytes.size()));
    return b;
}

std::string Text(const std::shared_ptr<CZDataBuf>& b)
{
    return b && b->Length > 0 ? std::string(reinterpret_cast<const char*>(b->Data), b->Length) : std::string();
}

std::shared_ptr<CMQCHN> Chan(bool sub, const std::string& name)
{
    auto c = std::make_shared<CMQCHN>();
    c->BSubscribe = sub ? 1 : 0;
    c->Channel = name;
    return c;
}

bool WaitNumSub(const RedisTestServer& srv, const std::string& ch, long long n, int ms = 5000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (srv.NumSub(ch) == n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class RedisPubSubTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(srv.Start()) << "redis-server did not start"; }
    RedisTestServer srv;
    Recorder rec;
};

TEST_F(RedisPubSubTest, PublishedPacketReachesSubscriberWithChannelAndExactBytes)
{
    CRedisSub sub(&rec, Conf(srv, srv.Password()), nullptr);
    CRedisPub pub(&rec, Conf(srv, srv.Password()), nullptr);
    ASSERT_EQ(0, sub.Start());
    ASSERT_EQ(0, pub.Start());
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.subReady.empty() && !rec.pubReady.empty(); }));
    EXPECT_EQ(0, rec.subReady[0]);
    EXPECT_EQ(0, rec.pubReady[0]);

    sub.AddSub(Chan(true, "G:42"));
    ASSERT_TRUE(WaitNumSub(srv, "G:42", 1));

    // Binary bytes (NUL, 0xFF, blanks) and an empty payload travel as they are.
    const std::string binary(std::string("\x00\x01 \xff\r\n%s", 8) + std::string(3000, 'z'));
    ASSERT_EQ(0, pub.AddPub("G:42", Buf(binary)));
    ASSERT_EQ(0, pub.AddPub("G:42", Buf("")));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.msgs.size() >= 2; }));
    EXPECT_EQ("G:42", rec.msgs[0]->Channel);
    EXPECT_EQ(binary, Text(rec.msgs[0]->Payload));
    ASSERT_TRUE(rec.msgs[1]->Payload);
    EXPECT_EQ(0, rec.msgs[1]->Payload->Length);
    // Each PUBLISH got its integer reply.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.pubReply.size() >= 2; }));
    EXPECT_EQ(0, rec.pubReply[0]);

    pub.Stop();
    sub.Stop();
    EXPECT_FALSE(pub.IsReady());
    EXPECT_FALSE(sub.IsReady());
}

TEST_F(RedisPubSubTest, ChannelNamesAreBinarySafe)
{
    // A channel with a blank must stay one argument, not become two.
    CRedisSub sub(&rec, Conf(srv, srv.Password()), nullptr);
    ASSERT_EQ(0, sub.Start());
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.subReady.empty(); }));
    sub.AddSub(Chan(true, "U:a b"));
    ASSERT_TRUE(WaitNumSub(srv, "U:a b", 1));
    EXPECT_EQ(0, srv.NumSub("U:a"));
    EXPECT_EQ(1, srv.Publish("U:a b", "x"));
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.msgs.empty(); }));
    EXPECT_EQ("U:a b", rec.msgs[0]->Channel);
    sub.Stop();
}

TEST_F(RedisPubSubTest, UnsubscribeEndsDeliveryOfThatChannelOnly)
{
    CRedisSub sub(&rec, Conf(srv, srv.Password()), nullptr);
    ASSERT_EQ(0, sub.Start());
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.subReady.empty(); }));
    sub.AddSub(Chan(true, "U:1"));
    sub.AddSub(Chan(true, "U:2"));
    ASSERT_TRUE(WaitNumSub(srv, "U:1", 1));
    ASSERT_TRUE(WaitNumSub(srv, "U:2", 1));
    sub.AddSub(Chan(false, "U:1"));
    ASSERT_TRUE(WaitNumSub(srv, "U:1", 0));
    EXPECT_EQ(1, srv.NumSub("U:2"));
    EXPECT_EQ(0, srv.Publish("U:1", "gone"));
    EXPECT_EQ(1, srv.Publish("U:2", "kept"));
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.msgs.empty(); }));
    EXPECT_EQ("U:2", rec.msgs[0]->Channel);
    // An unsubscribe of a channel never subscribed changes nothing.
    sub.AddSub(Chan(false, "U:never"));
    EXPECT_EQ(1, srv.Publish("U:2", "still"));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.msgs.size() >= 2; }));
    sub.Stop();
}

TEST_F(RedisPubSubTest, WrongPasswordNeverBecomesReady)
{
    CRedisSub sub(&rec, Conf(srv, "not-the-password"), nullptr);
    CRedisPub pub(&rec, Conf(srv, "not-the-password"), nullptr);
    ASSERT_EQ(0, sub.Start());
    ASSERT_EQ(0, pub.Start());
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.subReady.empty() && !rec.pubReady.empty(); }));
    EXPECT_EQ(-1, rec.subReady[0]);
    EXPECT_EQ(-1, rec.pubReady[0]);
    EXPECT_FALSE(pub.IsReady());
    EXPECT_EQ(-1, pub.AddPub("U:1", Buf("x")));
    sub.AddSub(Chan(true, "U:1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, srv.NumSub("U:1"));
    pub.Stop();
    sub.Stop();
}

TEST_F(RedisPubSubTest, NoPasswordServerIsReadyAtOnce)
{
    RedisTestServer open("");
    ASSERT_TRUE(open.Start());
    Recorder r;
    CRedisSub sub(&r, Conf(open, ""), nullptr);
    ASSERT_EQ(0, sub.Start());
    ASSERT_TRUE(r.WaitFor([&] { return !r.subReady.empty(); }));
    EXPECT_EQ(0, r.subReady[0]);
    ASSERT_FALSE(r.connected.empty());
    EXPECT_EQ(0, r.connected[0]);
    sub.Stop();
}

TEST_F(RedisPubSubTest, RequestsMadeBeforeTheServerRunsAreHeldAndCarriedOut)
{
    // The components start while nothing listens; they keep retrying.
    RedisTestServer later(srv.Password(), RedisTestServer::FreePort());
    Recorder r;
    CRedisSub sub(&r, Conf(later, later.Password()), nullptr);
    CRedisPub pub(&r, Conf(later, later.Password()), nullptr);
    ASSERT_EQ(0, sub.Start());
    ASSERT_EQ(0, pub.Start());
    sub.AddSub(Chan(true, "G:7"));
    EXPECT_EQ(-1, pub.AddPub("G:7", Buf("early")));  // refused: not ready
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(sub.IsReady());

    ASSERT_TRUE(later.Start());
    ASSERT_TRUE(r.WaitFor([&] { return !r.subReady.empty() && !r.pubReady.empty(); }, 10000));
    ASSERT_TRUE(WaitNumSub(later, "G:7", 1, 10000));
    ASSERT_EQ(0, pub.AddPub("G:7", Buf("late")));
    ASSERT_TRUE(r.WaitFor([&] { return !r.msgs.empty(); }));
    EXPECT_EQ("late", Text(r.msgs[0]->Payload));
    EXPECT_EQ(1u, r.msgs.size());  // "early" was never queued
    pub.Stop();
    sub.Stop();
}

TEST_F(RedisPubSubTest, ReconnectsAndSubscribesAgainAfterTheServerRestarts)
{
    CRedisSub sub(&rec, Conf(srv, srv.Password()), nullptr);
    CRedisPub pub(&rec, Conf(srv, srv.Password()), nullptr);
    ASSERT_EQ(0, sub.Start());
    ASSERT_EQ(0, pub.Start());
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.subReady.empty() && !rec.pubReady.empty(); }));
    sub.AddSub(Chan(true, "U:9"));
    ASSERT_TRUE(WaitNumSub(srv, "U:9", 1));

    srv.Stop(true);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.disconnected.size() >= 2; }));
    EXPECT_FALSE(sub.IsReady());
    EXPECT_FALSE(pub.IsReady());
    EXPECT_EQ(-1, pub.AddPub("U:9", Buf("while down")));

    ASSERT_TRUE(srv.Start());
    ASSERT_TRUE(rec.WaitFor([&] { return rec.subReady.size() >= 2 && rec.pubReady.size() >= 2; }, 15000));
    ASSERT_TRUE(WaitNumSub(srv, "U:9", 1));
    ASSERT_EQ(0, pub.AddPub("U:9", Buf("after")));
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.msgs.empty(); }));
    EXPECT_EQ("after", Text(rec.msgs[0]->Payload));
    pub.Stop();
    sub.Stop();
}

TEST_F(RedisPubSubTest, HeldPublicationsWaitInOrderAndGoOutWhenReleasedOrTooOld)
{
    CRedisSub sub(&rec, Conf(srv, srv.Password()), nullptr);
    CRedisPub pub(&rec, Conf(srv, srv.Password()), nullptr);
    std::atomic<bool> holdA{true};
    pub.SetHold([&](const std::string& ch) { return ch == "U:a" ? holdA.load() : ch == "U:stuck"; }, 1500);
    ASSERT_EQ(0, sub.Start());
    ASSERT_EQ(0, pub.Start());
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.subReady.empty() && !rec.pubReady.empty(); }));
    for (const char* ch : {"U:a", "U:b", "U:stuck"})
        sub.AddSub(Chan(true, ch));
    ASSERT_TRUE(WaitNumSub(srv, "U:stuck", 1));

    ASSERT_EQ(0, pub.AddPub("U:a", Buf("a1")));
    ASSERT_EQ(0, pub.AddPub("U:b", Buf("b1")));
    ASSERT_EQ(0, pub.AddPub("U:a", Buf("a2")));
    ASSERT_EQ(0, pub.AddPub("U:stuck", Buf("s1")));
    // Another channel is not held up by a held one.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.msgs.size() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> l(rec.mtx);
        ASSERT_EQ(1u, rec.msgs.size());
        EXPECT_EQ("b1", Text(rec.msgs[0]->Payload));
    }
    holdA = false;
    ASSERT_TRUE(rec.WaitFor([&] { return rec.msgs.size() >= 3; }));
    EXPECT_EQ("a1", Text(rec.msgs[1]->Payload));  // order per channel kept
    EXPECT_EQ("a2", Text(rec.msgs[2]->Payload));
    // A channel whose hold never ends is published after the longest wait.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.msgs.size() >= 4; }, 4000));
    EXPECT_EQ("s1", Text(rec.msgs[3]->Payload));
    pub.Stop();
    sub.Stop();
}

TEST_F(RedisPubSubTest, AChannelIsPendingFromItsRequestUntilRedisConfirmsIt)
{
    CRedisSub sub(&rec, Conf(srv, srv.Password()), nullptr);
    EXPECT_FALSE(sub.IsPending("U:p"));
    sub.AddSub(Chan(true, "U:p"));
    EXPECT_TRUE(sub.IsPending("U:p"));  // asked for before the start: still pending
    ASSERT_EQ(0, sub.Start());
    ASSERT_TRUE(WaitNumSub(srv, "U:p", 1));
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (sub.IsPending("U:p") && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(sub.IsPending("U:p"));
    // Unsubscribe then subscribe again at once: pending until the second
    // request is answered, never in between.
    sub.AddSub(Chan(false, "U:p"));
    EXPECT_FALSE(sub.IsPending("U:p"));
    sub.AddSub(Chan(true, "U:p"));
    EXPECT_TRUE(sub.IsPending("U:p"));
    const auto end2 = Clock::now() + std::chrono::seconds(3);
    while (sub.IsPending("U:p") && Clock::now() < end2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(sub.IsPending("U:p"));
    EXPECT_EQ(1, srv.NumSub("U:p"));
    // A lost connection makes every held channel pending again.
    srv.Stop(true);
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.disconnected.empty(); }));
    EXPECT_TRUE(sub.IsPending("U:p"));
    sub.Stop();
}

TEST_F(RedisPubSubTest, StopReturnsPromptlyWithALiveConnectionAndWithoutStart)
{
    {
        CRedisSub never(&rec, Conf(srv, srv.Password()), nullptr);
        never.Stop();  // not started: only logs
        CRedisPub neverPub(&rec, Conf(srv, srv.Password()), nullptr);
        neverPub.Stop();
    }
    CRedisSub sub(&rec, Conf(srv, srv.Password()), nullptr);
    ASSERT_EQ(0, sub.Start());
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.subReady.empty(); }));
    sub.AddSub(Chan(true, "U:s"));
    ASSERT_TRUE(WaitNumSub(srv, "U:s", 1));
    const auto t0 = Clock::now();
    sub.Stop();
    // Generous bound: this catches a hang, not a speed.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 2000);
    // The connection is gone on the server side.
    EXPECT_TRUE(WaitNumSub(srv, "U:s", 0));
    sub.Stop();  // twice is harmless
}

}  // namespace
