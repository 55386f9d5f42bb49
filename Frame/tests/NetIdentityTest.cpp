#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "net/CAddr.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetSendRule.h"
#include "net/NetSeqGen.h"

namespace {

CNetPkgIdx Idx(uint8_t flag, uint64_t time, uint64_t conn, uint32_t seq, uint16_t cmd = 0) {
  CNetPkgIdx i;
  i.Flag = flag;
  i.SendTime = time;
  i.ConnId = conn;
  i.Sequence = seq;
  i.Command = cmd;
  return i;
}

CAddr Addr(const std::string& ip, uint16_t port, bool v6 = false) {
  CAddr a;
  a.IP = ip;
  a.Port = port;
  a.BIPv6 = v6;
  return a;
}

}  // namespace

TEST(NetPkgIdx, DefaultAndCopy) {
  CNetPkgIdx a;
  EXPECT_EQ(a.Flag, 0);
  EXPECT_EQ(a.SendTime, 0u);
  EXPECT_EQ(a.ConnId, 0u);
  EXPECT_EQ(a.Sequence, 0u);
  EXPECT_EQ(a.Command, 0);
  CNetPkgIdx b = Idx(1, 2, 3, 4, 5);
  CNetPkgIdx c(b);
  EXPECT_EQ(c.Command, 5);
  a = b;
  EXPECT_EQ(a.Flag, 1);
  EXPECT_EQ(a.SendTime, 2u);
  EXPECT_EQ(a.ConnId, 3u);
  EXPECT_EQ(a.Sequence, 4u);
  EXPECT_EQ(a.Command, 5);
}

TEST(NetPkgIdx, CommandTakesNoPartInEqualityOrOrder) {
  const CNetPkgIdx a = Idx(1, 2, 3, 4, 0x0001);
  const CNetPkgIdx b = Idx(1, 2, 3, 4, 0x8001);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(a > b);
  std::map<CNetPkgIdx, int> m;
  m[a] = 1;
  EXPECT_EQ(m.count(b), 1u);
}

TEST(NetPkgIdx, OrderTable) {
  struct Case {
    CNetPkgIdx lo, hi;
    const char* why;
  };
  const Case cases[] = {
      {Idx(0, 9, 9, 9), Idx(1, 0, 0, 0), "flag first"},
      {Idx(1, 5, 9, 9), Idx(1, 6, 0, 0), "then send time"},
      {Idx(1, 0x7FFFFFFFFFFFFFFFULL, 0, 0), Idx(1, 0x8000000000000000ULL, 0, 0),
       "send time compared unsigned"},
      {Idx(1, 5, 2, 9), Idx(1, 5, 3, 0), "then connection id"},
      {Idx(1, 5, 3, 1), Idx(1, 5, 3, 0xFFFFFFFFu), "then sequence, unsigned"},
      {Idx(0x7F, 0, 0, 0), Idx(0x80, 0, 0, 0), "flag unsigned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(c.lo < c.hi);
    EXPECT_FALSE(c.hi < c.lo);
    EXPECT_TRUE(c.hi > c.lo);
    EXPECT_FALSE(c.lo > c.hi);
    EXPECT_FALSE(c.lo == c.hi);
  }
}

TEST(NetPkgIdx, ConnectionIdTellsIdentitiesApart) {
  // An answer read on connection 7 matches a queued identity only when the
  // sender put connection 7 into it.
  EXPECT_FALSE(Idx(0, 10, 7, 3) == Idx(0, 10, 0, 3));
  EXPECT_TRUE(Idx(0, 10, 7, 3) == Idx(0, 10, 7, 3, 0xFFFE));
}

TEST(NetAddr, OrderByIpTextThenPort) {
  struct Case {
    CAddr lo, hi;
    const char* why;
  };
  const Case cases[] = {
      {Addr("10.0.0.1", 9000), Addr("10.0.0.10", 1), "prefix sorts first, ports aside"},
      {Addr("10.0.0.10", 1), Addr("10.0.0.2", 1), "byte order of the text, not numeric"},
      {Addr("1.1.1.1", 5), Addr("1.1.1.1", 6), "equal texts by port"},
      {Addr("", 9), Addr("0", 0), "empty text first"},
      {Addr("a", 1), Addr("\xC3", 1), "bytes compared unsigned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(c.lo < c.hi);
    EXPECT_FALSE(c.hi < c.lo);
  }
  const CAddr v4 = Addr("::1", 80, false);
  CAddr v6 = Addr("::1", 80, true);
  v6.IfName = "eth0";
  v6.BSetScopeId = true;
  EXPECT_FALSE(v4 < v6);
  EXPECT_FALSE(v6 < v4);
  std::map<CAddr, int> m;
  m[v4] = 1;
  EXPECT_EQ(m.count(v6), 1u) << "equivalent as map keys";
}

TEST(NetAddr, CopyAndCopyIF) {
  CAddr listener = Addr("fe80::1", 1979, true);
  listener.IfName = "eth1";
  listener.BSetScopeId = true;

  CAddr dest = Addr("192.168.0.7", 4000, false);
  dest.CopyIF(listener);
  EXPECT_EQ(dest.IfName, "eth1");
  EXPECT_TRUE(dest.BSetScopeId);
  EXPECT_FALSE(dest.BIPv6);
  EXPECT_EQ(dest.Port, 4000);
  EXPECT_EQ(dest.IP, "192.168.0.7");

  CAddr copy(listener);
  EXPECT_TRUE(copy.BIPv6);
  EXPECT_EQ(copy.IP, "fe80::1");
  EXPECT_EQ(copy.Port, 1979);
  EXPECT_EQ(copy.IfName, "eth1");
  CAddr& self = copy;
  copy = self;
  EXPECT_EQ(copy.IP, "fe80::1");
  EXPECT_EQ(copy.IfName, "eth1");

  const CAddr def;
  EXPECT_FALSE(def.BIPv6);
  EXPECT_EQ(def.Port, 0);
  EXPECT_TRUE(def.IP.empty());
  EXPECT_FALSE(def.BSetScopeId);
}

TEST(NetSendRule, Defaults) {
  const CNetSendRule r;
  EXPECT_EQ(r.Flag, 0);
  EXPECT_FALSE(r.Ack);
  EXPECT_FALSE(r.Retry);
  EXPECT_FALSE(r.Sent);
  EXPECT_EQ(r.AckTimeoutMsec, 0u);
  EXPECT_EQ(r.RetryIntervalMsec, 100u);
  EXPECT_EQ(r.RetryMax, 5u);
  EXPECT_EQ(r.RetryCount, 0u);
}

TEST(NetSeqGens, ProcessWideGeneratorsAreSingleAndSeparate) {
  EXPECT_EQ(GetPkgSeqGen(), GetPkgSeqGen());
  EXPECT_EQ(GetConnIdGen(), GetConnIdGen());
  EXPECT_NE(GetPkgSeqGen(), GetConnIdGen());
  const uint64_t a = GetConnIdGen()->Next();
  const uint64_t p = GetPkgSeqGen()->Next();
  const uint64_t b = GetConnIdGen()->Next();
  EXPECT_EQ(b, a + 1) << "drawing a packet sequence does not move connection ids";
  EXPECT_GE(p, 1u);
}

TEST(NetSeqGens, PacketSequenceWrapsWithoutDuplicatesAcrossEightThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20000;
  CZSeqGen* gen = GetPkgSeqGen();
  ASSERT_EQ(gen->SetCurrent(4294967294ULL - 50000), 0);
  std::vector<std::vector<uint64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        got[t].push_back(gen->Next());
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  std::vector<uint64_t> all;
  for (const auto& v : got) {
    all.insert(all.end(), v.begin(), v.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.front(), 1u);
  EXPECT_EQ(all.back(), 4294967294ULL);
  EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), 4294967295ULL), 0);
  // 50001 values up to the top, the rest from 1 on.
  EXPECT_EQ(all[kThreads * kPerThread - 50001 - 1], static_cast<uint64_t>(kThreads * kPerThread - 50001));
}
