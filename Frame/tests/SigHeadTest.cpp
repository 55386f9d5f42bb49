#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/CZDataBuf.h"
#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

// The example packet: total length 50, version 1, flag 0, sequence 7, send
// time 0x0102030405060708, command 0x0001.
const std::vector<uint8_t> kExampleHead = {0x32, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07,
                                           0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05,
                                           0x04, 0x03, 0x02, 0x01, 0x01, 0x00};

CZDataBufPtr MakePacket(const std::vector<uint8_t>& bytes) {
  auto pkg = std::make_shared<CZDataBuf>(static_cast<int>(bytes.size()));
  pkg->Append(bytes.data(), static_cast<unsigned>(bytes.size()));
  return pkg;
}

TEST(SigHead, WriterProducesTheExampleBytes) {
  PacketHeader h;
  h.TotalLen = 50;
  h.Flag = 0;
  h.Sequence = 7;
  h.SendTime = 0x0102030405060708ull;
  h.Command = static_cast<uint16_t>(ECmdType::Login_Req);
  uint8_t out[SIG_HEAD_LEN];
  std::memset(out, 0xAA, sizeof(out));
  PacketHeaderWrite(h, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + SIG_HEAD_LEN), kExampleHead);
  EXPECT_EQ(PacketHeaderTotalLen(out), 50u);
}

TEST(SigHead, AppendFromIdentityProducesTheExampleBytes) {
  CNetPkgIdx idx;
  idx.Flag = 0;
  idx.Sequence = 7;
  idx.SendTime = 0x0102030405060708ull;
  idx.Command = 0x0001;
  idx.ConnId = 99;  // never on the wire
  CZDataBuf buf(SIG_HEAD_LEN);
  PacketHeaderAppend(buf, 50, idx);
  ASSERT_EQ(buf.Length, 20);
  EXPECT_EQ(std::vector<uint8_t>(buf.Data, buf.Data + 20), kExampleHead);
}

TEST(SigHead, ParseHeadReadsTheExampleFromAWholePacket) {
  std::vector<uint8_t> bytes = kExampleHead;
  for (int i = 0; i < 30; ++i) bytes.push_back(static_cast<uint8_t>(0xB0 + i));
  CZDataBufPtr pkg = MakePacket(bytes);

  const uint8_t* header = nullptr;
  CZDataBufPtr body;
  CNetPkgIdx idx;
  idx.ConnId = 12345;
  ASSERT_EQ(CSigPkg::GetInstance()->ParseHead(pkg, header, body, idx), 0);
  EXPECT_EQ(idx.Flag, 0);
  EXPECT_EQ(idx.Sequence, 7u);
  EXPECT_EQ(idx.SendTime, 0x0102030405060708ull);
  EXPECT_EQ(idx.Command, 0x0001);
  EXPECT_EQ(idx.ConnId, 12345u);  // left as it was
  EXPECT_EQ(header, pkg->Data);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->Length, 30);
  EXPECT_EQ(body->Data, pkg->Data + 20);  // a view, not a copy
  EXPECT_FALSE(body->Owned);
  EXPECT_EQ(body->Data[0], 0xB0);
  EXPECT_EQ(body->Data[29], 0xB0 + 29);
}

TEST(SigHead, HeaderOnlyPacketGivesEmptyBody) {
  // Keepalive and cache acknowledgement: 20 bytes and nothing behind.
  for (uint16_t cmd : {static_cast<uint16_t>(ECmdType::Keepalive), SIG_CMD_CACHE_ACK}) {
    PacketHeader h;
    h.TotalLen = 20;
    h.Flag = 3;
    h.Sequence = 0xFFFFFFFE;
    h.SendTime = 0xFFFFFFFFFFFFFFFFull;
    h.Command = cmd;
    std::vector<uint8_t> bytes(20);
    PacketHeaderWrite(h, bytes.data());
    CZDataBufPtr pkg = MakePacket(bytes);

    const uint8_t* header = nullptr;
    CZDataBufPtr body = std::make_shared<CZDataBuf>(8);  // replaced
    CNetPkgIdx idx;
    ASSERT_EQ(CSigPkg::GetInstance()->ParseHead(pkg, header, body, idx), 0);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Length, 0);
    EXPECT_EQ(idx.Flag, 3);
    EXPECT_EQ(idx.Sequence, 0xFFFFFFFEu);
    EXPECT_EQ(idx.SendTime, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(idx.Command, cmd);
  }
}

TEST(SigHead, VersionIsNeitherCheckedNorReported) {
  for (uint8_t version : {0, 1, 2, 0xFF}) {
    std::vector<uint8_t> bytes = kExampleHead;
    bytes[4] = version;
    bytes.resize(50, 0x11);
    CZDataBufPtr pkg = MakePacket(bytes);
    const uint8_t* header = nullptr;
    CZDataBufPtr body;
    CNetPkgIdx idx;
    ASSERT_EQ(CSigPkg::GetInstance()->ParseHead(pkg, header, body, idx), 0) << int(version);
    EXPECT_EQ(idx.Sequence, 7u);
    EXPECT_EQ(idx.Command, 1);
    EXPECT_EQ(body->Length, 30);
  }
}

TEST(SigHead, ParseHeadRefusesWhatIsNoWholeHeader) {
  CNetPkgIdx idx;
  idx.Sequence = 555;
  const uint8_t* header = nullptr;
  CZDataBufPtr body;
  CZDataBufPtr none;
  EXPECT_EQ(CSigPkg::GetInstance()->ParseHead(none, header, body, idx), -1);
  EXPECT_EQ(CSigPkg::GetInstance()->ParseHead(std::make_shared<CZDataBuf>(), header, body, idx), -1);
  // 19 bytes: one short of a header; nothing may be read.
  std::vector<uint8_t> shortBytes(kExampleHead.begin(), kExampleHead.end() - 1);
  EXPECT_EQ(CSigPkg::GetInstance()->ParseHead(MakePacket(shortBytes), header, body, idx), -1);
  EXPECT_EQ(idx.Sequence, 555u);
  EXPECT_EQ(header, nullptr);
  EXPECT_FALSE(body);
}

TEST(SigHead, ReadWriteRoundTripAtFieldLimits) {
  const PacketHeader cases[] = {
      {20, 1, 0, 0, 0, 0},
      {4096, 1, 0xFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull, 0xFFFF},
      {0xFFFFFFFF, 0, 0x80, 0x80000000, 0x8000000000000000ull, 0x8000},
      {27, 2, 5, 0x01020304, 0x1122334455667788ull, 0xFFFE},
  };
  for (const PacketHeader& h : cases) {
    uint8_t bytes[SIG_HEAD_LEN];
    PacketHeaderWrite(h, bytes);
    PacketHeader back;
    PacketHeaderRead(bytes, back);
    EXPECT_EQ(back.TotalLen, h.TotalLen);
    EXPECT_EQ(back.Version, h.Version);
    EXPECT_EQ(back.Flag, h.Flag);
    EXPECT_EQ(back.Sequence, h.Sequence);
    EXPECT_EQ(back.SendTime, h.SendTime);
    EXPECT_EQ(back.Command, h.Command);
    // Little-endian, packed: the sequence's low byte sits at offset 6 and
    // the send time's low byte at offset 10.
    EXPECT_EQ(bytes[6], static_cast<uint8_t>(h.Sequence));
    EXPECT_EQ(bytes[9], static_cast<uint8_t>(h.Sequence >> 24));
    EXPECT_EQ(bytes[10], static_cast<uint8_t>(h.SendTime));
    EXPECT_EQ(bytes[17], static_cast<uint8_t>(h.SendTime >> 56));
    EXPECT_EQ(bytes[18], static_cast<uint8_t>(h.Command));
    EXPECT_EQ(bytes[19], static_cast<uint8_t>(h.Command >> 8));
  }
}

TEST(SigHead, ReadsFromAnUnalignedAddress) {
  // A header inside a stream starts anywhere; reading must not depend on it.
  std::vector<uint8_t> stream(3 + kExampleHead.size(), 0xEE);
  std::memcpy(stream.data() + 3, kExampleHead.data(), kExampleHead.size());
  PacketHeader h;
  PacketHeaderRead(stream.data() + 3, h);
  EXPECT_EQ(h.TotalLen, 50u);
  EXPECT_EQ(h.Sequence, 7u);
  EXPECT_EQ(h.SendTime, 0x0102030405060708ull);
  EXPECT_EQ(h.Command, 1);
}

}  // namespace
