// A TCP engine with several loop threads: connections are spread over the
// loops, each connection's packets are all reported on one thread, every
// client is answered, closes from either side are reported once, and the
// engine stops with connections on every loop.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "support/PacketRecorder.h"
#include "support/RecordingTcpOwner.h"
#include "support/TcpTestClient.h"
#include "tcp/CTcpEngine.h"

namespace {

const char* kTags =
    "<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/><DLTAG_CONNECT DLLV_INFO=\"1\"/>"
    "<DLTAG_DISCONNECT DLLV_INFO=\"1\"/>";

CTcpEngineConf Conf(uint32_t loops)
{
    CTcpEngineConf c;
    c.EnableV4 = true;
    c.LocalAddrV4.IP = "127.0.0.1";
    c.ActiveTimeoutMs = 20000;
    c.LoopCount = loops;
    return c;
}

TEST(TcpEngineLoops, ClientsAreSpreadOverTheLoopsAndEachIsServedOnOneThread)
{
    struct Case {
        uint32_t loops;
        size_t threadsAtLeast;   // distinct threads the packets arrive on
    };
    for (const Case& c : std::vector<Case>{{1, 1}, {3, 3}}) {
        SCOPED_TRACE("loops " + std::to_string(c.loops));
        LogCapture cap(kTags);
        RecordingTcpOwner owner;
        auto engine = std::make_unique<CTcpEngine>(&owner, Conf(c.loops), nullptr);
        owner.Attach(engine.get());
        ASSERT_EQ(0, engine->Start());
        ASSERT_TRUE(engine->WaitServing(3000));
        constexpr int kClients = 12;
        std::vector<std::unique_ptr<TcpTestClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<TcpTestClient>());
            ASSERT_EQ(0, clients.back()->Connect(engine->GetListenPort(false), false));
        }
        // Two logins per client, each answered.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kClients; ++i) {
                CNetPkgIdx req;
                ASSERT_EQ(0, clients[static_cast<size_t>(i)]->Send(MakeLoginReq("u" + std::to_string(i) + "x", req)));
            }
            for (int i = 0; i < kClients; ++i) {
                std::string got, user;
                CNetPkgIdx idx;
                do {
                    ASSERT_TRUE(clients[static_cast<size_t>(i)]->RecvPacket(got, 3000)) << i;
                } while (got.size() == 20);   // the idle keepalive
                ASSERT_EQ(0, ReadLoginRsp(got, user, idx));
                EXPECT_EQ("u" + std::to_string(i) + "x", user);
            }
        }
        ASSERT_TRUE(owner.Rec.WaitPackets(2 * kClients));
        EXPECT_EQ(static_cast<size_t>(kClients), engine->ConnCount());
        std::map<uint64_t, std::set<std::thread::id>> threadsOf;
        std::set<std::thread::id> all;
        for (const auto& p : owner.Rec.Packets()) {
            threadsOf[p.ConnId].insert(p.Thread);
            all.insert(p.Thread);
        }
        EXPECT_EQ(static_cast<size_t>(kClients), threadsOf.size());
        for (const auto& kv : threadsOf)
            EXPECT_EQ(1u, kv.second.size()) << "connection " << kv.first << " was read on several threads";
        EXPECT_GE(all.size(), c.threadsAtLeast);
        EXPECT_LE(all.size(), static_cast<size_t>(c.loops));

        // Half close from the client side, half are ended by the server
        // (user names are no prefix of one another).
        for (int i = 0; i < kClients; i += 2)
            clients[static_cast<size_t>(i)]->Close();
        for (int i = 1; i < kClients; i += 2) {
            for (const auto& p : owner.Rec.Packets()) {
                if (p.Bytes.find("u" + std::to_string(i) + "x") != std::string::npos && p.Conn) {
                    p.Conn->Disconnect();
                    break;
                }
            }
        }
        for (int i = 1; i < kClients; i += 2)
            EXPECT_TRUE(clients[static_cast<size_t>(i)]->WaitClosed(3000)) << i;
        ASSERT_TRUE(owner.Rec.WaitClosed(kClients));
        std::set<uint64_t> closed;
        for (const auto& cl : owner.Rec.ClosedConns())
            closed.insert(cl.ConnId);
        EXPECT_EQ(static_cast<size_t>(kClients), closed.size());
        EXPECT_EQ(static_cast<size_t>(kClients), owner.Rec.ClosedConns().size());
        EXPECT_EQ(0u, engine->ConnCount());
        engine->Stop();
    }
}

TEST(TcpEngineLoops, StopsWithConnectionsOnEveryLoop)
{
    LogCapture cap(kTags);
    RecordingTcpOwner owner;
    auto engine = std::make_unique<CTcpEngine>(&owner, Conf(4), nullptr);
    owner.Attach(engine.get());
    ASSERT_EQ(0, engine->Start());
    ASSERT_TRUE(engine->WaitServing(3000));
    std::vector<std::unique_ptr<TcpTestClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<TcpTestClient>());
        ASSERT_EQ(0, clients.back()->Connect(engine->GetListenPort(false), false));
        CNetPkgIdx req;
        clients.back()->Send(MakeLoginReq("s" + std::to_string(i), req));
    }
    ASSERT_TRUE(owner.Rec.WaitPackets(8));
    engine->Stop();
    // Every client sees its connection closed by the stop.
    for (auto& c : clients)
        EXPECT_TRUE(c->WaitClosed(3000));
    // A stop logs the engine's line once, not once per loop.
    EXPECT_EQ(1u, cap.WaitText("Net Tcp Engine Thread Start!", 1, 100).size());
}

}  // namespace
