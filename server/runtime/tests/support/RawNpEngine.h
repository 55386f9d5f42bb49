#pragma once
// A WebSocket engine on its own loop whose owner takes the raw message
// bytes (no packet cache), listening on 127.0.0.1, and one test peer
// connected to it with its upgrade done.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "support/WsTestPeer.h"
#include "ws/CNpEngine.h"

// What every such owner shares: its lock, the connection that delivered
// last, and no packets, errors or send results to take.
class RawNpOwner : public CNpEngineCb {
public:
    // waitMs: how long WaitFor waits when not told.
    explicit RawNpOwner(int waitMs) : m_waitMs(waitMs) {}

    void ProcessNpEngineError(CNpEngine*) override {}
    int ProcessNpEnginePacket(CNetPkgIdx&, std::shared_ptr<CNetConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return -1;
    }
    void ProcessNpEngineSendResult(CNetCacheNode*, CNetResult&) override {}

    // Polls pred, under mtx, every millisecond for up to ms tries; true once
    // it holds.
    template <class F>
    bool WaitFor(F pred)
    {
        return WaitFor(pred, m_waitMs);
    }
    template <class F>
    bool WaitFor(F pred, int ms)
    {
        for (int i = 0; i < ms; ++i) {
            {
                std::lock_guard<std::mutex> lock(mtx);
                if (pred())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::mutex mtx;
    std::shared_ptr<CNpConn> lastConn;

private:
    int m_waitMs;
};

// TOwner: a RawNpOwner, made with no arguments.
template <class TOwner>
class RawNpEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        CNpEngineConf c;
        c.OwnCache = false;
        c.EnableV4 = true;
        c.WsAddrV4.IP = "127.0.0.1";
        engine.reset(new CNpEngine(&owner, c, nullptr));
        ASSERT_EQ(engine->Start(), 0);
        ASSERT_TRUE(engine->WaitServing(5000));
        peer = WsTestPeer::Connect("127.0.0.1", engine->GetListenPort(false, false));
        ASSERT_TRUE(peer);
        ASSERT_TRUE(peer->Upgrade());
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(owner.mtx);
            owner.lastConn.reset();
        }
        engine->Stop();
    }

    TOwner owner;
    std::unique_ptr<CNpEngine> engine;
    std::unique_ptr<WsTestPeer> peer;
};
