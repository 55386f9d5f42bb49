// Byte images of what a KCP session puts on the wire, and how it takes
// malformed datagrams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kcp/CKcpSession.h"
#include "kcp/KcpSegHead.h"

using kcp::CKcpSession;
using kcp::SKcpSegHead;

namespace {

using Bytes = std::vector<uint8_t>;

struct Capture {
  std::vector<Bytes> datagrams;
};

int CaptureOutput(const char* data, int len, CKcpSession*, void* user) {
  auto* cap = static_cast<Capture*>(user);
  cap->datagrams.emplace_back(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + len);
  return 0;
}

struct Endpoint {
  Capture cap;
  CKcpSession s;
  explicit Endpoint(uint32_t conv) : s(conv, &cap) {
    s.SetOutput(&CaptureOutput);
    s.SetMtu(1400);
  }
  int Feed(const Bytes& d) { return s.Input(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size())); }
};

Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

Bytes Seg(uint32_t conv, uint8_t cmd, uint8_t frg, uint16_t wnd, uint32_t ts, uint32_t sn, uint32_t una,
          const std::string& payload, int lenOverride = -1) {
  Bytes b;
  auto add = [&b](const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); };
  add(Le32(conv));
  b.push_back(cmd);
  b.push_back(frg);
  b.push_back(static_cast<uint8_t>(wnd));
  b.push_back(static_cast<uint8_t>(wnd >> 8));
  add(Le32(ts));
  add(Le32(sn));
  add(Le32(una));
  add(Le32(lenOverride >= 0 ? static_cast<uint32_t>(lenOverride) : static_cast<uint32_t>(payload.size())));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

std::vector<SKcpSegHead> Heads(const Bytes& d) {
  std::vector<SKcpSegHead> out;
  size_t off = 0;
  while (off + kcp::KCP_HEAD_LEN <= d.size()) {
    SKcpSegHead h;
    kcp::KcpReadHead(d.data() + off, h);
    out.push_back(h);
    off += kcp::KCP_HEAD_LEN + h.Len;
  }
  EXPECT_EQ(off, d.size());
  return out;
}

}  // namespace

TEST(KcpWire, HeaderCodecIsLittleEndianAndRoundTrips) {
  SKcpSegHead h;
  h.Conv = 0x11223344;
  h.Cmd = kcp::KCP_CMD_PUSH;
  h.Frg = 2;
  h.Wnd = 0x0180;
  h.Ts = 0xA1B2C3D4;
  h.Sn = 7;
  h.Una = 0x01020304;
  h.Len = 1376;
  uint8_t img[24];
  kcp::KcpWriteHead(h, img);
  const Bytes expect = {0x44, 0x33, 0x22, 0x11, 81, 2, 0x80, 0x01, 0xD4, 0xC3, 0xB2, 0xA1,
                        7,    0,    0,    0,    0x04, 0x03, 0x02, 0x01, 0x60, 0x05, 0, 0};
  EXPECT_EQ(Bytes(img, img + 24), expect);
  SKcpSegHead back;
  kcp::KcpReadHead(img, back);
  EXPECT_EQ(back.Conv, h.Conv);
  EXPECT_EQ(back.Cmd, h.Cmd);
  EXPECT_EQ(back.Frg, h.Frg);
  EXPECT_EQ(back.Wnd, h.Wnd);
  EXPECT_EQ(back.Ts, h.Ts);
  EXPECT_EQ(back.Sn, h.Sn);
  EXPECT_EQ(back.Una, h.Una);
  EXPECT_EQ(back.Len, h.Len);
}

// A push segment and the acknowledgement that answers it, byte for byte.
TEST(KcpWire, PushAndAckImages) {
  Endpoint a(0x11223344), b(0x11223344);
  a.s.NoDelay(1, 10, 2, 1);
  b.s.NoDelay(1, 10, 2, 1);
  ASSERT_EQ(a.s.Send("hello", 5), 0);
  a.s.Update(1000);
  ASSERT_EQ(a.cap.datagrams.size(), 1u);
  const Bytes push = Seg(0x11223344, 81, 0, 128, 1000, 0, 0, "hello");
  EXPECT_EQ(a.cap.datagrams[0], push);

  b.s.Update(1005);
  ASSERT_EQ(b.Feed(push), 0);
  b.s.Update(1015);
  ASSERT_EQ(b.cap.datagrams.size(), 1u);
  // The ack echoes sn and ts; una moved past sn 0; one segment waits in the
  // receive queue, so the advertised window is 127.
  EXPECT_EQ(b.cap.datagrams[0], Seg(0x11223344, 82, 0, 127, 1000, 0, 1, ""));

  char buf[16];
  EXPECT_EQ(b.s.Recv(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  a.s.Update(1020);
  ASSERT_EQ(a.Feed(b.cap.datagrams[0]), 0);
  EXPECT_EQ(a.s.WaitSnd(), 0);
}

// Message mode cuts a message into mss-sized fragments numbered down to 0;
// stream mode numbers every segment 0 and fills segments across sends.
TEST(KcpWire, FragmentNumbering) {
  struct Case {
    bool stream;
    std::vector<int> sends;
    std::vector<std::pair<uint8_t, uint32_t>> expect;  // frg, len per segment
  };
  const Case cases[] = {
      {false, {3000}, {{2, 1376}, {1, 1376}, {0, 248}}},
      {false, {100, 100}, {{0, 100}, {0, 100}}},
      {true, {3000}, {{0, 1376}, {0, 1376}, {0, 248}}},
      {true, {100, 100}, {{0, 200}}},
      {true, {1300, 100, 3000}, {{0, 1376}, {0, 1376}, {0, 1376}, {0, 272}}},
  };
  for (const Case& c : cases) {
    Endpoint a(5);
    a.s.NoDelay(1, 10, 2, 1);
    a.s.SetStream(c.stream);
    a.s.WndSize(64, 128);
    for (int n : c.sends) {
      std::string data(static_cast<size_t>(n), 'x');
      ASSERT_EQ(a.s.Send(data.data(), n), 0);
    }
    a.s.Update(0);
    std::vector<std::pair<uint8_t, uint32_t>> got;
    uint32_t sn = 0;
    for (const Bytes& d : a.cap.datagrams) {
      EXPECT_LE(d.size(), 1400u);
      for (const SKcpSegHead& h : Heads(d)) {
        EXPECT_EQ(h.Cmd, 81);
        EXPECT_EQ(h.Sn, sn++);
        got.emplace_back(h.Frg, h.Len);
      }
    }
    EXPECT_EQ(got, c.expect) << "stream=" << c.stream;
  }
}

// A peer asks for the window; the answer is a window-tell with our free window.
TEST(KcpWire, WindowAskIsAnsweredWithWindowTell) {
  Endpoint b(9);
  b.s.NoDelay(1, 10, 2, 1);
  b.s.Update(50);
  ASSERT_EQ(b.Feed(Seg(9, 83, 0, 128, 40, 0, 0, "")), 0);
  b.s.Update(60);
  ASSERT_EQ(b.cap.datagrams.size(), 1u);
  EXPECT_EQ(b.cap.datagrams[0], Seg(9, 84, 0, 128, 0, 0, 0, ""));
}

// Several segments in one datagram are all taken; a bad segment stops the
// walk but what came before it is kept.
TEST(KcpWire, InputRejectsMalformedDatagrams) {
  struct Case {
    const char* name;
    Bytes datagram;
    int expect;
    int messagesKept;
  };
  const Bytes good0 = Seg(3, 81, 0, 128, 1, 0, 0, "ab");
  const Bytes good1 = Seg(3, 81, 0, 128, 1, 1, 0, "cd");
  auto cat = [](Bytes x, const Bytes& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  const Case cases[] = {
      {"empty", {}, -1, 0},
      {"shorter than a header", Bytes(good0.begin(), good0.begin() + 23), -1, 0},
      {"other conv", Seg(4, 81, 0, 128, 1, 0, 0, "ab"), -1, 0},
      {"length past the end", Seg(3, 81, 0, 128, 1, 0, 0, "ab", 3), -2, 0},
      {"huge length", Seg(3, 81, 0, 128, 1, 0, 0, "ab", -2 & 0x7FFFFFFF), -2, 0},
      {"unknown command", Seg(3, 85, 0, 128, 1, 0, 0, ""), -3, 0},
      {"two segments", cat(good0, good1), 0, 2},
      {"good then other conv", cat(good0, Seg(4, 81, 0, 128, 1, 1, 0, "cd")), -1, 1},
      {"good then truncated header", cat(good0, Bytes(good1.begin(), good1.begin() + 10)), 0, 1},
      {"sn beyond the window", Seg(3, 81, 0, 128, 1, 128, 0, "zz"), 0, 0},
  };
  for (const Case& c : cases) {
    Endpoint b(3);
    b.s.Update(0);
    EXPECT_EQ(b.Feed(c.datagram), c.expect) << c.name;
    int kept = 0;
    char buf[64];
    while (b.s.Recv(buf, sizeof buf) > 0) ++kept;
    EXPECT_EQ(kept, c.messagesKept) << c.name;
  }
}

TEST(KcpWire, SendAndRecvArgumentErrors) {
  Endpoint a(1);
  EXPECT_EQ(a.s.Send(nullptr, 10), -1);
  EXPECT_EQ(a.s.Send("x", -1), -1);
  // A message needs fewer fragments than the receive window.
  std::string big(127 * 1376 + 1, 'm');
  EXPECT_EQ(a.s.Send(big.data(), static_cast<int>(big.size())), -2);
  big.resize(127 * 1376);
  EXPECT_EQ(a.s.Send(big.data(), static_cast<int>(big.size())), 0);
  EXPECT_EQ(a.s.SetMtu(49), -1);
  EXPECT_EQ(a.s.Mtu(), 1400);
  EXPECT_EQ(a.s.Mss(), 1376);

  // Recv with a buffer too small keeps the message for a later call.
  Endpoint b(1);
  b.s.Update(0);
  ASSERT_EQ(b.Feed(Seg(1, 81, 0, 128, 0, 0, 0, "0123456789")), 0);
  EXPECT_EQ(b.s.PeekSize(), 10);
  char buf[10];
  EXPECT_EQ(b.s.Recv(buf, 9), -3);
  EXPECT_EQ(b.s.Recv(buf, 10), 10);
  EXPECT_EQ(b.s.Recv(buf, 10), -1);
  EXPECT_EQ(b.s.PeekSize(), -1);
}

// A message whose fragments are only partly there is not offered.
TEST(KcpWire, PartialMessageIsNotOffered) {
  Endpoint b(2);
  b.s.Update(0);
  ASSERT_EQ(b.Feed(Seg(2, 81, 2, 128, 0, 0, 0, "aa")), 0);
  ASSERT_EQ(b.Feed(Seg(2, 81, 0, 128, 0, 2, 0, "cc")), 0);
  EXPECT_EQ(b.s.PeekSize(), -1);
  ASSERT_EQ(b.Feed(Seg(2, 81, 1, 128, 0, 1, 0, "bb")), 0);
  EXPECT_EQ(b.s.PeekSize(), 6);
  char buf[8];
  ASSERT_EQ(b.s.Recv(buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "aabbcc");
}
