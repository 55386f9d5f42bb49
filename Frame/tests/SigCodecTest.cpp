// Every encoder / decoder pair of CSigPkg, driven from one table: full
// round trips with every field set, identity rules of each kind of packet,
// time stamps of the receiving side, and refusal of bad bodies.

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/CZDataBuf.h"
#include "base/ZTime.h"
#include "net/CNetPkgIdx.h"
#include "net/NetSeqGen.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"
#include "signalling.pb.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// ---- Values derived from a field's name, so that a member mapped to the
// wrong field shows up. The suffix tells list elements apart. ----

uint64_t Fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

std::string StrFor(const std::string& name) { return name + " \xc3\xa9\xe2\x9c\x93"; }
std::string BytesFor(const std::string& name) { return std::string("\x00\xff\xc3", 3) + name; }
uint32_t U32For(const std::string& name) { return 0x80000000u | static_cast<uint32_t>(Fnv(name) & 0x7FFFFFFF); }
uint64_t U64For(const std::string& name) { return 0x8000000000000000ull | Fnv(name); }

// Fills every field of a message; repeated fields get two elements.
void FillAll(Message& m, const std::string& suffix) {
  const auto* d = m.GetDescriptor();
  const auto* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    const std::string key = f->name() + suffix;
    if (f->is_repeated()) {
      ASSERT_EQ(f->cpp_type(), FieldDescriptor::CPPTYPE_MESSAGE) << key;
      for (int e = 0; e < 2; ++e) {
        FillAll(*r->AddMessage(&m, f), suffix + "#" + std::to_string(e));
      }
      continue;
    }
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        r->SetString(&m, f, f->type() == FieldDescriptor::TYPE_BYTES ? BytesFor(key) : StrFor(key));
        break;
      case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(&m, f, U32For(key)); break;
      case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(&m, f, U64For(key)); break;
      case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(&m, f, true); break;
      default: FAIL() << "unexpected field type of " << key;
    }
  }
}

// ---- Member checks: each record member holds the value of the field of
// the same name. ----

struct Named {
  std::string suffix;
  void operator()(const std::string& v, const char* name) const {
    const std::string key = name + suffix;
    EXPECT_EQ(v, std::string(name) == "Content" ? BytesFor(key) : StrFor(key)) << key;
  }
  void operator()(uint32_t v, const char* name) const { EXPECT_EQ(v, U32For(name + suffix)) << name; }
  void operator()(uint64_t v, const char* name) const { EXPECT_EQ(v, U64For(name + suffix)) << name; }
  void operator()(bool v, const char* name) const { EXPECT_TRUE(v) << name; }
};

#define M_1(r, x) chk(r.x, #x);
#define M_2(r, x, ...) M_1(r, x) M_1(r, __VA_ARGS__)
#define M_3(r, x, ...) M_1(r, x) M_2(r, __VA_ARGS__)
#define M_4(r, x, ...) M_1(r, x) M_3(r, __VA_ARGS__)
#define M_5(r, x, ...) M_1(r, x) M_4(r, __VA_ARGS__)
#define M_6(r, x, ...) M_1(r, x) M_5(r, __VA_ARGS__)
#define M_7(r, x, ...) M_1(r, x) M_6(r, __VA_ARGS__)
#define M_8(r, x, ...) M_1(r, x) M_7(r, __VA_ARGS__)
#define M_9(r, x, ...) M_1(r, x) M_8(r, __VA_ARGS__)
#define M_10(r, x, ...) M_1(r, x) M_9(r, __VA_ARGS__)
#define M_11(r, x, ...) M_1(r, x) M_10(r, __VA_ARGS__)
#define M_12(r, x, ...) M_1(r, x) M_11(r, __VA_ARGS__)
#define M_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, NAME, ...) NAME
#define MEMBERS(r, ...) \
  M_PICK(__VA_ARGS__, M_12, M_11, M_10, M_9, M_8, M_7, M_6, M_5, M_4, M_3, M_2, M_1)(r, __VA_ARGS__)

// Time window of a decode, for the members the decoder stamps.
struct Window {
  uint64_t fromMs = 0, toMs = 0;
  void Stamped(uint64_t v, const char* name) const {
    EXPECT_GE(v, fromMs) << name << " must be the receiver's clock";
    EXPECT_LE(v, toMs) << name << " must be the receiver's clock";
  }
};

template <class List, class Fn>
void Elements(const List& list, Fn check) {
  ASSERT_EQ(list.size(), 2u);
  int i = 0;
  for (const auto& e : list) {
    ASSERT_TRUE(e);
    Named chk{"#" + std::to_string(i++)};
    check(*e, chk);
  }
}

void CheckLUser(const CLUserInfo& r, const Named& chk) {
  MEMBERS(r, UserId, LoginId, UserName, UExtInfo, DeviceId, DeviceType, TimeLogin)
}
void CheckGUser(const CGUserInfo& r, const Named& chk) {
  MEMBERS(r, UserId, GroupId, LoginId, UserName, UExtInfo, GUExtInfo, DeviceId, DeviceType, TimeGJoin)
}
void CheckGStream(const CGStreamInfo& r, const Named& chk) {
  MEMBERS(r, UserId, GroupId, StreamId, StreamPt, StreamType, StreamTag, StreamCodec, PublishLan,
          PublishWan, PublishPort, TimeStart)
}
void CheckMsgInfo(const CMsgInfo& r, const Named& chk) {
  MEMBERS(r, SenderId, RecverId, SenderName, MsgId, Content, MsgType, SrvType, MsgState, BMsgBinary,
          TimeCreate, TimeRemove)
}

const Named chk{""};

void CheckLoginReq(const CSigLoginReq& r, const Window& w) {
  MEMBERS(r, UserId, LoginId, UserName, UserKey, UserUUID, UserToken, UExtInfo, DeviceId, DeviceType)
  w.Stamped(r.TimeLogin, "TimeLogin");
}
void CheckLoginRsp(const CSigLoginRsp& r, const Window&) { MEMBERS(r, Code, EMsg, UserId, LoginId) }
void CheckLoginNty(const CSigLoginNty& r, const Window&) {
  MEMBERS(r, UserId, LoginId, UserName, UExtInfo, DeviceId, DeviceType, TimeLogin)
}
void CheckLogoutReq(const CSigLogoutReq& r, const Window& w) {
  MEMBERS(r, UserId, LoginId)
  w.Stamped(r.TimeLogout, "TimeLogout");
}
void CheckLogoutRsp(const CSigLogoutRsp& r, const Window&) { MEMBERS(r, Code, EMsg, UserId, LoginId) }
void CheckLogoutNty(const CSigLogoutNty& r, const Window&) {
  MEMBERS(r, UserId, LoginId, DeviceId, DeviceType, OffReason, TimeLogout)
}
void CheckGroupJoinReq(const CSigGroupJoinReq& r, const Window& w) {
  MEMBERS(r, OperId, UserId, GroupId, GUExtInfo, RoleLevel)
  w.Stamped(r.TimeGJoin, "TimeGJoin");
}
void CheckGroupJoinRsp(const CSigGroupJoinRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, UserId, GroupId)
}
void CheckGroupJoinNty(const CSigGroupJoinNty& r, const Window&) {
  MEMBERS(r, OperId, UserId, GroupId, LoginId, UserName, UExtInfo, GUExtInfo, DeviceId, DeviceType,
          GMemberCount, TimeGJoin)
}
void CheckGroupLeaveReq(const CSigGroupLeaveReq& r, const Window& w) {
  MEMBERS(r, OperId, UserId, GroupId)
  w.Stamped(r.TimeGLeave, "TimeGLeave");
}
void CheckGroupLeaveRsp(const CSigGroupLeaveRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, UserId, GroupId)
}
void CheckGroupLeaveNty(const CSigGroupLeaveNty& r, const Window&) {
  MEMBERS(r, OperId, UserId, GroupId, LoginId, UserName, UExtInfo, GUExtInfo, DeviceId, DeviceType,
          OffReason, GMemberCount, TimeGLeave)
}
void CheckGURoleSetReq(const CSigGURoleSetReq& r, const Window&) {
  MEMBERS(r, OperId, UserId, GroupId, RoleLevel)
}
void CheckGURoleSetRsp(const CSigGURoleSetRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, UserId, GroupId, RoleLevel)
}
void CheckGUserInfoReq(const CSigGUserInfoReq& r, const Window&) { MEMBERS(r, OperId, UserId, GroupId) }
void CheckGUserInfoRsp(const CSigGUserInfoRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, UserId, GroupId)
  Elements(r.GUserInfo, CheckGUser);
}
void CheckGUserListReq(const CSigGUserListReq& r, const Window&) {
  MEMBERS(r, OperId, GroupId, PerCount, TimeBegin, TimeEnd)
}
void CheckGUserListRsp(const CSigGUserListRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, GroupId, PerCount)
  Elements(r.GUserInfo, CheckGUser);
}
void CheckGUserSearchReq(const CSigGUserSearchReq& r, const Window&) {
  MEMBERS(r, OperId, GroupId, UNameKey, PerCount, TimeBegin, TimeEnd)
}
void CheckGUserSearchRsp(const CSigGUserSearchRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, GroupId, UNameKey, PerCount)
  Elements(r.GUserInfo, CheckGUser);
}
void CheckGStreamListReq(const CSigGStreamListReq& r, const Window&) {
  MEMBERS(r, OperId, GroupId, PerCount, TimeBegin, TimeEnd)
}
void CheckGStreamListRsp(const CSigGStreamListRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, GroupId, PerCount)
  Elements(r.GStreamInfo, CheckGStream);
}
void CheckLUserInfoReq(const CSigLUserInfoReq& r, const Window&) { MEMBERS(r, OperId, UserId) }
void CheckLUserInfoRsp(const CSigLUserInfoRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, UserId)
  Elements(r.LUserInfo, CheckLUser);
}
void CheckLUserListReq(const CSigLUserListReq& r, const Window&) {
  MEMBERS(r, OperId, PerCount, TimeBegin, TimeEnd)
}
void CheckLUserListRsp(const CSigLUserListRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, PerCount)
  Elements(r.LUserInfo, CheckLUser);
}
void CheckLUserSearchReq(const CSigLUserSearchReq& r, const Window&) {
  MEMBERS(r, OperId, UNameKey, PerCount, TimeBegin, TimeEnd)
}
void CheckLUserSearchRsp(const CSigLUserSearchRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, OperId, UNameKey, PerCount)
  Elements(r.LUserInfo, CheckLUser);
}
void CheckMessage(const CSigMessage& r, const Window& w) {
  MEMBERS(r, SenderId, RecverId, SenderName, MsgId, Content, MsgType, SrvType, SaveType, BMsgBinary,
          BSendSelf)
  w.Stamped(r.TimeCreat, "TimeCreat");
}
void CheckMessageAck(const CSigMessageAck& r, const Window&) {
  MEMBERS(r, Code, EMsg, SenderId, RecverId, MsgId, MsgType, SrvType, TimeCreat)
}
void CheckMsgDeleteReq(const CSigMsgDeleteReq& r, const Window& w) {
  MEMBERS(r, ReqId, OperId, SenderId, RecverId, MsgId, MsgType, SrvType, DeleteWay, DeleteType,
          TimeBegin, TimeEnd)
  w.Stamped(r.TimeDelete, "TimeDelete");
}
void CheckMsgDeleteRsp(const CSigMsgDeleteRsp& r, const Window&) { MEMBERS(r, Code, EMsg, ReqId, OperId) }
void CheckMsgObtainReq(const CSigMsgObtainReq& r, const Window&) {
  MEMBERS(r, ReqId, OperId, SenderId, RecverId, MsgId, MsgType, SrvType, ObtainType, TimeBegin, TimeEnd,
          PerCount)
}
void CheckMsgObtainRsp(const CSigMsgObtainRsp& r, const Window&) {
  MEMBERS(r, Code, EMsg, ReqId, OperId, PerCount)
  Elements(r.MsgInfo, CheckMsgInfo);
}

// ---- The table ----

enum class EKind { Request, Response, Notice, StampAlways };

struct OpCase {
  std::string name;
  uint16_t cmd;
  EKind kind;
  const char* stampField;  // message field the decoder replaces, or nullptr
  std::function<std::unique_ptr<Message>()> newPb;
  std::function<std::shared_ptr<void>()> newRec;
  std::function<int(CNetPkgIdx&, const std::shared_ptr<void>&, CZDataBufPtr&)> build;
  // Decodes into the record rec points to (creating it when empty).
  std::function<int(const CZDataBufPtr&, std::shared_ptr<void>&)> parse;
  std::function<void(const std::shared_ptr<void>&, const Window&)> check;
};

template <class Rec, class Pb>
OpCase MakeCase(const char* name, ECmdType cmd, EKind kind, const char* stampField,
                int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Rec>&, CZDataBufPtr&),
                int (CSigPkg::*parse)(const CZDataBufPtr&, std::shared_ptr<Rec>&),
                void (*check)(const Rec&, const Window&)) {
  OpCase c;
  c.name = name;
  c.cmd = static_cast<uint16_t>(cmd);
  c.kind = kind;
  c.stampField = stampField;
  c.newPb = [] { return std::unique_ptr<Message>(new Pb); };
  c.newRec = [] { return std::static_pointer_cast<void>(std::make_shared<Rec>()); };
  c.build = [build](CNetPkgIdx& idx, const std::shared_ptr<void>& rec, CZDataBufPtr& pkg) {
    return (CSigPkg::GetInstance()->*build)(idx, std::static_pointer_cast<Rec>(rec), pkg);
  };
  c.parse = [parse](const CZDataBufPtr& body, std::shared_ptr<void>& rec) {
    std::shared_ptr<Rec> typed = std::static_pointer_cast<Rec>(rec);
    const int rc = (CSigPkg::GetInstance()->*parse)(body, typed);
    rec = typed;
    return rc;
  };
  c.check = [check](const std::shared_ptr<void>& rec, const Window& w) {
    check(*std::static_pointer_cast<Rec>(rec), w);
  };
  return c;
}

#define OP(Op, Cmd, Kind, Stamp)                                                                 \
  MakeCase<CSig##Op, signalprotocol::PBSig##Op>(#Op, ECmdType::Cmd, EKind::Kind, Stamp,           \
                                                &CSigPkg::Build##Op, &CSigPkg::Parse##Op, &Check##Op)

const std::vector<OpCase>& Ops() {
  static const std::vector<OpCase> ops = {
      OP(LoginReq, Login_Req, Request, "TimeLogin"),
      OP(LoginRsp, Login_Rsp, Response, nullptr),
      OP(LoginNty, Login_Nty, Notice, nullptr),
      OP(LogoutReq, Logout_Req, Request, "TimeLogout"),
      OP(LogoutRsp, Logout_Rsp, Response, nullptr),
      OP(LogoutNty, Logout_Nty, Notice, nullptr),
      OP(GroupJoinReq, GroupJoin_Req, Request, "TimeGJoin"),
      OP(GroupJoinRsp, GroupJoin_Rsp, Response, nullptr),
      OP(GroupJoinNty, GroupJoin_Nty, Notice, nullptr),
      OP(GroupLeaveReq, GroupLeave_Req, Request, "TimeGLeave"),
      OP(GroupLeaveRsp, GroupLeave_Rsp, Response, nullptr),
      OP(GroupLeaveNty, GroupLeave_Nty, Notice, nullptr),
      OP(GURoleSetReq, GURoleSet_Req, Request, nullptr),
      OP(GURoleSetRsp, GURoleSet_Rsp, Response, nullptr),
      OP(GUserInfoReq, GUserInfo_Req, Request, nullptr),
      OP(GUserInfoRsp, GUserInfo_Rsp, Response, nullptr),
      OP(GUserListReq, GUserList_Req, Request, nullptr),
      OP(GUserListRsp, GUserList_Rsp, Response, nullptr),
      OP(GUserSearchReq, GUserSearch_Req, Request, nullptr),
      OP(GUserSearchRsp, GUserSearch_Rsp, Response, nullptr),
      OP(GStreamListReq, GStreamList_Req, Request, nullptr),
      OP(GStreamListRsp, GStreamList_Rsp, Response, nullptr),
      OP(LUserInfoReq, LUserInfo_Req, Request, nullptr),
      OP(LUserInfoRsp, LUserInfo_Rsp, Response, nullptr),
      OP(LUserListReq, LUserList_Req, Request, nullptr),
      OP(LUserListRsp, LUserList_Rsp, Response, nullptr),
      OP(LUserSearchReq, LUserSearch_Req, Request, nullptr),
      OP(LUserSearchRsp, LUserSearch_Rsp, Response, nullptr),
      OP(Message, Message, StampAlways, "TimeCreat"),
      OP(MessageAck, Message_Ack, StampAlways, nullptr),
      OP(MsgDeleteReq, MsgDelete_Req, Request, "TimeDelete"),
      OP(MsgDeleteRsp, MsgDelete_Rsp, Response, nullptr),
      OP(MsgObtainReq, MsgObtain_Req, Request, nullptr),
      OP(MsgObtainRsp, MsgObtain_Rsp, Response, nullptr),
  };
  return ops;
}

CZDataBufPtr BufOf(const std::string& bytes) {
  auto b = std::make_shared<CZDataBuf>(static_cast<int>(bytes.size()));
  b->Append(bytes.data(), static_cast<unsigned>(bytes.size()));
  return b;
}

// Reads a built packet: header and body, checking the framing fields.
void ReadPacket(const CZDataBufPtr& pkg, PacketHeader& head, CNetPkgIdx& idx, CZDataBufPtr& body) {
  ASSERT_TRUE(pkg);
  ASSERT_GE(pkg->Length, 20);
  PacketHeaderRead(pkg->Data, head);
  EXPECT_EQ(head.TotalLen, static_cast<uint32_t>(pkg->Length));
  EXPECT_EQ(pkg->Length, pkg->Capacity);  // sized exactly, one allocation
  EXPECT_EQ(head.Version, 1);
  const uint8_t* raw = nullptr;
  ASSERT_EQ(CSigPkg::GetInstance()->ParseHead(pkg, raw, body, idx), 0);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->Length + 20, pkg->Length);
}

TEST(SigCodec, TableNamesEveryMessageThatTravels) {
  // 38 messages less the four list elements; each command once.
  EXPECT_EQ(Ops().size(), 34u);
  std::set<uint16_t> cmds;
  for (const OpCase& c : Ops()) {
    EXPECT_TRUE(cmds.insert(c.cmd).second) << c.name;
    EXPECT_EQ(c.newPb()->GetDescriptor()->name(), "PBSig" + c.name);
  }
}

TEST(SigCodec, EveryPairRoundTripsWithEveryFieldSet) {
  for (const OpCase& c : Ops()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> sent = c.newPb();
    FillAll(*sent, "");
    const std::string wire = sent->SerializeAsString();

    // Decode into an empty pointer: the decoder creates the record.
    std::shared_ptr<void> rec;
    Window w;
    w.fromMs = static_cast<uint64_t>(GetTimeMs());
    ASSERT_EQ(c.parse(BufOf(wire), rec), 0);
    w.toMs = static_cast<uint64_t>(GetTimeMs());
    ASSERT_TRUE(rec);
    c.check(rec, w);

    // Encode the record again and compare with what was sent.
    CNetPkgIdx idx;
    CZDataBufPtr pkg;
    ASSERT_EQ(c.build(idx, rec, pkg), 0);
    PacketHeader head;
    CNetPkgIdx readIdx;
    CZDataBufPtr body;
    ReadPacket(pkg, head, readIdx, body);
    EXPECT_EQ(head.Command, c.cmd);
    std::unique_ptr<Message> back = c.newPb();
    ASSERT_TRUE(back->ParseFromArray(body->Data, body->Length));
    // Fields go out in ascending number, like protobuf's own encoding.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body->Data), body->Length),
              back->SerializeAsString());
    if (c.stampField != nullptr) {
      // The decoder put the receiver's clock into this field.
      const FieldDescriptor* f = back->GetDescriptor()->FindFieldByName(c.stampField);
      ASSERT_NE(f, nullptr);
      const uint64_t got = back->GetReflection()->GetUInt64(*back, f);
      EXPECT_GE(got, w.fromMs);
      EXPECT_LE(got, w.toMs);
      back->GetReflection()->SetUInt64(back.get(), f, sent->GetReflection()->GetUInt64(*sent, f));
    }
    std::string diff;
    google::protobuf::util::MessageDifferencer differ;
    differ.ReportDifferencesToString(&diff);
    EXPECT_TRUE(differ.Compare(*sent, *back)) << diff;
  }
}

TEST(SigCodec, IdentityRulesOfEachKind) {
  for (const OpCase& c : Ops()) {
    SCOPED_TRACE(c.name);
    // A fresh identity: sequence and send time are drawn and written back.
    {
      CNetPkgIdx idx;
      idx.Flag = 6;
      idx.ConnId = 77;
      CZDataBufPtr pkg;
      const uint64_t seqBefore = GetPkgSeqGen()->Next();
      const uint64_t t0 = static_cast<uint64_t>(GetTimeNs());
      ASSERT_EQ(c.build(idx, c.newRec(), pkg), 0);
      const uint64_t t1 = static_cast<uint64_t>(GetTimeNs());
      const uint64_t seqAfter = GetPkgSeqGen()->Next();
      EXPECT_GT(idx.Sequence, seqBefore);
      EXPECT_LT(idx.Sequence, seqAfter);
      EXPECT_GE(idx.SendTime, t0);
      EXPECT_LE(idx.SendTime, t1);
      EXPECT_EQ(idx.Flag, c.kind == EKind::Notice ? 0 : 6);
      EXPECT_EQ(idx.Command, c.cmd);
      EXPECT_EQ(idx.ConnId, 77u);

      PacketHeader head;
      CNetPkgIdx wire;
      CZDataBufPtr body;
      ReadPacket(pkg, head, wire, body);
      EXPECT_EQ(wire.Flag, idx.Flag);
      EXPECT_EQ(wire.Sequence, idx.Sequence);
      EXPECT_EQ(wire.SendTime, idx.SendTime);
      EXPECT_EQ(wire.Command, c.cmd);
      // A record of defaults has an empty body.
      EXPECT_EQ(pkg->Length, 20);
    }
    // An identity that already carries sequence and time (a response built
    // from its request's identity): both are echoed, except that Message
    // and Message_Ack always take the current time.
    {
      CNetPkgIdx idx;
      idx.Flag = 9;
      idx.Sequence = 1234;
      idx.SendTime = 1000;
      idx.Command = 0x7777;
      CZDataBufPtr pkg;
      const uint64_t t0 = static_cast<uint64_t>(GetTimeNs());
      ASSERT_EQ(c.build(idx, c.newRec(), pkg), 0);
      const uint64_t t1 = static_cast<uint64_t>(GetTimeNs());
      PacketHeader head;
      CNetPkgIdx wire;
      CZDataBufPtr body;
      ReadPacket(pkg, head, wire, body);
      EXPECT_EQ(head.Sequence, 1234u);
      EXPECT_EQ(idx.Sequence, 1234u);
      EXPECT_EQ(head.Flag, c.kind == EKind::Notice ? 0 : 9);
      EXPECT_EQ(idx.Flag, head.Flag);
      EXPECT_EQ(head.Command, c.cmd);
      if (c.kind == EKind::StampAlways) {
        EXPECT_GE(head.SendTime, t0);
        EXPECT_LE(head.SendTime, t1);
      } else {
        EXPECT_EQ(head.SendTime, 1000u);
      }
      EXPECT_EQ(idx.SendTime, head.SendTime);
    }
  }
}

TEST(SigCodec, EmptyRecordPointerFailsAndTouchesNothing) {
  for (const OpCase& c : Ops()) {
    SCOPED_TRACE(c.name);
    CNetPkgIdx idx;
    idx.Flag = 4;
    CZDataBufPtr before = std::make_shared<CZDataBuf>(3);
    CZDataBufPtr pkg = before;
    EXPECT_EQ(c.build(idx, nullptr, pkg), -1);
    EXPECT_EQ(pkg, before);
    EXPECT_EQ(idx.Sequence, 0u);
    EXPECT_EQ(idx.SendTime, 0u);
    EXPECT_EQ(idx.Command, 0);
    EXPECT_EQ(idx.Flag, 4);
  }
}

TEST(SigCodec, EmptyOrMissingBodyIsRefused) {
  for (const OpCase& c : Ops()) {
    SCOPED_TRACE(c.name);
    // The empty body of a header-only packet, as ParseHead leaves it.
    CNetPkgIdx idx;
    CZDataBufPtr pkg;
    ASSERT_EQ(c.build(idx, c.newRec(), pkg), 0);
    const uint8_t* raw = nullptr;
    CZDataBufPtr body;
    ASSERT_EQ(CSigPkg::GetInstance()->ParseHead(pkg, raw, body, idx), 0);
    std::shared_ptr<void> rec;
    EXPECT_EQ(c.parse(body, rec), -1);
    EXPECT_FALSE(rec);
    EXPECT_EQ(c.parse(nullptr, rec), -1);
    EXPECT_EQ(c.parse(std::make_shared<CZDataBuf>(), rec), -1);
    // Capacity but no bytes in use.
    EXPECT_EQ(c.parse(std::make_shared<CZDataBuf>(16), rec), -1);
    EXPECT_FALSE(rec);
  }
}

TEST(SigCodec, GarbageBodyIsRefusedWithoutHarm) {
  const std::vector<std::string> garbage = {
      std::string("\xFF", 1),                // cut-off varint key
      std::string("\x00", 1),                // key 0
      std::string("\x0A\x05\x41", 3),        // length past the end
      std::string("\x0C", 1),                // start-group key
      std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12),  // varint > 10 bytes
  };
  for (const OpCase& c : Ops()) {
    SCOPED_TRACE(c.name);
    for (const std::string& g : garbage) {
      std::shared_ptr<void> rec;
      EXPECT_EQ(c.parse(BufOf(g), rec), -1);
      EXPECT_FALSE(rec);
      // A record already held stays the same record.
      std::shared_ptr<void> held = c.newRec();
      std::shared_ptr<void> keep = held;
      EXPECT_EQ(c.parse(BufOf(g), held), -1);
      EXPECT_EQ(held, keep);
    }
  }
}

TEST(SigCodec, RandomBodiesNeverBreakTheDecoders) {
  std::mt19937 rng(20240601);
  for (const OpCase& c : Ops()) {
    for (int i = 0; i < 300; ++i) {
      std::string bytes(rng() % 64 + 1, '\0');
      for (char& ch : bytes) ch = static_cast<char>(rng());
      std::shared_ptr<void> rec;
      const int rc = c.parse(BufOf(bytes), rec);
      ASSERT_TRUE(rc == 0 || rc == -1);
      EXPECT_EQ(rc == 0, static_cast<bool>(rec)) << c.name;
    }
  }
}

TEST(SigCodec, DecodingIntoAHeldRecordFillsThatRecord) {
  for (const OpCase& c : Ops()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> sent = c.newPb();
    FillAll(*sent, "");
    std::shared_ptr<void> rec = c.newRec();
    const std::shared_ptr<void> same = rec;
    Window w{static_cast<uint64_t>(GetTimeMs()), 0};
    ASSERT_EQ(c.parse(BufOf(sent->SerializeAsString()), rec), 0);
    w.toMs = static_cast<uint64_t>(GetTimeMs());
    EXPECT_EQ(rec, same);
    c.check(rec, w);
  }
}

}  // namespace
