#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/ZTime.h"
#include "net/CNConnState.h"
#include "net/CNetConn.h"
#include "net/ENetProto.h"
#include "net/NetSeqGen.h"
#include "sig/PacketHeader.h"

TEST(NetProtoName, Table) {
  struct Case {
    uint32_t value;
    const char* name;
    int rc;
  };
  const Case cases[] = {{0, "UDP", 0}, {1, "KCP", 0}, {2, "TCP", 0}, {3, "TLS", 0},
                        {4, "WS", 0},  {5, "WSS", 0}, {6, "UnKnown", -1},
                        {0xFFFFFFFFu, "UnKnown", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ENetProtoName(c.value), c.name);
    std::string s = "old";
    EXPECT_EQ(ENetProtoName(c.value, s), c.rc);
    EXPECT_EQ(s, c.name);
  }
  std::string s;
  EXPECT_EQ(ENetProtoName(ENetProto_WSS), "WSS");
  EXPECT_EQ(ENetProtoName(ENetProto_KCP, s), 0);
  EXPECT_EQ(s, "KCP");
}

TEST(NetConnStateName, Table) {
  const char* names[] = {"Disconnected", "Connecting", "Connected", "Disconnecting", "UnKnown"};
  for (uint32_t v = 0; v < 5; ++v) {
    std::string s;
    EXPECT_EQ(ENConnStateName(v), names[v]);
    EXPECT_EQ(ENConnStateName(v, s), v < 4 ? 0 : -1);
    EXPECT_EQ(s, names[v]);
  }
  EXPECT_EQ(ENConnStateName(ENConnState_Connected), "Connected");
}

TEST(NetConn, FreshConnection) {
  CNetConn c(ENetProto_TCP);
  EXPECT_EQ(c.GetNetProto(), ENetProto_TCP);
  EXPECT_EQ(c.GetSocket(), NET_INVALID_SOCKET);
  EXPECT_TRUE(c.IsSendTimeout(0));
  EXPECT_TRUE(c.IsSendTimeout(0xFFFFFFFFu)) << "nothing sent yet: timed out for any limit";
  EXPECT_FALSE(c.IsRecvTimeout(1000));
  EXPECT_FALSE(c.IsConnected());
  EXPECT_TRUE(c.IsConnState(ENConnState_Disconnected));
  EXPECT_EQ(c.GetRecvTotal(), 0u);
  EXPECT_EQ(c.GetUserId(), "");
  EXPECT_NE(c.GetConnId(), 0u);
  EXPECT_NE(c.GetActiveTime(), 0u);
}

TEST(NetConn, ConsecutiveConnectionIdsAndWrap) {
  CNetConn a(ENetProto_UDP);
  CNetConn b(ENetProto_UDP);
  EXPECT_EQ(b.GetConnId(), a.GetConnId() + 1);
  ASSERT_EQ(GetConnIdGen()->SetCurrent(4294967294ULL), 0);
  CNetConn top(ENetProto_UDP);
  CNetConn wrapped(ENetProto_UDP);
  EXPECT_EQ(top.GetConnId(), 4294967294ULL);
  EXPECT_EQ(wrapped.GetConnId(), 1u);
}

TEST(NetConn, TimesAndIds) {
  CNetConn c(ENetProto_KCP);
  c.UpdateSendTime();
  EXPECT_FALSE(c.IsSendTimeout(1000));
  SleepMs(30);
  EXPECT_TRUE(c.IsSendTimeout(10));
  EXPECT_TRUE(c.IsRecvTimeout(10));
  c.UpdateRecvTime();
  EXPECT_FALSE(c.IsRecvTimeout(1000));
  const uint64_t before = c.GetActiveTime();
  SleepMs(5);
  c.UpdateActiveTime();
  EXPECT_GT(c.GetActiveTime(), before);
  // Active time is on the clock intervals are measured with.
  EXPECT_LE(std::llabs(static_cast<int64_t>(c.GetActiveTime()) - GetSteadyMs()), 5);

  c.SetUserId("u1");
  c.SetLoginId("l1");
  EXPECT_EQ(c.GetUserId(), "u1");
  EXPECT_EQ(c.GetLoginId(), "l1");
  c.AddRecvFlow(10);
  c.AddSendFlow(20);
  EXPECT_EQ(c.GetRecvTotal(), 10u);
  EXPECT_EQ(c.GetSendTotal(), 20u);
  c.GetRecvRate();
  EXPECT_EQ(c.GetRecvRate(), 0u);
}

TEST(NetConn, BaseOperationsDoNothingButSucceed) {
  CNetConn c(ENetProto_WS);
  auto buf = std::make_shared<CZDataBuf>(4);
  CAddr dest;
  EXPECT_EQ(c.SendData(buf), 0);
  EXPECT_EQ(c.SendTo(buf, dest), 0);
  EXPECT_EQ(c.Init(), 0);
  EXPECT_EQ(c.Start(), 0);
  EXPECT_EQ(c.CloseSocket(), -1) << "no socket to close";

  CAddr peer;
  peer.IP = "127.0.0.1";
  peer.Port = 5000;
  peer.IfName = "lo";
  peer.BSetScopeId = true;
  EXPECT_EQ(c.Connect(peer), 0);
  EXPECT_EQ(c.GetPeerAddr().IP, "127.0.0.1");
  EXPECT_EQ(c.GetPeerAddr().Port, 5000);
  EXPECT_EQ(c.GetPeerAddr().IfName, "lo");
  EXPECT_FALSE(c.IsConnected()) << "the base only records the peer";
}

TEST(NetConn, StateOperations) {
  CNetConn c(ENetProto_TCP);
  EXPECT_FALSE(c.ChangeConnState(ENConnState_Disconnected));
  EXPECT_FALSE(c.CompareSetConnState(ENConnState_Connecting, ENConnState_Connected));
  EXPECT_TRUE(c.IsConnState(ENConnState_Disconnected));
  EXPECT_TRUE(c.CompareSetConnState(ENConnState_Disconnected, ENConnState_Connecting));
  EXPECT_TRUE(c.ChangeConnState(ENConnState_Connected));
  EXPECT_TRUE(c.IsConnected());
  EXPECT_FALSE(c.SetConnStateIfNot(ENConnState_Connected, ENConnState_Disconnecting));
  EXPECT_TRUE(c.IsNotConnState(ENConnState_Disconnecting));
  EXPECT_TRUE(c.SetConnStateIfNot(ENConnState_Connecting, ENConnState_Disconnecting));
  EXPECT_FALSE(c.IsConnected());
  c.SetConnState(ENConnState_Connected);
  EXPECT_TRUE(c.IsConnected());
}

TEST(NetConn, OnlyOneThreadWinsACompareAndSet) {
  for (int round = 0; round < 50; ++round) {
    CNetConn c(ENetProto_TCP);
    c.SetConnState(ENConnState_Connected);
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        if (c.CompareSetConnState(ENConnState_Connected, ENConnState_Disconnecting)) {
          ++winners;
        }
      });
    }
    for (auto& t : threads) {
      t.join();
    }
    ASSERT_EQ(winners.load(), 1);
  }
}

TEST(NetConn, BuildKeepalive) {
  CNetPkgIdx fresh;
  fresh.Flag = 9;
  std::shared_ptr<CZDataBuf> out = std::make_shared<CZDataBuf>(100);
  const int64_t t0 = GetTimeNs();
  CNetConn::BuildKeepalive(fresh, out);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->Length, 20);
  EXPECT_EQ(out->Capacity, 20);
  EXPECT_EQ(fresh.Flag, 0);
  EXPECT_EQ(fresh.Command, 0xFFFF);
  EXPECT_NE(fresh.Sequence, 0u);
  EXPECT_GE(static_cast<int64_t>(fresh.SendTime), t0);
  PacketHeader h;
  PacketHeaderRead(out->Data, h);
  EXPECT_EQ(h.TotalLen, 20u);
  EXPECT_EQ(h.Version, 1);
  EXPECT_EQ(h.Flag, 0);
  EXPECT_EQ(h.Sequence, fresh.Sequence);
  EXPECT_EQ(h.SendTime, fresh.SendTime);
  EXPECT_EQ(h.Command, 0xFFFF);

  CNetPkgIdx given;
  given.Flag = 3;
  given.Sequence = 77;
  given.SendTime = 123456789;
  CNetConn::BuildKeepalive(given, out);
  EXPECT_EQ(given.Sequence, 77u);
  EXPECT_EQ(given.SendTime, 123456789u);
  EXPECT_EQ(given.Flag, 0);
  PacketHeaderRead(out->Data, h);
  EXPECT_EQ(h.Sequence, 77u);
  EXPECT_EQ(h.SendTime, 123456789u);
  const uint8_t expected[20] = {20, 0, 0, 0, 1, 0, 77, 0, 0, 0,
                                0x15, 0xCD, 0x5B, 0x07, 0, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(out->Data, expected, 20), 0);
}
