// Frames cut out of the bytes of a plain WebSocket connection, however the
// reads split them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/CWsFrameReader.h"

namespace {

// One frame as a server (unmasked) or a client (masked) writes it.
std::string Frame(int flags, const std::string& payload, bool masked = false) {
  std::string f;
  f += static_cast<char>(flags);
  const char maskBit = masked ? static_cast<char>(0x80) : 0;
  const size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(maskBit | static_cast<char>(n));
  } else if (n < 65536) {
    f += static_cast<char>(maskBit | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(maskBit | 127);
    for (int i = 7; i >= 0; --i) {
      f += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xFF);
    }
  }
  std::string body = payload;
  if (masked) {
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    f.append(key, 4);
    for (size_t i = 0; i < body.size(); ++i) {
      body[i] = static_cast<char>(body[i] ^ key[i & 3]);
    }
  }
  return f + body;
}

struct Got {
  int Flags;
  std::string Data;
};

// Feeds bytes in reads of at most `step` bytes; collects the frames.
int Feed(CWsFrameReader& r, const std::string& bytes, size_t step, std::vector<Got>& out) {
  size_t at = 0;
  while (at < bytes.size()) {
    int room = 0;
    char* space = r.Space(room);
    const size_t n = std::min({step, bytes.size() - at, static_cast<size_t>(room)});
    std::memcpy(space, bytes.data() + at, n);
    r.Commit(static_cast<int>(n));
    at += n;
    CWsFrameReader::Frame f;
    int got;
    while ((got = r.Next(f)) == 1) {
      out.push_back({f.Flags, std::string(f.Data, static_cast<size_t>(f.Length))});
    }
    if (got < 0) {
      return -1;
    }
  }
  return 0;
}

TEST(WsFrameReader, FramesComeOutWholeAndInOrderHoweverTheReadsSplitThem) {
  const std::string big(70000, 'b');     // 64-bit length form
  const std::string mid(300, 'm');       // 16-bit length form
  const std::string stream = Frame(0x82, "one") + Frame(0x82, mid) + Frame(0x89, "ping!") +
                             Frame(0x02, "par") + Frame(0x80, "t two") + Frame(0x82, "") +
                             Frame(0x82, "masked", true) + Frame(0x82, big) + Frame(0x88, "");
  const std::vector<Got> want = {{0x82, "one"}, {0x82, mid}, {0x89, "ping!"}, {0x02, "par"}, {0x80, "t two"},
                                 {0x82, ""},    {0x82, "masked"}, {0x82, big}, {0x88, ""}};
  for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(1000), size_t(65536), stream.size()}) {
    CWsFrameReader r(80000);
    std::vector<Got> got;
    ASSERT_EQ(Feed(r, stream, step, got), 0) << "reads of " << step;
    ASSERT_EQ(got.size(), want.size()) << "reads of " << step;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].Flags, want[i].Flags) << "frame " << i << ", reads of " << step;
      EXPECT_EQ(got[i].Data, want[i].Data) << "frame " << i << ", reads of " << step;
    }
    EXPECT_EQ(r.Pending(), 0);
  }
}

TEST(WsFrameReader, AnIncompleteTailWaitsAndResetDropsIt) {
  CWsFrameReader r(1000);
  std::vector<Got> got;
  const std::string two = Frame(0x82, "first") + Frame(0x82, "second");
  ASSERT_EQ(Feed(r, two.substr(0, two.size() - 3), 4096, got), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(r.Pending(), static_cast<int>(Frame(0x82, "second").size()) - 3);
  ASSERT_EQ(Feed(r, two.substr(two.size() - 3), 4096, got), 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Data, "second");

  ASSERT_EQ(Feed(r, Frame(0x82, "cut off").substr(0, 4), 4096, got), 0);
  r.Reset();  // a new connection: the old tail is no part of its stream
  ASSERT_EQ(Feed(r, Frame(0x82, "new"), 4096, got), 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].Data, "new");
}

TEST(WsFrameReader, APayloadAboveTheLimitIsRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  };
  const Case cases[] = {
      {"at the limit", Frame(0x82, std::string(1000, 'x')), 0},
      {"one above, 16-bit length", Frame(0x82, std::string(1001, 'x')), -1},
      {"64-bit length with the top bit", std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10), -1},
  };
  for (const Case& c : cases) {
    CWsFrameReader r(1000);
    std::vector<Got> got;
    EXPECT_EQ(Feed(r, c.bytes, 4096, got), c.result) << c.what;
  }
}

}  // namespace
