// Wire-level behaviour of the codec: exact body bytes, decoding rules of the
// schema, list handling, the packet size limit, and the echo of an answer's
// identity as a peer sees it.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "base/CZDataBuf.h"
#include "base/ZTime.h"
#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"
#include "sig/PacketHeader.h"

namespace {

CSigPkg* Codec() { return CSigPkg::GetInstance(); }

CZDataBufPtr BufOf(const std::string& bytes) {
  auto b = std::make_shared<CZDataBuf>(static_cast<int>(bytes.size()));
  b->Append(bytes.data(), static_cast<unsigned>(bytes.size()));
  return b;
}

std::string Bytes(const CZDataBufPtr& b, int from = 0) {
  return std::string(reinterpret_cast<const char*>(b->Data) + from, b->Length - from);
}

std::string Body(const CZDataBufPtr& pkg) { return Bytes(pkg, 20); }

CZDataBufPtr BodyView(const CZDataBufPtr& pkg, CNetPkgIdx& idx) {
  const uint8_t* head = nullptr;
  CZDataBufPtr body;
  EXPECT_EQ(Codec()->ParseHead(pkg, head, body, idx), 0);
  return body;
}

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
    out += ' ';
  }
  return out;
}

TEST(SigWire, LogoutReqExampleBytes) {
  auto rec = std::make_shared<CSigLogoutReq>();
  rec->UserId = "u1";
  rec->LoginId = "L";
  CNetPkgIdx idx;
  CZDataBufPtr pkg;
  ASSERT_EQ(Codec()->BuildLogoutReq(idx, rec, pkg), 0);
  ASSERT_EQ(pkg->Length, 27);
  EXPECT_EQ(Hex(Bytes(pkg).substr(0, 4)), "1b 00 00 00 ");
  EXPECT_EQ(Hex(Bytes(pkg).substr(18, 2)), "03 00 ");
  EXPECT_EQ(Hex(Body(pkg)), "0a 02 75 31 12 01 4c ");

  rec->LoginId.clear();
  ASSERT_EQ(Codec()->BuildLogoutReq(idx, rec, pkg), 0);
  EXPECT_EQ(Hex(Body(pkg)), "0a 02 75 31 ");
}

TEST(SigWire, MessageBodyBytes) {
  auto msg = std::make_shared<CSigMessage>();
  msg->TimeCreat = 1700000000000ull;  // 17 x 10^11
  CNetPkgIdx idx;
  CZDataBufPtr pkg;
  ASSERT_EQ(Codec()->BuildMessage(idx, msg, pkg), 0);
  EXPECT_EQ(Hex(Body(pkg)), "58 80 d0 95 ff bc 31 ");

  // The two flags follow the fields numbered below 9 and precede TimeCreat.
  msg->SrvType = 1001;
  msg->BMsgBinary = true;
  msg->BSendSelf = true;
  ASSERT_EQ(Codec()->BuildMessage(idx, msg, pkg), 0);
  EXPECT_EQ(Hex(Body(pkg)), "38 e9 07 48 01 50 01 58 80 d0 95 ff bc 31 ");

  // Content keeps NUL and any other byte.
  auto bin = std::make_shared<CSigMessage>();
  bin->Content = std::string("\x00\xff\x00\xc3", 4);
  ASSERT_EQ(Codec()->BuildMessage(idx, bin, pkg), 0);
  EXPECT_EQ(Hex(Body(pkg)), "2a 04 00 ff 00 c3 ");
  std::shared_ptr<CSigMessage> back;
  ASSERT_EQ(Codec()->ParseMessage(BodyView(pkg, idx), back), 0);
  EXPECT_EQ(back->Content, bin->Content);
}

struct DecodeCase {
  const char* what;
  std::string body;
  bool ok;
  std::string userId;  // expected when ok
  uint64_t deviceType;
};

TEST(SigWire, LoginReqDecodeRules) {
  const std::vector<DecodeCase> cases = {
      {"plain", std::string("\x0a\x02u1\x48\x07", 6), true, "u1", 7},
      {"unknown field 15 as varint is skipped", std::string("\x0a\x02u1\x78\x05\x48\x07", 8), true, "u1", 7},
      {"unknown length-delimited field is skipped", std::string("\x82\x01\x02zz\x0a\x01q", 8), true, "q", 0},
      {"UserId with wire type 0 is skipped", std::string("\x08\x05\x48\x02", 4), true, "", 2},
      {"fields in any order, last one wins", std::string("\x48\x01\x0a\x01" "a\x0a\x01" "b", 8), true, "b", 1},
      {"DeviceType keeps the low 32 bits", std::string("\x48\x85\x80\x80\x80\x10", 6), true, "", 5},
      {"key 0 before the end", std::string("\x0a\x02u1\x00", 5), false, "", 0},
      {"cut-off varint", std::string("\x48\x80", 2), false, "", 0},
      {"length past the end", std::string("\x0a\x09u1", 4), false, "", 0},
      {"invalid UTF-8 in a text", std::string("\x0a\x01\xc3", 3), false, "", 0},
      {"end-group key", std::string("\x0a\x02u1\x0c", 5), false, "", 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<CSigLoginReq> rec;
    EXPECT_EQ(Codec()->ParseLoginReq(BufOf(c.body), rec), c.ok ? 0 : -1);
    if (c.ok) {
      ASSERT_TRUE(rec);
      EXPECT_EQ(rec->UserId, c.userId);
      EXPECT_EQ(rec->DeviceType, c.deviceType);
    } else {
      EXPECT_FALSE(rec);
    }
  }
}

TEST(SigWire, PerCountKeepsLow32Bits) {
  // PerCount (3) of PBSigGUserListReq as 2^32 + 5.
  std::shared_ptr<CSigGUserListReq> rec;
  ASSERT_EQ(Codec()->ParseGUserListReq(BufOf(std::string("\x18\x85\x80\x80\x80\x10", 6)), rec), 0);
  EXPECT_EQ(rec->PerCount, 5u);
}

TEST(SigWire, InvalidUtf8FailsInTextButNotInContent) {
  std::shared_ptr<CSigMessage> rec;
  // SenderName (3) = C3 fails the whole body.
  EXPECT_EQ(Codec()->ParseMessage(BufOf(std::string("\x0a\x01" "a\x1a\x01\xc3", 6)), rec), -1);
  EXPECT_FALSE(rec);
  // Content (5) = C3 decodes.
  ASSERT_EQ(Codec()->ParseMessage(BufOf(std::string("\x0a\x01" "a\x2a\x01\xc3", 6)), rec), 0);
  EXPECT_EQ(rec->SenderId, "a");
  EXPECT_EQ(rec->Content, "\xc3");
}

std::shared_ptr<CLUserInfo> LUser(const std::string& name) {
  auto u = std::make_shared<CLUserInfo>();
  u->UserId = "id-" + name;
  u->UserName = name;
  return u;
}

TEST(SigWire, ListsKeepOrderAndOneBadElementFailsAll) {
  auto rsp = std::make_shared<CSigLUserListRsp>();
  rsp->OperId = "op";
  rsp->LUserInfo = {LUser("a"), LUser("b"), LUser("c")};
  CNetPkgIdx idx;
  CZDataBufPtr pkg;
  ASSERT_EQ(Codec()->BuildLUserListRsp(idx, rsp, pkg), 0);
  std::shared_ptr<CSigLUserListRsp> back;
  ASSERT_EQ(Codec()->ParseLUserListRsp(BodyView(pkg, idx), back), 0);
  std::vector<std::string> names;
  for (const auto& u : back->LUserInfo) names.push_back(u->UserName);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

  rsp->LUserInfo.back()->UserName = "\xc3";  // invalid UTF-8 in one element
  ASSERT_EQ(Codec()->BuildLUserListRsp(idx, rsp, pkg), 0);
  std::shared_ptr<CSigLUserListRsp> bad;
  EXPECT_EQ(Codec()->ParseLUserListRsp(BodyView(pkg, idx), bad), -1);
  EXPECT_FALSE(bad);
}

TEST(SigWire, EmptyElementPointersAreSkipped) {
  auto rsp = std::make_shared<CSigGUserInfoRsp>();
  auto a = std::make_shared<CGUserInfo>();
  a->UserId = "a";
  auto c = std::make_shared<CGUserInfo>();
  c->UserId = "c";
  rsp->GUserInfo = {a, nullptr, c};
  CNetPkgIdx idx;
  CZDataBufPtr pkg;
  ASSERT_EQ(Codec()->BuildGUserInfoRsp(idx, rsp, pkg), 0);
  std::shared_ptr<CSigGUserInfoRsp> back;
  ASSERT_EQ(Codec()->ParseGUserInfoRsp(BodyView(pkg, idx), back), 0);
  ASSERT_EQ(back->GUserInfo.size(), 2u);
  EXPECT_EQ(back->GUserInfo.front()->UserId, "a");
  EXPECT_EQ(back->GUserInfo.back()->UserId, "c");
}

TEST(SigWire, DecodedElementsFollowThoseAlreadyHeld) {
  auto sent = std::make_shared<CSigGUserListRsp>();
  for (const char* id : {"n1", "n2", "n3"}) {
    auto u = std::make_shared<CGUserInfo>();
    u->UserId = id;
    sent->GUserInfo.push_back(u);
  }
  CNetPkgIdx idx;
  CZDataBufPtr pkg;
  ASSERT_EQ(Codec()->BuildGUserListRsp(idx, sent, pkg), 0);

  auto held = std::make_shared<CSigGUserListRsp>();
  for (const char* id : {"o1", "o2"}) {
    auto u = std::make_shared<CGUserInfo>();
    u->UserId = id;
    held->GUserInfo.push_back(u);
  }
  const auto firstOld = held->GUserInfo.front();
  std::shared_ptr<CSigGUserListRsp> rec = held;
  ASSERT_EQ(Codec()->ParseGUserListRsp(BodyView(pkg, idx), rec), 0);
  EXPECT_EQ(rec, held);
  std::vector<std::string> ids;
  for (const auto& u : rec->GUserInfo) ids.push_back(u->UserId);
  EXPECT_EQ(ids, (std::vector<std::string>{"o1", "o2", "n1", "n2", "n3"}));
  EXPECT_EQ(rec->GUserInfo.front(), firstOld);
  // Decoded elements are new records, not the sender's.
  EXPECT_NE(rec->GUserInfo.back(), sent->GUserInfo.back());
}

TEST(SigWire, PacketLimitIs4096Bytes) {
  // Content of n bytes: body = key + 2-byte length + n.
  struct Case {
    size_t content;
    int rc;
  };
  for (const Case& c : {Case{4073, 0}, Case{4074, -1}, Case{100000, -1}}) {
    SCOPED_TRACE(c.content);
    auto msg = std::make_shared<CSigMessage>();
    msg->Content.assign(c.content, 'x');
    CNetPkgIdx idx;
    CZDataBufPtr before = std::make_shared<CZDataBuf>(1);
    CZDataBufPtr pkg = before;
    EXPECT_EQ(Codec()->BuildMessage(idx, msg, pkg), c.rc);
    if (c.rc == 0) {
      ASSERT_EQ(pkg->Length, 4096);
      EXPECT_EQ(PacketHeaderTotalLen(pkg->Data), 4096u);
    } else {
      EXPECT_EQ(pkg, before);  // no oversized packet handed out
    }
  }
}

TEST(SigWire, AnswerEchoesTheRequestIdentityAsReadFromTheWire) {
  // Client side: a login request with a flag from its send rule.
  CNetPkgIdx reqIdx;
  reqIdx.Flag = 3;
  auto req = std::make_shared<CSigLoginReq>();
  req->UserId = "u";
  CZDataBufPtr reqPkg;
  ASSERT_EQ(Codec()->BuildLoginReq(reqIdx, req, reqPkg), 0);

  // Server side: read the identity from the header, answer with it.
  CNetPkgIdx srvIdx;
  srvIdx.ConnId = 42;
  BodyView(reqPkg, srvIdx);
  auto rsp = std::make_shared<CSigLoginRsp>();
  rsp->UserId = "u";
  CZDataBufPtr rspPkg;
  ASSERT_EQ(Codec()->BuildLoginRsp(srvIdx, rsp, rspPkg), 0);

  CNetPkgIdx seen;
  BodyView(rspPkg, seen);
  EXPECT_EQ(seen.Flag, 3);
  EXPECT_EQ(seen.Sequence, reqIdx.Sequence);
  EXPECT_EQ(seen.SendTime, reqIdx.SendTime);
  EXPECT_EQ(seen.Command, 0x8001);
  seen.ConnId = reqIdx.ConnId;
  EXPECT_TRUE(seen == reqIdx);  // the client can match it to its request
}

TEST(SigWire, MessageAckSharesFlagAndSequenceButNotTime) {
  CNetPkgIdx msgIdx;
  msgIdx.Flag = 1;
  auto msg = std::make_shared<CSigMessage>();
  msg->MsgId = "m";
  CZDataBufPtr msgPkg;
  ASSERT_EQ(Codec()->BuildMessage(msgIdx, msg, msgPkg), 0);
  const uint64_t firstTime = msgIdx.SendTime;

  // Encoding again with the same identity: same sequence, new time.
  SleepUs(2);
  CZDataBufPtr again;
  const uint32_t seq = msgIdx.Sequence;
  ASSERT_EQ(Codec()->BuildMessage(msgIdx, msg, again), 0);
  EXPECT_EQ(msgIdx.Sequence, seq);
  EXPECT_GT(msgIdx.SendTime, firstTime);

  CNetPkgIdx srvIdx;
  BodyView(msgPkg, srvIdx);
  EXPECT_EQ(srvIdx.SendTime, firstTime);
  auto ack = std::make_shared<CSigMessageAck>();
  ack->MsgId = "m";
  SleepUs(2);
  CZDataBufPtr ackPkg;
  ASSERT_EQ(Codec()->BuildMessageAck(srvIdx, ack, ackPkg), 0);
  CNetPkgIdx seen;
  BodyView(ackPkg, seen);
  EXPECT_EQ(seen.Flag, 1);
  EXPECT_EQ(seen.Sequence, seq);
  EXPECT_EQ(seen.Command, 0xA000);
  EXPECT_GT(seen.SendTime, firstTime);
}

TEST(SigWire, NoticeTimesArriveAsSent) {
  auto nty = std::make_shared<CSigLoginNty>();
  nty->TimeLogin = 1;
  CNetPkgIdx idx;
  idx.Flag = 5;
  CZDataBufPtr pkg;
  ASSERT_EQ(Codec()->BuildLoginNty(idx, nty, pkg), 0);
  EXPECT_EQ(idx.Flag, 0);
  std::shared_ptr<CSigLoginNty> back;
  ASSERT_EQ(Codec()->ParseLoginNty(BodyView(pkg, idx), back), 0);
  EXPECT_EQ(back->TimeLogin, 1u);

  auto req = std::make_shared<CSigLoginReq>();
  req->TimeLogin = 1;
  ASSERT_EQ(Codec()->BuildLoginReq(idx, req, pkg), 0);
  std::shared_ptr<CSigLoginReq> reqBack;
  const uint64_t t0 = static_cast<uint64_t>(GetTimeMs());
  ASSERT_EQ(Codec()->ParseLoginReq(BodyView(pkg, idx), reqBack), 0);
  EXPECT_GE(reqBack->TimeLogin, t0);
}

TEST(SigWire, RecordsStartEmptyAndShareListElementsOnCopy) {
  CSigMsgObtainRsp rsp;
  EXPECT_EQ(rsp.Code, 0u);
  EXPECT_TRUE(rsp.EMsg.empty());
  EXPECT_TRUE(rsp.MsgInfo.empty());
  CSigMessage msg;
  EXPECT_FALSE(msg.BMsgBinary);
  EXPECT_FALSE(msg.BSendSelf);
  EXPECT_EQ(msg.TimeCreat, 0u);
  static_assert(std::is_same_v<decltype(CSigGroupLeaveNty::GMemberCount), uint32_t>);
  static_assert(std::is_same_v<decltype(CSigGroupLeaveNty::OffReason), uint32_t>);
  static_assert(std::is_same_v<decltype(CSigMsgDeleteReq::TimeDelete), uint64_t>);
  static_assert(std::is_same_v<decltype(CGStreamInfo::TimeStart), uint64_t>);
  static_assert(std::is_same_v<decltype(CMsgInfo::TimeCreate), uint64_t>);

  rsp.MsgInfo.push_back(std::make_shared<CMsgInfo>());
  CSigMsgObtainRsp copy = rsp;
  copy.MsgInfo.front()->MsgId = "shared";
  EXPECT_EQ(rsp.MsgInfo.front()->MsgId, "shared");
}

}  // namespace
