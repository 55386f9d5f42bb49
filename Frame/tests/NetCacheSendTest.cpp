#include <gtest/gtest.h>

#include "NetCacheFixture.h"

using namespace nettest;

namespace {

std::shared_ptr<CNetCacheNode> MakeNode(const std::shared_ptr<RecordingConn>& conn, uint32_t seq,
                                        std::shared_ptr<CNetSendRule> rule = nullptr) {
  auto node = std::make_shared<CNetCacheNode>();
  node->Conn = conn;
  node->Idx.Sequence = seq;
  node->Idx.SendTime = static_cast<uint64_t>(GetTimeNs());
  node->Idx.Command = 0x2000;
  if (conn) {
    node->Idx.ConnId = conn->GetConnId();
  }
  const Bytes p = MakePacket(0x2000, seq, 6, 0, node->Idx.SendTime);
  node->Data = std::make_shared<CZDataBuf>();
  node->Data->Copy(p.data(), static_cast<int>(p.size()));
  node->Rule = std::move(rule);
  if (node->Rule) {
    node->Rule->PacketTime = node->Idx.SendTime;
  }
  return node;
}

std::shared_ptr<CNetSendRule> AckRule(bool retry, uint32_t timeoutMs, uint32_t retryMax,
                                      uint32_t intervalMs = 100) {
  auto r = std::make_shared<CNetSendRule>();
  r->Ack = true;
  r->Retry = retry;
  r->AckTimeoutMsec = timeoutMs;
  r->RetryMax = retryMax;
  r->RetryIntervalMsec = intervalMs;
  return r;
}

// Feeds conn a packet with the node's identity and the given command.
void Answer(CNetCache& cache, const std::shared_ptr<RecordingConn>& conn, const CNetCacheNode& node,
            uint16_t cmd) {
  const Bytes p = MakePacket(cmd, node.Idx.Sequence, 0, node.Idx.Flag, node.Idx.SendTime);
  conn->Feed(p.data(), p.size());
  ASSERT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
}

const std::string& LastText(const std::vector<Reported>& reports) { return reports.back().Text; }

}  // namespace

TEST(NetCacheSend, WithoutQueueSendsAndReportsBeforeReturning) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, false, false, false, false));
  auto conn = std::make_shared<RecordingConn>();
  auto node = MakeNode(conn, 1, AckRule(true, 0, 0));  // the rule is not applied
  cache.AddSendPacket(node);
  ASSERT_EQ(conn->SentCount(), 1u);
  auto reports = owner.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Node, node.get());
  EXPECT_EQ(reports[0].Code, 0);
  EXPECT_EQ(reports[0].Text, "Send No Rule Success!");
  EXPECT_EQ(reports[0].Thread, std::this_thread::get_id());

  conn->FailSends = true;
  cache.AddSendPacket(node);
  reports = owner.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].Code, 10);
  EXPECT_EQ(reports[1].Text, "Send No Rule Failed!");

  auto orphan = MakeNode(nullptr, 2);
  cache.AddSendPacket(orphan);
  reports = owner.Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].Text, "Send No Rule Failed!");
}

TEST(NetCacheSend, ListModeSendsOnceEachInOrder) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, false, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  std::vector<std::shared_ptr<CNetCacheNode>> nodes;
  for (uint32_t i = 0; i < 40; ++i) {
    nodes.push_back(MakeNode(conn, i + 1, AckRule(true, 0, 0)));  // rule ignored in list mode
    cache.AddSendPacket(nodes.back());
  }
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() == 40; }));
  SleepMs(150);
  const auto sent = conn->Sent();
  ASSERT_EQ(sent.size(), 40u) << "each packet once";
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i], ToBytes(*nodes[i]->Data));
  }
  const auto reports = owner.Reports();
  ASSERT_EQ(reports.size(), 40u);
  for (const auto& r : reports) {
    EXPECT_EQ(r.Text, "Send No Rule Success!");
    EXPECT_NE(r.Thread, std::this_thread::get_id());
  }
  cache.Stop();
}

TEST(NetCacheSend, ListModeWaitsForTheConnection) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, false, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto down = std::make_shared<RecordingConn>();
  down->SetConnState(ENConnState_Connecting);
  auto up = std::make_shared<RecordingConn>();
  auto first = MakeNode(down, 1);
  auto second = MakeNode(up, 2);
  auto third = MakeNode(down, 3);
  cache.AddSendPacket(first);
  cache.AddSendPacket(second);
  cache.AddSendPacket(third);
  SleepMs(200);
  EXPECT_EQ(down->SentCount(), 0u);
  EXPECT_EQ(up->SentCount(), 0u) << "packets behind a waiting one wait too";
  EXPECT_TRUE(owner.Reports().empty());

  down->SetConnState(ENConnState_Connected);
  ASSERT_TRUE(WaitUntil([&] { return owner.Reports().size() == 3; }));
  const auto reports = owner.Reports();
  EXPECT_EQ(reports[0].Node, first.get());
  EXPECT_EQ(reports[1].Node, second.get());
  EXPECT_EQ(reports[2].Node, third.get());
  EXPECT_EQ(down->SentCount(), 2u);
  EXPECT_EQ(up->SentCount(), 1u);
  cache.Stop();
}

TEST(NetCacheSend, ListModeNodeWithoutConnectionFailsAndIsDropped) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, false, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  auto orphan = MakeNode(nullptr, 1);
  auto good = MakeNode(conn, 2);
  cache.AddSendPacket(orphan);
  cache.AddSendPacket(good);
  ASSERT_TRUE(WaitUntil([&] { return owner.Reports().size() == 2; }));
  SleepMs(120);
  const auto reports = owner.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].Code, 10);
  EXPECT_EQ(reports[0].Text, "Send No Rule Failed!");
  EXPECT_EQ(reports[1].Text, "Send No Rule Success!");
  cache.Stop();
}

TEST(NetCacheSend, PauseHoldsAndResumeReleases) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, false, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  cache.Pause();
  auto a = MakeNode(conn, 1);
  auto b = MakeNode(conn, 2);
  cache.AddSendPacket(a);
  cache.AddSendPacket(b);
  SleepMs(200);
  EXPECT_EQ(conn->SentCount(), 0u);
  cache.Resume();
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() == 2; }, 1000));
  cache.Stop();
}

TEST(NetCacheSend, StopKeepsQueuedPackets) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, false, false, false));
  auto conn = std::make_shared<RecordingConn>();
  auto a = MakeNode(conn, 1);
  cache.AddSendPacket(a);  // queued while no worker runs
  SleepMs(60);
  EXPECT_EQ(conn->SentCount(), 0u);
  ASSERT_EQ(cache.Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() == 1; }));
  cache.Stop();
  auto b = MakeNode(conn, 2);
  cache.AddSendPacket(b);
  SleepMs(100);
  EXPECT_EQ(conn->SentCount(), 1u);
  ASSERT_EQ(cache.Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() == 2; }));
  cache.Stop();
}

TEST(NetCacheSend, RuleMapOutcomes) {
  struct Case {
    const char* name;
    std::shared_ptr<CNetSendRule> rule;
    bool failSends;
    int transmissions;       // expected transmissions in total
    const char* lastText;    // final report
    int32_t lastCode;
  };
  auto noAck = std::make_shared<CNetSendRule>();
  auto noAckFail = std::make_shared<CNetSendRule>();
  const std::vector<Case> cases = {
      {"no rule", nullptr, false, 1, "Send No Rule Success!", 0},
      {"no rule, failing", nullptr, true, 1, "Send No Rule Failed!", 10},
      {"no ack", noAck, false, 1, "Send No Ack Success!", 0},
      {"no ack, failing", noAckFail, true, 1, "Send No Ack Failed!", 10},
      {"retry max 5", AckRule(true, 0, 5, 100), false, 5, "Send Retray Ack FailMax!", 10},
      {"retry max 1", AckRule(true, 0, 1, 100), false, 1, "Send Retray Ack FailMax!", 10},
      {"retry timeout", AckRule(true, 250, 0, 100), false, -1, "Send Retray Ack Timeout!", 10},
      {"no retry timeout", AckRule(false, 200, 5), false, 1, "Send No Retray Ack Timeout!", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOwner owner;
    CNetCache cache(&owner, Conf(false, false, true, true, false, false));
    ASSERT_EQ(cache.Start(), 0);
    auto conn = std::make_shared<RecordingConn>();
    conn->FailSends = c.failSends;
    auto node = MakeNode(conn, 1, c.rule);
    const int64_t t0 = GetSteadyMs();
    cache.AddSendPacket(node);
    // Finished once a report carries a text (pending reports carry none).
    ASSERT_TRUE(WaitUntil([&] {
      const auto r = owner.ReportsFor(node.get());
      return !r.empty() && !r.back().Text.empty();
    }, 5000));
    SleepMs(250);  // finished: nothing more may happen
    const auto reports = owner.ReportsFor(node.get());
    EXPECT_EQ(LastText(reports), c.lastText);
    EXPECT_EQ(reports.back().Code, c.lastCode);
    if (c.transmissions >= 0) {
      EXPECT_EQ(static_cast<int>(conn->SentCount()), c.transmissions);
    }
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
      EXPECT_EQ(reports[i].Code, 0) << "pending reports before the end";
      EXPECT_EQ(reports[i].Text, "");
    }
    if (std::string(c.name) == "retry max 5") {
      // Spacing: five transmissions need at least four intervals, and the
      // give-up comes one interval after the fifth.
      EXPECT_GE(reports.back().AtMs - t0, 500);
    }
    if (std::string(c.name) == "retry timeout") {
      EXPECT_GE(reports.back().AtMs - t0, 240);
      EXPECT_GE(conn->SentCount(), 2u) << "resent while waiting";
    }
    if (std::string(c.name) == "no retry timeout") {
      EXPECT_GE(reports.back().AtMs - t0, 190);
    }
    cache.Stop();
  }
}

TEST(NetCacheSend, AckWithoutRetryWaitsUntilAcknowledged) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, true, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  auto node = MakeNode(conn, 1, AckRule(false, 0, 5));
  cache.AddSendPacket(node);
  ASSERT_TRUE(WaitUntil([&] { return owner.ReportsFor(node.get()).size() >= 5; }));
  EXPECT_EQ(conn->SentCount(), 1u) << "sent once, then waits";
  for (const auto& r : owner.ReportsFor(node.get())) {
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Text, "");
  }
  EXPECT_TRUE(node->Rule->Sent);

  // An acknowledgement with another connection id does not match.
  auto other = std::make_shared<RecordingConn>();
  Answer(cache, other, *node, 0xFFFE);
  const size_t n = owner.ReportsFor(node.get()).size();
  ASSERT_TRUE(WaitUntil([&] { return owner.ReportsFor(node.get()).size() > n + 1; }));

  Answer(cache, conn, *node, 0xFFFE);
  SleepMs(60);
  const size_t after = owner.ReportsFor(node.get()).size();
  SleepMs(200);
  EXPECT_EQ(owner.ReportsFor(node.get()).size(), after) << "erased by the acknowledgement";
  EXPECT_TRUE(owner.Deliveries().empty()) << "an acknowledgement is not delivered";
  EXPECT_EQ(conn->SentCount(), 1u);
  cache.Stop();
}

TEST(NetCacheSend, AnswerErasesThePendingPacketAndIsDelivered) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, true, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  auto node = MakeNode(conn, 1, AckRule(true, 0, 0, 60));
  cache.AddSendPacket(node);
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() >= 2; }));
  // A request (no answer bit) with the same identity does not match.
  Answer(cache, conn, *node, 0x2001);
  SleepMs(150);
  const size_t before = conn->SentCount();
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() > before; }));

  Answer(cache, conn, *node, 0xA000);
  SleepMs(60);
  const size_t settled = conn->SentCount();
  SleepMs(250);
  EXPECT_EQ(conn->SentCount(), settled) << "no more resends after the answer";
  const auto got = owner.Deliveries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Idx.Command, 0xA000);
  cache.Stop();
}

TEST(NetCacheSend, FailedTransmissionUnderAckRuleKeepsThePacket) {
  struct Case {
    bool retry;
    const char* text;
  };
  for (const Case c : {Case{false, "Send No Retray Failed!"}, Case{true, "Send Retray Failed!"}}) {
    SCOPED_TRACE(c.text);
    RecordingOwner owner;
    CNetCache cache(&owner, Conf(false, false, true, true, false, false));
    ASSERT_EQ(cache.Start(), 0);
    auto conn = std::make_shared<RecordingConn>();
    conn->FailSends = true;
    auto node = MakeNode(conn, 1, AckRule(c.retry, 0, 0, 1000));
    cache.AddSendPacket(node);
    ASSERT_TRUE(WaitUntil([&] { return owner.ReportsFor(node.get()).size() >= 3; }));
    const auto reports = owner.ReportsFor(node.get());
    EXPECT_EQ(reports[0].Code, 10);
    EXPECT_EQ(reports[0].Text, c.text);
    EXPECT_EQ(reports[1].Code, 0) << "treated as sent, still waiting";
    EXPECT_EQ(reports[1].Text, "");
    EXPECT_TRUE(node->Rule->Sent);
    cache.Stop();
  }
}

TEST(NetCacheSend, AckTimeoutCountsFromThePacketTime) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, true, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  auto node = MakeNode(conn, 1, AckRule(false, 5000, 5));
  node->Rule->PacketTime -= 10ULL * 1000 * 1000 * 1000;  // built 10 s ago
  cache.AddSendPacket(node);
  ASSERT_TRUE(WaitUntil([&] { return owner.ReportsFor(node.get()).size() >= 2; }, 1000));
  const auto reports = owner.ReportsFor(node.get());
  EXPECT_EQ(reports[0].Text, "");
  EXPECT_EQ(reports[1].Text, "Send No Retray Ack Timeout!");
  cache.Stop();
}

TEST(NetCacheSend, InvalidNodeInTheMap) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, true, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto node = MakeNode(nullptr, 1, AckRule(true, 0, 0));
  cache.AddSendPacket(node);
  ASSERT_TRUE(WaitUntil([&] { return !owner.ReportsFor(node.get()).empty(); }));
  SleepMs(150);
  const auto reports = owner.ReportsFor(node.get());
  ASSERT_EQ(reports.size(), 1u) << "reported once, then erased";
  EXPECT_EQ(reports[0].Code, 10);
  EXPECT_EQ(reports[0].Text, "Send Invalid Packet Failed!");
  cache.Stop();
}

TEST(NetCacheSend, SameIdentityPendingDropsTheNewcomer) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, true, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  auto pending = MakeNode(conn, 1, AckRule(false, 0, 5));
  cache.AddSendPacket(pending);
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() == 1; }));
  auto twin = MakeNode(conn, 1, AckRule(false, 0, 5));
  twin->Idx = pending->Idx;
  twin->Data->Data[SIG_HEAD_LEN] ^= 0xFF;  // different bytes, same identity
  cache.AddSendPacket(twin);
  SleepMs(200);
  EXPECT_TRUE(owner.ReportsFor(twin.get()).empty());
  EXPECT_EQ(conn->SentCount(), 1u);
  EXPECT_FALSE(owner.ReportsFor(pending.get()).empty());

  // Once the pending one is cleared the identity is free again.
  cache.ClearSend();
  cache.AddSendPacket(twin);
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() == 2; }));
  EXPECT_EQ(conn->Sent()[1], ToBytes(*twin->Data));
  cache.Stop();
}

TEST(NetCacheSend, GaveUpPacketIsGone) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, true, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  auto node = MakeNode(conn, 1, AckRule(true, 0, 1, 50));
  cache.AddSendPacket(node);
  ASSERT_TRUE(WaitUntil([&] {
    const auto r = owner.ReportsFor(node.get());
    return !r.empty() && r.back().Text == "Send Retray Ack FailMax!";
  }));
  // The same identity is accepted anew: the map no longer holds it.
  auto again = MakeNode(conn, 1, nullptr);
  again->Idx = node->Idx;
  cache.AddSendPacket(again);
  ASSERT_TRUE(WaitUntil([&] { return !owner.ReportsFor(again.get()).empty(); }));
  EXPECT_EQ(owner.ReportsFor(again.get())[0].Text, "Send No Rule Success!");
  cache.Stop();
}

TEST(NetCacheSend, WithoutOwnerStillSends) {
  CNetCache cache(nullptr, Conf(false, false, true, true, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  auto node = MakeNode(conn, 1, AckRule(true, 0, 3, 30));
  cache.AddSendPacket(node);
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() == 3; }));
  cache.Stop();
}
