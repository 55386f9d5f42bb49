#include "sig/SigPbMap.h"

#include <memory>
#include <type_traits>

// Every mapping copies each record member into the message field of the same
// name and back, without converting a value. A field list names each member
// with its generated accessor (F: singular, L: list of element messages).

namespace {

template <class List>
using ElemOf = typename std::decay_t<List>::value_type::element_type;

}  // namespace

#define SIG_TO_PB_F(Name, low) pb.set_##low(rec.Name);
#define SIG_TO_PB_L(Name, low)           \
  for (const auto& elem : rec.Name) {     \
    if (elem) {                           \
      SigToPb(*elem, *pb.add_##low());    \
    }                                     \
  }
#define SIG_FROM_PB_F(Name, low) rec.Name = pb.low();
#define SIG_FROM_PB_L(Name, low)                                 \
  for (const auto& pbElem : pb.low()) {                           \
    auto elem = std::make_shared<ElemOf<decltype(rec.Name)>>();   \
    SigFromPb(pbElem, *elem);                                     \
    rec.Name.push_back(std::move(elem));                          \
  }

#define SIG_PB_MAP(Rec, Pb, FIELDS)                                    \
  void SigToPb(const Rec& rec, Pb& pb) { FIELDS(SIG_TO_PB_F, SIG_TO_PB_L) } \
  void SigFromPb(const Pb& pb, Rec& rec) { FIELDS(SIG_FROM_PB_F, SIG_FROM_PB_L) }

// CSigLoginReq <-> signalprotocol::PBSigLoginReq
#define FIELDS_SigLoginReq(F, L) \
  F(UserId, userid) \
  F(LoginId, loginid) \
  F(UserName, username) \
  F(UserKey, userkey) \
  F(UserUUID, useruuid) \
  F(UserToken, usertoken) \
  F(UExtInfo, uextinfo) \
  F(DeviceId, deviceid) \
  F(DeviceType, devicetype) \
  F(TimeLogin, timelogin)
SIG_PB_MAP(CSigLoginReq, signalprotocol::PBSigLoginReq, FIELDS_SigLoginReq)
#undef FIELDS_SigLoginReq

// CSigLoginRsp <-> signalprotocol::PBSigLoginRsp
#define FIELDS_SigLoginRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(UserId, userid) \
  F(LoginId, loginid)
SIG_PB_MAP(CSigLoginRsp, signalprotocol::PBSigLoginRsp, FIELDS_SigLoginRsp)
#undef FIELDS_SigLoginRsp

// CSigLoginNty <-> signalprotocol::PBSigLoginNty
#define FIELDS_SigLoginNty(F, L) \
  F(UserId, userid) \
  F(LoginId, loginid) \
  F(UserName, username) \
  F(UExtInfo, uextinfo) \
  F(DeviceId, deviceid) \
  F(DeviceType, devicetype) \
  F(TimeLogin, timelogin)
SIG_PB_MAP(CSigLoginNty, signalprotocol::PBSigLoginNty, FIELDS_SigLoginNty)
#undef FIELDS_SigLoginNty

// CSigLogoutReq <-> signalprotocol::PBSigLogoutReq
#define FIELDS_SigLogoutReq(F, L) \
  F(UserId, userid) \
  F(LoginId, loginid) \
  F(TimeLogout, timelogout)
SIG_PB_MAP(CSigLogoutReq, signalprotocol::PBSigLogoutReq, FIELDS_SigLogoutReq)
#undef FIELDS_SigLogoutReq

// CSigLogoutRsp <-> signalprotocol::PBSigLogoutRsp
#define FIELDS_SigLogoutRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(UserId, userid) \
  F(LoginId, loginid)
SIG_PB_MAP(CSigLogoutRsp, signalprotocol::PBSigLogoutRsp, FIELDS_SigLogoutRsp)
#undef FIELDS_SigLogoutRsp

// CSigLogoutNty <-> signalprotocol::PBSigLogoutNty
#define FIELDS_SigLogoutNty(F, L) \
  F(UserId, userid) \
  F(LoginId, loginid) \
  F(DeviceId, deviceid) \
  F(DeviceType, devicetype) \
  F(OffReason, offreason) \
  F(TimeLogout, timelogout)
SIG_PB_MAP(CSigLogoutNty, signalprotocol::PBSigLogoutNty, FIELDS_SigLogoutNty)
#undef FIELDS_SigLogoutNty

// CSigGroupJoinReq <-> signalprotocol::PBSigGroupJoinReq
#define FIELDS_SigGroupJoinReq(F, L) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  F(GUExtInfo, guextinfo) \
  F(RoleLevel, rolelevel) \
  F(TimeGJoin, timegjoin)
SIG_PB_MAP(CSigGroupJoinReq, signalprotocol::PBSigGroupJoinReq, FIELDS_SigGroupJoinReq)
#undef FIELDS_SigGroupJoinReq

// CSigGroupJoinRsp <-> signalprotocol::PBSigGroupJoinRsp
#define FIELDS_SigGroupJoinRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid)
SIG_PB_MAP(CSigGroupJoinRsp, signalprotocol::PBSigGroupJoinRsp, FIELDS_SigGroupJoinRsp)
#undef FIELDS_SigGroupJoinRsp

// CSigGroupJoinNty <-> signalprotocol::PBSigGroupJoinNty
#define FIELDS_SigGroupJoinNty(F, L) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  F(LoginId, loginid) \
  F(UserName, username) \
  F(UExtInfo, uextinfo) \
  F(GUExtInfo, guextinfo) \
  F(DeviceId, deviceid) \
  F(DeviceType, devicetype) \
  F(GMemberCount, gmembercount) \
  F(TimeGJoin, timegjoin)
SIG_PB_MAP(CSigGroupJoinNty, signalprotocol::PBSigGroupJoinNty, FIELDS_SigGroupJoinNty)
#undef FIELDS_SigGroupJoinNty

// CSigGroupLeaveReq <-> signalprotocol::PBSigGroupLeaveReq
#define FIELDS_SigGroupLeaveReq(F, L) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  F(TimeGLeave, timegleave)
SIG_PB_MAP(CSigGroupLeaveReq, signalprotocol::PBSigGroupLeaveReq, FIELDS_SigGroupLeaveReq)
#undef FIELDS_SigGroupLeaveReq

// CSigGroupLeaveRsp <-> signalprotocol::PBSigGroupLeaveRsp
#define FIELDS_SigGroupLeaveRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid)
SIG_PB_MAP(CSigGroupLeaveRsp, signalprotocol::PBSigGroupLeaveRsp, FIELDS_SigGroupLeaveRsp)
#undef FIELDS_SigGroupLeaveRsp

// CSigGroupLeaveNty <-> signalprotocol::PBSigGroupLeaveNty
#define FIELDS_SigGroupLeaveNty(F, L) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  F(LoginId, loginid) \
  F(UserName, username) \
  F(UExtInfo, uextinfo) \
  F(GUExtInfo, guextinfo) \
  F(DeviceId, deviceid) \
  F(DeviceType, devicetype) \
  F(OffReason, offreason) \
  F(GMemberCount, gmembercount) \
  F(TimeGLeave, timegleave)
SIG_PB_MAP(CSigGroupLeaveNty, signalprotocol::PBSigGroupLeaveNty, FIELDS_SigGroupLeaveNty)
#undef FIELDS_SigGroupLeaveNty

// CSigGURoleSetReq <-> signalprotocol::PBSigGURoleSetReq
#define FIELDS_SigGURoleSetReq(F, L) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  F(RoleLevel, rolelevel)
SIG_PB_MAP(CSigGURoleSetReq, signalprotocol::PBSigGURoleSetReq, FIELDS_SigGURoleSetReq)
#undef FIELDS_SigGURoleSetReq

// CSigGURoleSetRsp <-> signalprotocol::PBSigGURoleSetRsp
#define FIELDS_SigGURoleSetRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  F(RoleLevel, rolelevel)
SIG_PB_MAP(CSigGURoleSetRsp, signalprotocol::PBSigGURoleSetRsp, FIELDS_SigGURoleSetRsp)
#undef FIELDS_SigGURoleSetRsp

// CLUserInfo <-> signalprotocol::PBLUserInfo
#define FIELDS_LUserInfo(F, L) \
  F(UserId, userid) \
  F(LoginId, loginid) \
  F(UserName, username) \
  F(UExtInfo, uextinfo) \
  F(DeviceId, deviceid) \
  F(DeviceType, devicetype) \
  F(TimeLogin, timelogin)
SIG_PB_MAP(CLUserInfo, signalprotocol::PBLUserInfo, FIELDS_LUserInfo)
#undef FIELDS_LUserInfo

// CSigLUserInfoReq <-> signalprotocol::PBSigLUserInfoReq
#define FIELDS_SigLUserInfoReq(F, L) \
  F(OperId, operid) \
  F(UserId, userid)
SIG_PB_MAP(CSigLUserInfoReq, signalprotocol::PBSigLUserInfoReq, FIELDS_SigLUserInfoReq)
#undef FIELDS_SigLUserInfoReq

// CSigLUserInfoRsp <-> signalprotocol::PBSigLUserInfoRsp
#define FIELDS_SigLUserInfoRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(UserId, userid) \
  L(LUserInfo, luserinfo)
SIG_PB_MAP(CSigLUserInfoRsp, signalprotocol::PBSigLUserInfoRsp, FIELDS_SigLUserInfoRsp)
#undef FIELDS_SigLUserInfoRsp

// CSigLUserListReq <-> signalprotocol::PBSigLUserListReq
#define FIELDS_SigLUserListReq(F, L) \
  F(OperId, operid) \
  F(PerCount, percount) \
  F(TimeBegin, timebegin) \
  F(TimeEnd, timeend)
SIG_PB_MAP(CSigLUserListReq, signalprotocol::PBSigLUserListReq, FIELDS_SigLUserListReq)
#undef FIELDS_SigLUserListReq

// CSigLUserListRsp <-> signalprotocol::PBSigLUserListRsp
#define FIELDS_SigLUserListRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(PerCount, percount) \
  L(LUserInfo, luserinfo)
SIG_PB_MAP(CSigLUserListRsp, signalprotocol::PBSigLUserListRsp, FIELDS_SigLUserListRsp)
#undef FIELDS_SigLUserListRsp

// CSigLUserSearchReq <-> signalprotocol::PBSigLUserSearchReq
#define FIELDS_SigLUserSearchReq(F, L) \
  F(OperId, operid) \
  F(UNameKey, unamekey) \
  F(PerCount, percount) \
  F(TimeBegin, timebegin) \
  F(TimeEnd, timeend)
SIG_PB_MAP(CSigLUserSearchReq, signalprotocol::PBSigLUserSearchReq, FIELDS_SigLUserSearchReq)
#undef FIELDS_SigLUserSearchReq

// CSigLUserSearchRsp <-> signalprotocol::PBSigLUserSearchRsp
#define FIELDS_SigLUserSearchRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(UNameKey, unamekey) \
  F(PerCount, percount) \
  L(LUserInfo, luserinfo)
SIG_PB_MAP(CSigLUserSearchRsp, signalprotocol::PBSigLUserSearchRsp, FIELDS_SigLUserSearchRsp)
#undef FIELDS_SigLUserSearchRsp

// CGUserInfo <-> signalprotocol::PBGUserInfo
#define FIELDS_GUserInfo(F, L) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  F(LoginId, loginid) \
  F(UserName, username) \
  F(UExtInfo, uextinfo) \
  F(GUExtInfo, guextinfo) \
  F(DeviceId, deviceid) \
  F(DeviceType, devicetype) \
  F(TimeGJoin, timegjoin)
SIG_PB_MAP(CGUserInfo, signalprotocol::PBGUserInfo, FIELDS_GUserInfo)
#undef FIELDS_GUserInfo

// CSigGUserInfoReq <-> signalprotocol::PBSigGUserInfoReq
#define FIELDS_SigGUserInfoReq(F, L) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid)
SIG_PB_MAP(CSigGUserInfoReq, signalprotocol::PBSigGUserInfoReq, FIELDS_SigGUserInfoReq)
#undef FIELDS_SigGUserInfoReq

// CSigGUserInfoRsp <-> signalprotocol::PBSigGUserInfoRsp
#define FIELDS_SigGUserInfoRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  L(GUserInfo, guserinfo)
SIG_PB_MAP(CSigGUserInfoRsp, signalprotocol::PBSigGUserInfoRsp, FIELDS_SigGUserInfoRsp)
#undef FIELDS_SigGUserInfoRsp

// CSigGUserListReq <-> signalprotocol::PBSigGUserListReq
#define FIELDS_SigGUserListReq(F, L) \
  F(OperId, operid) \
  F(GroupId, groupid) \
  F(PerCount, percount) \
  F(TimeBegin, timebegin) \
  F(TimeEnd, timeend)
SIG_PB_MAP(CSigGUserListReq, signalprotocol::PBSigGUserListReq, FIELDS_SigGUserListReq)
#undef FIELDS_SigGUserListReq

// CSigGUserListRsp <-> signalprotocol::PBSigGUserListRsp
#define FIELDS_SigGUserListRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(GroupId, groupid) \
  F(PerCount, percount) \
  L(GUserInfo, guserinfo)
SIG_PB_MAP(CSigGUserListRsp, signalprotocol::PBSigGUserListRsp, FIELDS_SigGUserListRsp)
#undef FIELDS_SigGUserListRsp

// CSigGUserSearchReq <-> signalprotocol::PBSigGUserSearchReq
#define FIELDS_SigGUserSearchReq(F, L) \
  F(OperId, operid) \
  F(GroupId, groupid) \
  F(UNameKey, unamekey) \
  F(PerCount, percount) \
  F(TimeBegin, timebegin) \
  F(TimeEnd, timeend)
SIG_PB_MAP(CSigGUserSearchReq, signalprotocol::PBSigGUserSearchReq, FIELDS_SigGUserSearchReq)
#undef FIELDS_SigGUserSearchReq

// CSigGUserSearchRsp <-> signalprotocol::PBSigGUserSearchRsp
#define FIELDS_SigGUserSearchRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(GroupId, groupid) \
  F(UNameKey, unamekey) \
  F(PerCount, percount) \
  L(GUserInfo, guserinfo)
SIG_PB_MAP(CSigGUserSearchRsp, signalprotocol::PBSigGUserSearchRsp, FIELDS_SigGUserSearchRsp)
#undef FIELDS_SigGUserSearchRsp

// CGStreamInfo <-> signalprotocol::PBGStreamInfo
#define FIELDS_GStreamInfo(F, L) \
  F(UserId, userid) \
  F(GroupId, groupid) \
  F(StreamId, streamid) \
  F(StreamPt, streampt) \
  F(StreamType, streamtype) \
  F(StreamTag, streamtag) \
  F(StreamCodec, streamcodec) \
  F(PublishLan, publishlan) \
  F(PublishWan, publishwan) \
  F(PublishPort, publishport) \
  F(TimeStart, timestart)
SIG_PB_MAP(CGStreamInfo, signalprotocol::PBGStreamInfo, FIELDS_GStreamInfo)
#undef FIELDS_GStreamInfo

// CSigGStreamListReq <-> signalprotocol::PBSigGStreamListReq
#define FIELDS_SigGStreamListReq(F, L) \
  F(OperId, operid) \
  F(GroupId, groupid) \
  F(PerCount, percount) \
  F(TimeBegin, timebegin) \
  F(TimeEnd, timeend)
SIG_PB_MAP(CSigGStreamListReq, signalprotocol::PBSigGStreamListReq, FIELDS_SigGStreamListReq)
#undef FIELDS_SigGStreamListReq

// CSigGStreamListRsp <-> signalprotocol::PBSigGStreamListRsp
#define FIELDS_SigGStreamListRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(OperId, operid) \
  F(GroupId, groupid) \
  F(PerCount, percount) \
  L(GStreamInfo, gstreaminfo)
SIG_PB_MAP(CSigGStreamListRsp, signalprotocol::PBSigGStreamListRsp, FIELDS_SigGStreamListRsp)
#undef FIELDS_SigGStreamListRsp

// CSigMessage <-> signalprotocol::PBSigMessage
#define FIELDS_SigMessage(F, L) \
  F(SenderId, senderid) \
  F(RecverId, recverid) \
  F(SenderName, sendername) \
  F(MsgId, msgid) \
  F(Content, content) \
  F(MsgType, msgtype) \
  F(SrvType, srvtype) \
  F(SaveType, savetype) \
  F(BMsgBinary, bmsgbinary) \
  F(BSendSelf, bsendself) \
  F(TimeCreat, timecreat)
SIG_PB_MAP(CSigMessage, signalprotocol::PBSigMessage, FIELDS_SigMessage)
#undef FIELDS_SigMessage

// CSigMessageAck <-> signalprotocol::PBSigMessageAck
#define FIELDS_SigMessageAck(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(SenderId, senderid) \
  F(RecverId, recverid) \
  F(MsgId, msgid) \
  F(MsgType, msgtype) \
  F(SrvType, srvtype) \
  F(TimeCreat, timecreat)
SIG_PB_MAP(CSigMessageAck, signalprotocol::PBSigMessageAck, FIELDS_SigMessageAck)
#undef FIELDS_SigMessageAck

// CSigMsgDeleteReq <-> signalprotocol::PBSigMsgDeleteReq
#define FIELDS_SigMsgDeleteReq(F, L) \
  F(ReqId, reqid) \
  F(OperId, operid) \
  F(SenderId, senderid) \
  F(RecverId, recverid) \
  F(MsgId, msgid) \
  F(MsgType, msgtype) \
  F(SrvType, srvtype) \
  F(DeleteWay, deleteway) \
  F(DeleteType, deletetype) \
  F(TimeBegin, timebegin) \
  F(TimeEnd, timeend) \
  F(TimeDelete, timedelete)
SIG_PB_MAP(CSigMsgDeleteReq, signalprotocol::PBSigMsgDeleteReq, FIELDS_SigMsgDeleteReq)
#undef FIELDS_SigMsgDeleteReq

// CSigMsgDeleteRsp <-> signalprotocol::PBSigMsgDeleteRsp
#define FIELDS_SigMsgDeleteRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(ReqId, reqid) \
  F(OperId, operid)
SIG_PB_MAP(CSigMsgDeleteRsp, signalprotocol::PBSigMsgDeleteRsp, FIELDS_SigMsgDeleteRsp)
#undef FIELDS_SigMsgDeleteRsp

// CMsgInfo <-> signalprotocol::PBMsgInfo
#define FIELDS_MsgInfo(F, L) \
  F(SenderId, senderid) \
  F(RecverId, recverid) \
  F(SenderName, sendername) \
  F(MsgId, msgid) \
  F(Content, content) \
  F(MsgType, msgtype) \
  F(SrvType, srvtype) \
  F(MsgState, msgstate) \
  F(BMsgBinary, bmsgbinary) \
  F(TimeCreate, timecreate) \
  F(TimeRemove, timeremove)
SIG_PB_MAP(CMsgInfo, signalprotocol::PBMsgInfo, FIELDS_MsgInfo)
#undef FIELDS_MsgInfo

// CSigMsgObtainReq <-> signalprotocol::PBSigMsgObtainReq
#define FIELDS_SigMsgObtainReq(F, L) \
  F(ReqId, reqid) \
  F(OperId, operid) \
  F(SenderId, senderid) \
  F(RecverId, recverid) \
  F(MsgId, msgid) \
  F(MsgType, msgtype) \
  F(SrvType, srvtype) \
  F(ObtainType, obtaintype) \
  F(TimeBegin, timebegin) \
  F(TimeEnd, timeend) \
  F(PerCount, percount)
SIG_PB_MAP(CSigMsgObtainReq, signalprotocol::PBSigMsgObtainReq, FIELDS_SigMsgObtainReq)
#undef FIELDS_SigMsgObtainReq

// CSigMsgObtainRsp <-> signalprotocol::PBSigMsgObtainRsp
#define FIELDS_SigMsgObtainRsp(F, L) \
  F(Code, code) \
  F(EMsg, emsg) \
  F(ReqId, reqid) \
  F(OperId, operid) \
  F(PerCount, percount) \
  L(MsgInfo, msginfo)
SIG_PB_MAP(CSigMsgObtainRsp, signalprotocol::PBSigMsgObtainRsp, FIELDS_SigMsgObtainRsp)
#undef FIELDS_SigMsgObtainRsp
