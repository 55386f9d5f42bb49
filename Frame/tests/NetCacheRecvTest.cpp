#include <gtest/gtest.h>

#include <random>

#include "NetCacheFixture.h"

using namespace nettest;

namespace {

struct Stream {
  Bytes bytes;
  std::vector<Bytes> packets;
};

// 50 packets of varied commands and sizes, header-only and 4096 included.
Stream FiftyPackets() {
  std::mt19937 rng(7);
  const uint16_t cmds[] = {0x0001, 0x8001, 0x2000, 0xA000, 0x0205, 0x0402};
  Stream s;
  for (uint32_t i = 0; i < 50; ++i) {
    size_t body = rng() % 600;
    if (i == 10) body = 0;
    if (i == 20) body = SIG_PKG_MAX_LEN - SIG_HEAD_LEN;
    Bytes p = MakePacket(cmds[i % 6], 100 + i, body, static_cast<uint8_t>(i % 3));
    s.packets.push_back(p);
    s.bytes.insert(s.bytes.end(), p.begin(), p.end());
  }
  return s;
}

// Feeds the stream in chunks of the given sizes (cycled) and returns what
// the owner received.
std::vector<Delivered> FeedInChunks(const Bytes& stream, const std::vector<size_t>& chunks) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, false, false, false, false));
  auto conn = std::make_shared<RecordingConn>();
  size_t pos = 0;
  size_t k = 0;
  while (pos < stream.size()) {
    const size_t n = std::min(chunks[k++ % chunks.size()], stream.size() - pos);
    conn->Feed(stream.data() + pos, n);
    pos += n;
    EXPECT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  }
  EXPECT_EQ(conn->RecvBuf()->Length, 0) << "nothing left over";
  return owner.Deliveries();
}

}  // namespace

TEST(NetCacheRecv, ByteAtATimeFramesLikeOnePiece) {
  const Stream s = FiftyPackets();
  const auto whole = FeedInChunks(s.bytes, {s.bytes.size()});
  const auto single = FeedInChunks(s.bytes, {1});
  const auto mixed = FeedInChunks(s.bytes, {3, 19, 20, 21, 777, 1});
  ASSERT_EQ(whole.size(), 50u);
  ASSERT_EQ(single.size(), 50u);
  ASSERT_EQ(mixed.size(), 50u);
  for (size_t i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(whole[i].Data, s.packets[i]);
    EXPECT_EQ(single[i].Data, whole[i].Data);
    EXPECT_EQ(mixed[i].Data, whole[i].Data);
    const PacketHeader h = ReadHead(s.packets[i]);
    for (const auto* d : {&whole[i], &single[i], &mixed[i]}) {
      EXPECT_EQ(d->Idx.Sequence, h.Sequence);
      EXPECT_EQ(d->Idx.Flag, h.Flag);
      EXPECT_EQ(d->Idx.SendTime, h.SendTime);
      EXPECT_EQ(d->Idx.Command, h.Command);
      EXPECT_EQ(d->Idx.ConnId, d->Conn->GetConnId());
    }
  }
}

TEST(NetCacheRecv, IncompleteTailStaysAtTheStart) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, false, false, false, false));
  auto conn = std::make_shared<RecordingConn>();
  const Bytes a = MakePacket(0x2000, 1, 30);
  const Bytes b = MakePacket(0x2000, 2, 0);
  const Bytes c = MakePacket(0x2000, 3, 40);
  Bytes chunk = a;
  chunk.insert(chunk.end(), b.begin(), b.end());
  chunk.insert(chunk.end(), c.begin(), c.begin() + 10);
  conn->Feed(chunk.data(), chunk.size());
  ASSERT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  auto got = owner.Deliveries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Data, a);
  EXPECT_EQ(got[1].Data, b);
  ASSERT_EQ(conn->RecvBuf()->Length, 10);
  EXPECT_EQ(Bytes(conn->RecvBuf()->Data, conn->RecvBuf()->Data + 10), Bytes(c.begin(), c.begin() + 10));

  conn->Feed(c.data() + 10, c.size() - 10);
  ASSERT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  got = owner.Deliveries();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].Data, c);
  EXPECT_EQ(conn->RecvBuf()->Length, 0);
}

TEST(NetCacheRecv, NineteenBytesWaitForMore) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, false, false, false, false));
  auto conn = std::make_shared<RecordingConn>();
  const Bytes p = MakePacket(0x0001, 5, 0);
  conn->Feed(p.data(), 19);
  EXPECT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  EXPECT_TRUE(owner.Deliveries().empty());
  EXPECT_EQ(conn->RecvBuf()->Length, 19);
  EXPECT_EQ(Bytes(conn->RecvBuf()->Data, conn->RecvBuf()->Data + 19), Bytes(p.begin(), p.begin() + 19));
}

TEST(NetCacheRecv, TotalLengthLimits) {
  struct Case {
    uint32_t total;
    bool ok;
  };
  const Case cases[] = {{20, true},   {21, true},          {4096, true}, {4097, false},
                        {19, false},  {0, false},          {1, false},   {5000, false},
                        {0xFFFFFFFFu, false}, {0x80000014u, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    RecordingOwner owner;
    CNetCache cache(&owner, Conf(false, false, false, false, false, false));
    auto conn = std::make_shared<RecordingConn>();
    const Bytes before = MakePacket(0x2000, 1, 5);
    const Bytes after = MakePacket(0x2000, 3, 5);
    // The packet under test: its header claims `total`; the body fills it
    // when the length is plausible, else only a few bytes follow.
    const size_t body = (c.total >= 20 && c.total <= 8192) ? c.total - 20 : 7;
    const Bytes probe = MakePacket(0x2000, 2, body, 0, 0, c.total);
    Bytes stream = before;
    stream.insert(stream.end(), probe.begin(), probe.end());
    stream.insert(stream.end(), after.begin(), after.end());
    conn->Feed(stream.data(), stream.size());
    const int rc = cache.RecvData(conn, conn->RecvBuf());
    const auto got = owner.Deliveries();
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].Data, before) << "packets before the bad one are delivered";
    if (c.ok) {
      EXPECT_EQ(rc, 0);
      ASSERT_EQ(got.size(), 3u);
      EXPECT_EQ(got[1].Data, probe);
      EXPECT_EQ(got[2].Data, after);
    } else {
      EXPECT_EQ(rc, -1) << "reported to the caller, who closes the connection";
      EXPECT_EQ(got.size(), 1u) << "nothing is framed from the middle of a bad packet";
      EXPECT_EQ(conn->RecvBuf()->Length, 0) << "the whole buffer is dropped";
    }
  }
}

TEST(NetCacheRecv, BadLengthInFirstHeaderOnly) {
  // Exactly 20 bytes that claim a length of 4; nothing may be read beyond.
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, false, false, true, false));
  auto conn = std::make_shared<RecordingConn>();
  const Bytes bad = MakePacket(0x2000, 9, 0, 0, 0, 4);
  conn->Feed(bad.data(), bad.size());
  EXPECT_EQ(cache.RecvData(conn, conn->RecvBuf()), -1);
  EXPECT_TRUE(owner.Deliveries().empty());
  EXPECT_EQ(conn->SentCount(), 0u) << "no acknowledgement for a bad packet";
}

TEST(NetCacheRecv, ObtainNetPkgDataCutsAView) {
  const Bytes p = MakePacket(0x0203, 0xA1B2C3D4u, 12, 0x5A, 0x1122334455667788ULL);
  auto view = std::make_shared<CZDataBuf>();
  view->Copy(p.data(), static_cast<int>(p.size()));
  std::shared_ptr<CZDataBuf> pkg;
  CNetPkgIdx idx;
  idx.ConnId = 42;
  ASSERT_EQ(CNetCache::ObtainNetPkgData(view, pkg, idx), 0);
  ASSERT_TRUE(pkg);
  EXPECT_EQ(pkg->Data, view->Data) << "a view, no copy";
  EXPECT_FALSE(pkg->Owned);
  EXPECT_EQ(pkg->Length, 32);
  EXPECT_EQ(idx.Flag, 0x5A);
  EXPECT_EQ(idx.Sequence, 0xA1B2C3D4u);
  EXPECT_EQ(idx.SendTime, 0x1122334455667788ULL);
  EXPECT_EQ(idx.Command, 0x0203);
  EXPECT_EQ(idx.ConnId, 42u) << "connection id is not touched";

  view->Length = 31;
  EXPECT_EQ(CNetCache::ObtainNetPkgData(view, pkg, idx), 1);
  std::shared_ptr<CZDataBuf> none;
  EXPECT_EQ(CNetCache::ObtainNetPkgData(none, pkg, idx), 1);
}

TEST(NetCacheRecv, MissingConnectionOrBufferIsAnError) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, false, false, false, false));
  auto conn = std::make_shared<RecordingConn>();
  std::shared_ptr<CZDataBuf> none;
  EXPECT_EQ(cache.RecvData(conn, none), -1);
  EXPECT_EQ(cache.RecvData(nullptr, conn->RecvBuf()), -1);
}

TEST(NetCacheRecv, KeepaliveIsNeitherDeliveredAckedNorMatched) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, true, true, true, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();

  // A pending packet whose identity equals the keepalive's.
  const Bytes pending = MakePacket(0x2000, 77, 4, 0, 5555);
  auto node = std::make_shared<CNetCacheNode>();
  node->Conn = conn;
  node->Data = std::make_shared<CZDataBuf>();
  node->Data->Copy(pending.data(), static_cast<int>(pending.size()));
  node->Idx.Sequence = 77;
  node->Idx.SendTime = 5555;
  node->Idx.ConnId = conn->GetConnId();
  node->Rule = std::make_shared<CNetSendRule>();
  node->Rule->Ack = true;
  node->Rule->PacketTime = static_cast<uint64_t>(GetTimeNs());
  cache.AddSendPacket(node);
  ASSERT_TRUE(WaitUntil([&] { return conn->SentCount() == 1; }));

  const Bytes ka = MakePacket(0xFFFF, 77, 0, 0, 5555);
  conn->Feed(ka.data(), ka.size());
  EXPECT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  EXPECT_TRUE(owner.Deliveries().empty());
  EXPECT_TRUE(conn->SentWithCommand(0xFFFE).empty());

  // Still pending: reports keep coming.
  const size_t reportsNow = owner.ReportsFor(node.get()).size();
  EXPECT_TRUE(WaitUntil([&] { return owner.ReportsFor(node.get()).size() >= reportsNow + 2; }));
  cache.Stop();
}

TEST(NetCacheRecv, IdleKeepaliveGoesBackFirst) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(true, false, false, false, false, false));
  auto conn = std::make_shared<RecordingConn>();
  // Nothing sent yet: a keepalive goes out before the packet is handled,
  // whether the packet is a keepalive or not.
  const Bytes ka = MakePacket(0xFFFF, 1, 0);
  conn->Feed(ka.data(), ka.size());
  EXPECT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  auto sent = conn->Sent();
  ASSERT_EQ(sent.size(), 1u);
  const PacketHeader h = ReadHead(sent[0]);
  EXPECT_EQ(sent[0].size(), 20u);
  EXPECT_EQ(h.Command, 0xFFFF);
  EXPECT_EQ(h.Flag, 0);
  EXPECT_NE(h.Sequence, 0u);
  EXPECT_TRUE(owner.Deliveries().empty());

  // It just sent (the keepalive): the next packet gets none.
  const Bytes msg = MakePacket(0x2000, 2, 3);
  conn->Feed(msg.data(), msg.size());
  EXPECT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  EXPECT_EQ(conn->SentCount(), 1u);
  EXPECT_EQ(owner.Deliveries().size(), 1u);

  // Switch off: never.
  CNetCache quiet(&owner, Conf(false, false, false, false, false, false));
  auto conn2 = std::make_shared<RecordingConn>();
  conn2->Feed(msg.data(), msg.size());
  quiet.RecvData(conn2, conn2->RecvBuf());
  EXPECT_EQ(conn2->SentCount(), 0u);
}

TEST(NetCacheRecv, SendAckAnswersEveryOrdinaryPacket) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, false, false, true, false));
  auto conn = std::make_shared<RecordingConn>();
  const Bytes msg = MakePacket(0x2000, 0x01020304, 8, 0x33, 0x0A0B0C0D0E0F1011ULL);
  const Bytes ans = MakePacket(0x8005, 12, 8);
  const Bytes ack = MakePacket(0xFFFE, 13, 0);
  for (const Bytes* p : {&msg, &ans, &ack}) {
    conn->Feed(p->data(), p->size());
  }
  EXPECT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  const auto acks = conn->SentWithCommand(0xFFFE);
  ASSERT_EQ(acks.size(), 2u) << "the message and the answer, not the acknowledgement";
  const Bytes expected = {20, 0, 0, 0, 1, 0x33, 0x04, 0x03, 0x02, 0x01, 0x11, 0x10,
                          0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0xFE, 0xFF};
  EXPECT_EQ(acks[0], expected);
  EXPECT_EQ(ReadHead(acks[1]).Sequence, 12u);
  const auto got = owner.Deliveries();
  ASSERT_EQ(got.size(), 2u) << "an acknowledgement is not delivered";
  EXPECT_EQ(got[0].Data, msg);
  EXPECT_EQ(got[1].Data, ans);
}

TEST(NetCacheRecv, BuildAckHeaderOnly) {
  CNetPkgIdx idx;
  idx.Flag = 2;
  idx.Sequence = 9;
  idx.SendTime = 77;
  idx.Command = 0x2000;
  std::shared_ptr<CZDataBuf> out;
  CNetCache::BuildAck(idx, out);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Length, 20);
  EXPECT_EQ(out->Capacity, 20);
  const PacketHeader h = ReadHead(ToBytes(*out));
  EXPECT_EQ(h.TotalLen, 20u);
  EXPECT_EQ(h.Version, 1);
  EXPECT_EQ(h.Flag, 2);
  EXPECT_EQ(h.Sequence, 9u);
  EXPECT_EQ(h.SendTime, 77u);
  EXPECT_EQ(h.Command, 0xFFFE);
}

TEST(NetCacheRecv, ReceiveThreadDeliversOnItsOwnThreadInOrder) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, true, false, false, false, false));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  std::vector<Bytes> sent;
  for (uint32_t i = 0; i < 30; ++i) {
    sent.push_back(MakePacket(0x2000, i + 1, i));
    conn->Feed(sent.back().data(), sent.back().size());
  }
  ASSERT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  // The queued packets own their bytes: scribbling over the receive buffer
  // does not change them.
  std::memset(conn->RecvBuf()->Data, 0xEE, static_cast<size_t>(conn->RecvBuf()->Capacity));
  ASSERT_TRUE(WaitUntil([&] { return owner.Deliveries().size() == 30; }));
  const auto got = owner.Deliveries();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Data, sent[i]);
    EXPECT_NE(got[i].Thread, std::this_thread::get_id());
  }
  cache.Stop();
}

TEST(NetCacheRecv, RepeatFilterRemembersTheLastTwenty) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, true, false, false, false, true));
  ASSERT_EQ(cache.Start(), 0);
  auto conn = std::make_shared<RecordingConn>();
  auto feed = [&](const Bytes& p) {
    conn->Feed(p.data(), p.size());
    ASSERT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  };
  const Bytes first = MakePacket(0x2000, 1, 4);
  feed(first);
  feed(first);  // repeat: dropped
  // Same sequence but another command: equal identity, dropped too.
  feed(MakePacket(0x0001, 1, 4));
  for (uint32_t i = 0; i < 19; ++i) {
    feed(MakePacket(0x2000, 100 + i, 1));
  }
  feed(first);  // still among the last 20
  feed(MakePacket(0x2000, 200, 1));
  feed(first);  // pushed out by 20 others: accepted again
  ASSERT_TRUE(WaitUntil([&] { return owner.Deliveries().size() >= 22; }));
  SleepMs(100);
  const auto got = owner.Deliveries();
  ASSERT_EQ(got.size(), 22u);
  EXPECT_EQ(got.front().Data, first);
  EXPECT_EQ(got.back().Data, first);
  cache.Stop();
}

TEST(NetCacheRecv, WithoutReceiveThreadRepeatsAreDelivered) {
  RecordingOwner owner;
  CNetCache cache(&owner, Conf(false, false, false, false, false, true));
  auto conn = std::make_shared<RecordingConn>();
  const Bytes p = MakePacket(0x2000, 1, 4);
  for (int i = 0; i < 2; ++i) {
    conn->Feed(p.data(), p.size());
    cache.RecvData(conn, conn->RecvBuf());
  }
  EXPECT_EQ(owner.Deliveries().size(), 2u);
}

TEST(NetCacheRecv, WithoutOwnerStillAcknowledges) {
  CNetCache cache(nullptr, Conf(false, false, false, false, true, false));
  auto conn = std::make_shared<RecordingConn>();
  const Bytes p = MakePacket(0x2000, 1, 4);
  conn->Feed(p.data(), p.size());
  EXPECT_EQ(cache.RecvData(conn, conn->RecvBuf()), 0);
  EXPECT_EQ(conn->SentWithCommand(0xFFFE).size(), 1u);
  EXPECT_EQ(conn->RecvBuf()->Length, 0);
}
