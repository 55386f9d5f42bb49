#pragma once

// In-memory twins of the signalling messages: one plain record per message,
// one member per field in field order, named like the field. Times are
// milliseconds since 1970 (UTC). Lists hold shared pointers, so one element
// may stand in several lists. CSigPkg is the only code that maps them to and
// from the wire.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

// ---- List elements ----

struct CLUserInfo {
  std::string UserId;
  std::string LoginId;
  std::string UserName;
  std::string UExtInfo;
  std::string DeviceId;
  uint32_t DeviceType = 0;
  uint64_t TimeLogin = 0;
};

struct CGUserInfo {
  std::string UserId;
  std::string GroupId;
  std::string LoginId;
  std::string UserName;
  std::string UExtInfo;
  std::string GUExtInfo;
  std::string DeviceId;
  uint32_t DeviceType = 0;
  uint64_t TimeGJoin = 0;
};

struct CGStreamInfo {
  std::string UserId;
  std::string GroupId;
  uint32_t StreamId = 0;
  uint32_t StreamPt = 0;
  uint32_t StreamType = 0;
  std::string StreamTag;
  std::string StreamCodec;
  std::string PublishLan;
  std::string PublishWan;
  uint32_t PublishPort = 0;
  uint64_t TimeStart = 0;
};

struct CMsgInfo {
  std::string SenderId;
  std::string RecverId;
  std::string SenderName;
  std::string MsgId;
  std::string Content;  // raw bytes
  uint32_t MsgType = 0;
  uint32_t SrvType = 0;
  uint32_t MsgState = 0;
  bool BMsgBinary = false;
  uint64_t TimeCreate = 0;
  uint64_t TimeRemove = 0;
};

// ---- Login and logout ----

struct CSigLoginReq {
  std::string UserId;
  std::string LoginId;
  std::string UserName;
  std::string UserKey;
  std::string UserUUID;
  std::string UserToken;
  std::string UExtInfo;
  std::string DeviceId;
  uint32_t DeviceType = 0;
  uint64_t TimeLogin = 0;
};

struct CSigLoginRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string UserId;
  std::string LoginId;
};

struct CSigLoginNty {
  std::string UserId;
  std::string LoginId;
  std::string UserName;
  std::string UExtInfo;
  std::string DeviceId;
  uint32_t DeviceType = 0;
  uint64_t TimeLogin = 0;
};

struct CSigLogoutReq {
  std::string UserId;
  std::string LoginId;
  uint64_t TimeLogout = 0;
};

struct CSigLogoutRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string UserId;
  std::string LoginId;
};

struct CSigLogoutNty {
  std::string UserId;
  std::string LoginId;
  std::string DeviceId;
  uint32_t DeviceType = 0;
  uint32_t OffReason = 0;
  uint64_t TimeLogout = 0;
};

// ---- Group membership ----

struct CSigGroupJoinReq {
  std::string OperId;
  std::string UserId;
  std::string GroupId;
  std::string GUExtInfo;
  uint32_t RoleLevel = 0;
  uint64_t TimeGJoin = 0;
};

struct CSigGroupJoinRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string UserId;
  std::string GroupId;
};

struct CSigGroupJoinNty {
  std::string OperId;
  std::string UserId;
  std::string GroupId;
  std::string LoginId;
  std::string UserName;
  std::string UExtInfo;
  std::string GUExtInfo;
  std::string DeviceId;
  uint32_t DeviceType = 0;
  uint32_t GMemberCount = 0;
  uint64_t TimeGJoin = 0;
};

struct CSigGroupLeaveReq {
  std::string OperId;
  std::string UserId;
  std::string GroupId;
  uint64_t TimeGLeave = 0;
};

struct CSigGroupLeaveRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string UserId;
  std::string GroupId;
};

struct CSigGroupLeaveNty {
  std::string OperId;
  std::string UserId;
  std::string GroupId;
  std::string LoginId;
  std::string UserName;
  std::string UExtInfo;
  std::string GUExtInfo;
  std::string DeviceId;
  uint32_t DeviceType = 0;
  uint32_t OffReason = 0;
  uint32_t GMemberCount = 0;
  uint64_t TimeGLeave = 0;
};

struct CSigGURoleSetReq {
  std::string OperId;
  std::string UserId;
  std::string GroupId;
  uint32_t RoleLevel = 0;
};

struct CSigGURoleSetRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string UserId;
  std::string GroupId;
  uint32_t RoleLevel = 0;
};

// ---- Group queries ----

struct CSigGUserInfoReq {
  std::string OperId;
  std::string UserId;
  std::string GroupId;
};

struct CSigGUserInfoRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string UserId;
  std::string GroupId;
  std::list<std::shared_ptr<CGUserInfo>> GUserInfo;
};

struct CSigGUserListReq {
  std::string OperId;
  std::string GroupId;
  uint32_t PerCount = 0;
  uint64_t TimeBegin = 0;
  uint64_t TimeEnd = 0;
};

struct CSigGUserListRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string GroupId;
  uint32_t PerCount = 0;
  std::list<std::shared_ptr<CGUserInfo>> GUserInfo;
};

struct CSigGUserSearchReq {
  std::string OperId;
  std::string GroupId;
  std::string UNameKey;
  uint32_t PerCount = 0;
  uint64_t TimeBegin = 0;
  uint64_t TimeEnd = 0;
};

struct CSigGUserSearchRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string GroupId;
  std::string UNameKey;
  uint32_t PerCount = 0;
  std::list<std::shared_ptr<CGUserInfo>> GUserInfo;
};

struct CSigGStreamListReq {
  std::string OperId;
  std::string GroupId;
  uint32_t PerCount = 0;
  uint64_t TimeBegin = 0;
  uint64_t TimeEnd = 0;
};

struct CSigGStreamListRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string GroupId;
  uint32_t PerCount = 0;
  std::list<std::shared_ptr<CGStreamInfo>> GStreamInfo;
};

// ---- Queries about logged-in users ----

struct CSigLUserInfoReq {
  std::string OperId;
  std::string UserId;
};

struct CSigLUserInfoRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string UserId;
  std::list<std::shared_ptr<CLUserInfo>> LUserInfo;
};

struct CSigLUserListReq {
  std::string OperId;
  uint32_t PerCount = 0;
  uint64_t TimeBegin = 0;
  uint64_t TimeEnd = 0;
};

struct CSigLUserListRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  uint32_t PerCount = 0;
  std::list<std::shared_ptr<CLUserInfo>> LUserInfo;
};

struct CSigLUserSearchReq {
  std::string OperId;
  std::string UNameKey;
  uint32_t PerCount = 0;
  uint64_t TimeBegin = 0;
  uint64_t TimeEnd = 0;
};

struct CSigLUserSearchRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string OperId;
  std::string UNameKey;
  uint32_t PerCount = 0;
  std::list<std::shared_ptr<CLUserInfo>> LUserInfo;
};

// ---- Messages and the message store ----

struct CSigMessage {
  std::string SenderId;
  std::string RecverId;
  std::string SenderName;
  std::string MsgId;
  std::string Content;  // raw bytes
  uint32_t MsgType = 0;
  uint32_t SrvType = 0;
  uint32_t SaveType = 0;
  bool BMsgBinary = false;
  bool BSendSelf = false;
  uint64_t TimeCreat = 0;
};

struct CSigMessageAck {
  uint32_t Code = 0;
  std::string EMsg;
  std::string SenderId;
  std::string RecverId;
  std::string MsgId;
  uint32_t MsgType = 0;
  uint32_t SrvType = 0;
  uint64_t TimeCreat = 0;
};

struct CSigMsgDeleteReq {
  std::string ReqId;
  std::string OperId;
  std::string SenderId;
  std::string RecverId;
  std::string MsgId;
  uint32_t MsgType = 0;
  uint32_t SrvType = 0;
  uint32_t DeleteWay = 0;
  uint32_t DeleteType = 0;
  uint64_t TimeBegin = 0;
  uint64_t TimeEnd = 0;
  uint64_t TimeDelete = 0;
};

struct CSigMsgDeleteRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string ReqId;
  std::string OperId;
};

struct CSigMsgObtainReq {
  std::string ReqId;
  std::string OperId;
  std::string SenderId;
  std::string RecverId;
  std::string MsgId;
  uint32_t MsgType = 0;
  uint32_t SrvType = 0;
  uint32_t ObtainType = 0;
  uint64_t TimeBegin = 0;
  uint64_t TimeEnd = 0;
  uint32_t PerCount = 0;
};

struct CSigMsgObtainRsp {
  uint32_t Code = 0;
  std::string EMsg;
  std::string ReqId;
  std::string OperId;
  uint32_t PerCount = 0;
  std::list<std::shared_ptr<CMsgInfo>> MsgInfo;
};
