#include "sig/CSigPkg.h"

#include "base/ZTime.h"
#include "net/CNetPkgIdx.h"
#include "net/NetSeqGen.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"
#include "sig/SigPbMap.h"

namespace {

// How an encoder completes the identity.
enum class EIdRule {
  Keep,         // keep flag; sequence and send time only when 0
  StampAlways,  // keep flag; sequence when 0; send time always now
  Notice,       // flag 0; sequence and send time only when 0
};

void CompleteIdx(CNetPkgIdx& idx, ECmdType cmd, EIdRule rule) {
  if (idx.Sequence == 0) {
    idx.Sequence = static_cast<uint32_t>(GetPkgSeqGen()->Next());
  }
  if (rule == EIdRule::StampAlways || idx.SendTime == 0) {
    idx.SendTime = static_cast<uint64_t>(GetTimeNs());
  }
  if (rule == EIdRule::Notice) {
    idx.Flag = 0;
  }
  idx.Command = static_cast<uint16_t>(cmd);
}

template <class Pb, class Rec>
int Encode(CNetPkgIdx& idx, const std::shared_ptr<Rec>& rec, CZDataBufPtr& pkg, ECmdType cmd,
           EIdRule rule) {
  if (!rec) {
    return -1;
  }
  CompleteIdx(idx, cmd, rule);

  Pb pb;
  SigToPb(*rec, pb);
  const size_t bodyLen = pb.ByteSizeLong();
  if (bodyLen > SIG_PKG_MAX_LEN - SIG_HEAD_LEN) {
    // No receiver frames a packet this long.
    return -1;
  }
  const uint32_t totalLen = static_cast<uint32_t>(bodyLen) + SIG_HEAD_LEN;

  pkg = std::make_shared<CZDataBuf>(static_cast<int>(totalLen));
  PacketHeaderAppend(*pkg, totalLen, idx);

  // Serialize in place into the free tail behind the header.
  CZDataBuf tail;
  pkg->ReferFree(&tail);
  if (bodyLen > 0 && !pb.SerializeToArray(tail.Data, tail.Capacity)) {
    return -1;
  }
  tail.Length = tail.Capacity;
  pkg->AddLen(&tail);
  return 0;
}

template <class Pb, class Rec>
int Decode(const CZDataBufPtr& body, std::shared_ptr<Rec>& rec, uint64_t Rec::*stamp) {
  if (!body || body->Data == nullptr || body->Length <= 0) {
    return -1;
  }
  Pb pb;
  if (!pb.ParseFromArray(body->Data, body->Length)) {
    return -1;
  }
  if (!rec) {
    rec = std::make_shared<Rec>();
  }
  SigFromPb(pb, *rec);
  if (stamp != nullptr) {
    (*rec).*stamp = static_cast<uint64_t>(GetTimeMs());
  }
  return 0;
}

}  // namespace

CSigPkg::CSigPkg() = default;

CSigPkg::~CSigPkg() = default;

CSigPkg* CSigPkg::GetInstance() {
  // Created once, thread-safely, on first use; destroyed at process exit.
  static CSigPkg instance;
  return &instance;
}

int CSigPkg::ParseHead(const CZDataBufPtr& pkg, const uint8_t*& header, CZDataBufPtr& body,
                       CNetPkgIdx& idx) {
  if (!pkg || pkg->Data == nullptr || pkg->Length < static_cast<int32_t>(SIG_HEAD_LEN)) {
    return -1;
  }
  PacketHeader head;
  PacketHeaderRead(pkg->Data, head);
  PacketHeaderToIdx(head, idx);
  header = pkg->Data;
  body = std::make_shared<CZDataBuf>();
  body->Refer(pkg.get(), SIG_HEAD_LEN, 0);
  return 0;
}

#define SIG_CODEC_DEF(Op, Cmd, Rule)                                                          \
  int CSigPkg::Build##Op(CNetPkgIdx& idx, const std::shared_ptr<CSig##Op>& rec, CZDataBufPtr& pkg) { \
    return Encode<signalprotocol::PBSig##Op>(idx, rec, pkg, ECmdType::Cmd, Rule);              \
  }
#define SIG_CODEC_PARSE(Op)                                                            \
  int CSigPkg::Parse##Op(const CZDataBufPtr& body, std::shared_ptr<CSig##Op>& rec) {      \
    return Decode<signalprotocol::PBSig##Op, CSig##Op>(body, rec, nullptr);             \
  }
#define SIG_CODEC_PARSE_STAMP(Op, TimeMember)                                          \
  int CSigPkg::Parse##Op(const CZDataBufPtr& body, std::shared_ptr<CSig##Op>& rec) {      \
    return Decode<signalprotocol::PBSig##Op, CSig##Op>(body, rec, &CSig##Op::TimeMember); \
  }

SIG_CODEC_DEF(LoginReq, Login_Req, EIdRule::Keep)
SIG_CODEC_PARSE_STAMP(LoginReq, TimeLogin)
SIG_CODEC_DEF(LoginRsp, Login_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(LoginRsp)
SIG_CODEC_DEF(LoginNty, Login_Nty, EIdRule::Notice)
SIG_CODEC_PARSE(LoginNty)
SIG_CODEC_DEF(LogoutReq, Logout_Req, EIdRule::Keep)
SIG_CODEC_PARSE_STAMP(LogoutReq, TimeLogout)
SIG_CODEC_DEF(LogoutRsp, Logout_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(LogoutRsp)
SIG_CODEC_DEF(LogoutNty, Logout_Nty, EIdRule::Notice)
SIG_CODEC_PARSE(LogoutNty)
SIG_CODEC_DEF(GroupJoinReq, GroupJoin_Req, EIdRule::Keep)
SIG_CODEC_PARSE_STAMP(GroupJoinReq, TimeGJoin)
SIG_CODEC_DEF(GroupJoinRsp, GroupJoin_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(GroupJoinRsp)
SIG_CODEC_DEF(GroupJoinNty, GroupJoin_Nty, EIdRule::Notice)
SIG_CODEC_PARSE(GroupJoinNty)
SIG_CODEC_DEF(GroupLeaveReq, GroupLeave_Req, EIdRule::Keep)
SIG_CODEC_PARSE_STAMP(GroupLeaveReq, TimeGLeave)
SIG_CODEC_DEF(GroupLeaveRsp, GroupLeave_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(GroupLeaveRsp)
SIG_CODEC_DEF(GroupLeaveNty, GroupLeave_Nty, EIdRule::Notice)
SIG_CODEC_PARSE(GroupLeaveNty)
SIG_CODEC_DEF(GURoleSetReq, GURoleSet_Req, EIdRule::Keep)
SIG_CODEC_PARSE(GURoleSetReq)
SIG_CODEC_DEF(GURoleSetRsp, GURoleSet_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(GURoleSetRsp)
SIG_CODEC_DEF(GUserInfoReq, GUserInfo_Req, EIdRule::Keep)
SIG_CODEC_PARSE(GUserInfoReq)
SIG_CODEC_DEF(GUserInfoRsp, GUserInfo_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(GUserInfoRsp)
SIG_CODEC_DEF(GUserListReq, GUserList_Req, EIdRule::Keep)
SIG_CODEC_PARSE(GUserListReq)
SIG_CODEC_DEF(GUserListRsp, GUserList_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(GUserListRsp)
SIG_CODEC_DEF(GUserSearchReq, GUserSearch_Req, EIdRule::Keep)
SIG_CODEC_PARSE(GUserSearchReq)
SIG_CODEC_DEF(GUserSearchRsp, GUserSearch_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(GUserSearchRsp)
SIG_CODEC_DEF(GStreamListReq, GStreamList_Req, EIdRule::Keep)
SIG_CODEC_PARSE(GStreamListReq)
SIG_CODEC_DEF(GStreamListRsp, GStreamList_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(GStreamListRsp)
SIG_CODEC_DEF(LUserInfoReq, LUserInfo_Req, EIdRule::Keep)
SIG_CODEC_PARSE(LUserInfoReq)
SIG_CODEC_DEF(LUserInfoRsp, LUserInfo_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(LUserInfoRsp)
SIG_CODEC_DEF(LUserListReq, LUserList_Req, EIdRule::Keep)
SIG_CODEC_PARSE(LUserListReq)
SIG_CODEC_DEF(LUserListRsp, LUserList_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(LUserListRsp)
SIG_CODEC_DEF(LUserSearchReq, LUserSearch_Req, EIdRule::Keep)
SIG_CODEC_PARSE(LUserSearchReq)
SIG_CODEC_DEF(LUserSearchRsp, LUserSearch_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(LUserSearchRsp)
SIG_CODEC_DEF(Message, Message, EIdRule::StampAlways)
SIG_CODEC_PARSE_STAMP(Message, TimeCreat)
SIG_CODEC_DEF(MessageAck, Message_Ack, EIdRule::StampAlways)
SIG_CODEC_PARSE(MessageAck)
SIG_CODEC_DEF(MsgDeleteReq, MsgDelete_Req, EIdRule::Keep)
SIG_CODEC_PARSE_STAMP(MsgDeleteReq, TimeDelete)
SIG_CODEC_DEF(MsgDeleteRsp, MsgDelete_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(MsgDeleteRsp)
SIG_CODEC_DEF(MsgObtainReq, MsgObtain_Req, EIdRule::Keep)
SIG_CODEC_PARSE(MsgObtainReq)
SIG_CODEC_DEF(MsgObtainRsp, MsgObtain_Rsp, EIdRule::Keep)
SIG_CODEC_PARSE(MsgObtainRsp)
