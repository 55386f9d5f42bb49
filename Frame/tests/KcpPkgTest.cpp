// KCP control packets: byte images, parsing by length only, and the
// process-wide request numbering.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/ZTime.h"
#include "net/CKcpPkg.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Image(const std::shared_ptr<CZDataBuf>& b) { return Bytes(b->Data, b->Data + b->Length); }

std::shared_ptr<CZDataBuf> Buf(const Bytes& bytes) {
  auto b = std::make_shared<CZDataBuf>(static_cast<int>(bytes.size()));
  b->Append(bytes.data(), static_cast<unsigned>(bytes.size()));
  return b;
}

Bytes Le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

}  // namespace

// Runs first in this binary: nothing else has drawn from the generator.
TEST(KcpPkg, AFirstRequestOfTheProcessCarriesSn1AndItsImage) {
  std::shared_ptr<CZDataBuf> out;
  const uint64_t before = static_cast<uint64_t>(GetTimeNs());
  ASSERT_EQ(CKcpPkg::GetInstance()->BuildConnReq(out), 0);
  const uint64_t after = static_cast<uint64_t>(GetTimeNs());
  ASSERT_TRUE(out);
  ASSERT_EQ(out->Length, 24);
  EXPECT_EQ(out->Capacity, 24);
  EXPECT_TRUE(out->Owned);
  std::shared_ptr<CKcpCmdReq> req;
  ASSERT_EQ(CKcpPkg::GetInstance()->ParseCmdReq(req, out), 0);
  EXPECT_GE(req->Time, before);
  EXPECT_LE(req->Time, after);
  Bytes expect = {0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes t = Le(req->Time, 8);
  expect.insert(expect.end(), t.begin(), t.end());
  const Bytes tail = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  expect.insert(expect.end(), tail.begin(), tail.end());
  EXPECT_EQ(Image(out), expect);
}

TEST(KcpPkg, ResponseImages) {
  struct Case {
    bool connect;
    uint32_t sn, conv, result;
    Bytes last12;
  };
  const Case cases[] = {
      {false, 7, 10000, 0, {4, 0, 0, 0, 0x10, 0x27, 0, 0, 0, 0, 0, 0}},
      {true, 7, 10001, 0, {2, 0, 0, 0, 0x11, 0x27, 0, 0, 0, 0, 0, 0}},
      {true, 0xFFFFFFFE, 0, 1, {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::shared_ptr<CZDataBuf> out;
    auto* pkg = CKcpPkg::GetInstance();
    ASSERT_EQ(c.connect ? pkg->BuildConnRsp(c.sn, c.conv, c.result, out)
                        : pkg->BuildDisconnRsp(c.sn, c.conv, c.result, out),
              0);
    ASSERT_EQ(out->Length, 28);
    const Bytes img = Image(out);
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 4), Bytes(4, 0xFF));
    EXPECT_EQ(Bytes(img.begin() + 12, img.begin() + 16), Le(c.sn, 4));
    EXPECT_EQ(Bytes(img.begin() + 16, img.end()), c.last12);
    std::shared_ptr<CKcpCmdRsp> rsp;
    ASSERT_EQ(pkg->ParseCmdRsp(rsp, out), 0);
    EXPECT_EQ(rsp->Mark, -1);
    EXPECT_EQ(rsp->Sn, c.sn);
    EXPECT_EQ(rsp->Cmd, c.connect ? 2u : 4u);
    EXPECT_EQ(rsp->Conv, c.conv);
    EXPECT_EQ(rsp->Result, c.result);
    EXPECT_NE(rsp->Time, 0u);
  }
}

TEST(KcpPkg, DisconnectRequestNamesItsConv) {
  std::shared_ptr<CZDataBuf> out;
  ASSERT_EQ(CKcpPkg::GetInstance()->BuildDisconnReq(0xA1B2C3D4, out), 0);
  std::shared_ptr<CKcpCmdReq> req;
  ASSERT_EQ(CKcpPkg::GetInstance()->ParseCmdReq(req, out), 0);
  EXPECT_EQ(req->Cmd, 3u);
  EXPECT_EQ(req->Conv, 0xA1B2C3D4u);
  EXPECT_NE(req->Sn, 0u);
  const Bytes img = Image(out);
  EXPECT_EQ(Bytes(img.begin() + 20, img.end()), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
}

// The parsers look at the length only; bytes beyond it are ignored.
TEST(KcpPkg, ParsersCheckOnlyTheLength) {
  struct Case {
    size_t len;
    bool req;
    int expect;
  };
  const Case cases[] = {{0, true, -1}, {23, true, -1}, {24, true, 0}, {40, true, 0},
                        {27, false, -1}, {28, false, 0}, {64, false, 0}, {24, false, -1}};
  for (const Case& c : cases) {
    Bytes raw(c.len);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i + 1);  // Mark and Cmd are garbage
    auto in = Buf(raw);
    auto* pkg = CKcpPkg::GetInstance();
    if (c.req) {
      std::shared_ptr<CKcpCmdReq> out;
      EXPECT_EQ(pkg->ParseCmdReq(out, in), c.expect) << c.len;
      if (c.expect == 0) {
        EXPECT_EQ(out->Mark, 0x04030201);
        EXPECT_EQ(out->Time, 0x0C0B0A0908070605ull);
        EXPECT_EQ(out->Sn, 0x100F0E0Du);
        EXPECT_EQ(out->Cmd, 0x14131211u);
        EXPECT_EQ(out->Conv, 0x18171615u);
      } else {
        EXPECT_FALSE(out);
      }
    } else {
      std::shared_ptr<CKcpCmdRsp> out;
      EXPECT_EQ(pkg->ParseCmdRsp(out, in), c.expect) << c.len;
      if (c.expect == 0) { EXPECT_EQ(out->Result, 0x1C1B1A19u); }
    }
  }
  std::shared_ptr<CKcpCmdReq> out;
  EXPECT_EQ(CKcpPkg::GetInstance()->ParseCmdReq(out, nullptr), -1);
}

TEST(KcpPkg, EncodingReplacesTheBufferItWasGiven) {
  auto old = std::make_shared<CZDataBuf>(64);
  old->Append("keep", 4);
  std::shared_ptr<CZDataBuf> out = old;
  auto req = std::make_shared<CKcpCmdReq>();
  req->Cmd = 1;
  ASSERT_EQ(CKcpPkg::GetInstance()->EncodeCmdReq(req, out), 0);
  EXPECT_NE(out.get(), old.get());
  EXPECT_EQ(old->Length, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(old->Data), 4), "keep");
  EXPECT_EQ(out->Length, 24);
  EXPECT_EQ(CKcpPkg::GetInstance()->EncodeCmdReq(nullptr, out), -1);
}

TEST(KcpPkg, SequenceWrapsFromMaximumToOne) {
  auto* pkg = CKcpPkg::GetInstance();
  ASSERT_EQ(pkg->SeqGen().SetCurrent(0xFFFFFFFEull), 0);
  std::shared_ptr<CZDataBuf> out;
  std::shared_ptr<CKcpCmdReq> req;
  ASSERT_EQ(pkg->BuildConnReq(out), 0);
  ASSERT_EQ(pkg->ParseCmdReq(req, out), 0);
  EXPECT_EQ(req->Sn, 0xFFFFFFFEu);
  ASSERT_EQ(pkg->BuildDisconnReq(5, out), 0);
  ASSERT_EQ(pkg->ParseCmdReq(req, out), 0);
  EXPECT_EQ(req->Sn, 1u);
}

// Requests built on several threads at once never share a number.
TEST(KcpPkg, ConcurrentRequestsGetDistinctSn) {
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &got] {
      for (int i = 0; i < kEach; ++i) {
        std::shared_ptr<CZDataBuf> out;
        std::shared_ptr<CKcpCmdReq> req;
        CKcpPkg::GetInstance()->BuildConnReq(out);
        CKcpPkg::GetInstance()->ParseCmdReq(req, out);
        got[t].push_back(req->Sn);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(all.count(0), 0u);
  EXPECT_EQ(all.count(0xFFFFFFFFu), 0u);
}

TEST(KcpPkg, LeadingWordRouting) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint32_t word;
  };
  const Case cases[] = {
      {{}, false, 0},
      {{0xFF, 0xFF, 0xFF}, false, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 9}, true, KCP_CTRL_MARK},
      {{0, 0, 0, 0}, true, 0},
      {{0x10, 0x27, 0, 0, 0x51}, true, 10000},
  };
  for (const Case& c : cases) {
    CZDataBuf b(8);
    if (!c.bytes.empty()) b.Append(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
    uint32_t w = 0;
    EXPECT_EQ(CKcpPkg::ReadLeadingWord(b, w), c.ok);
    if (c.ok) { EXPECT_EQ(w, c.word); }
  }
}
