#pragma once

// Member-by-member mapping between the signalling records and their
// generated protobuf messages. Internal to the codec (and its fuzz target).

#include "signalling.pb.h"
#include "sig/CSigRecords.h"

void SigToPb(const CSigLoginReq& rec, signalprotocol::PBSigLoginReq& pb);
void SigFromPb(const signalprotocol::PBSigLoginReq& pb, CSigLoginReq& rec);
void SigToPb(const CSigLoginRsp& rec, signalprotocol::PBSigLoginRsp& pb);
void SigFromPb(const signalprotocol::PBSigLoginRsp& pb, CSigLoginRsp& rec);
void SigToPb(const CSigLoginNty& rec, signalprotocol::PBSigLoginNty& pb);
void SigFromPb(const signalprotocol::PBSigLoginNty& pb, CSigLoginNty& rec);
void SigToPb(const CSigLogoutReq& rec, signalprotocol::PBSigLogoutReq& pb);
void SigFromPb(const signalprotocol::PBSigLogoutReq& pb, CSigLogoutReq& rec);
void SigToPb(const CSigLogoutRsp& rec, signalprotocol::PBSigLogoutRsp& pb);
void SigFromPb(const signalprotocol::PBSigLogoutRsp& pb, CSigLogoutRsp& rec);
void SigToPb(const CSigLogoutNty& rec, signalprotocol::PBSigLogoutNty& pb);
void SigFromPb(const signalprotocol::PBSigLogoutNty& pb, CSigLogoutNty& rec);
void SigToPb(const CSigGroupJoinReq& rec, signalprotocol::PBSigGroupJoinReq& pb);
void SigFromPb(const signalprotocol::PBSigGroupJoinReq& pb, CSigGroupJoinReq& rec);
void SigToPb(const CSigGroupJoinRsp& rec, signalprotocol::PBSigGroupJoinRsp& pb);
void SigFromPb(const signalprotocol::PBSigGroupJoinRsp& pb, CSigGroupJoinRsp& rec);
void SigToPb(const CSigGroupJoinNty& rec, signalprotocol::PBSigGroupJoinNty& pb);
void SigFromPb(const signalprotocol::PBSigGroupJoinNty& pb, CSigGroupJoinNty& rec);
void SigToPb(const CSigGroupLeaveReq& rec, signalprotocol::PBSigGroupLeaveReq& pb);
void SigFromPb(const signalprotocol::PBSigGroupLeaveReq& pb, CSigGroupLeaveReq& rec);
void SigToPb(const CSigGroupLeaveRsp& rec, signalprotocol::PBSigGroupLeaveRsp& pb);
void SigFromPb(const signalprotocol::PBSigGroupLeaveRsp& pb, CSigGroupLeaveRsp& rec);
void SigToPb(const CSigGroupLeaveNty& rec, signalprotocol::PBSigGroupLeaveNty& pb);
void SigFromPb(const signalprotocol::PBSigGroupLeaveNty& pb, CSigGroupLeaveNty& rec);
void SigToPb(const CSigGURoleSetReq& rec, signalprotocol::PBSigGURoleSetReq& pb);
void SigFromPb(const signalprotocol::PBSigGURoleSetReq& pb, CSigGURoleSetReq& rec);
void SigToPb(const CSigGURoleSetRsp& rec, signalprotocol::PBSigGURoleSetRsp& pb);
void SigFromPb(const signalprotocol::PBSigGURoleSetRsp& pb, CSigGURoleSetRsp& rec);
void SigToPb(const CLUserInfo& rec, signalprotocol::PBLUserInfo& pb);
void SigFromPb(const signalprotocol::PBLUserInfo& pb, CLUserInfo& rec);
void SigToPb(const CSigLUserInfoReq& rec, signalprotocol::PBSigLUserInfoReq& pb);
void SigFromPb(const signalprotocol::PBSigLUserInfoReq& pb, CSigLUserInfoReq& rec);
void SigToPb(const CSigLUserInfoRsp& rec, signalprotocol::PBSigLUserInfoRsp& pb);
void SigFromPb(const signalprotocol::PBSigLUserInfoRsp& pb, CSigLUserInfoRsp& rec);
void SigToPb(const CSigLUserListReq& rec, signalprotocol::PBSigLUserListReq& pb);
void SigFromPb(const signalprotocol::PBSigLUserListReq& pb, CSigLUserListReq& rec);
void SigToPb(const CSigLUserListRsp& rec, signalprotocol::PBSigLUserListRsp& pb);
void SigFromPb(const signalprotocol::PBSigLUserListRsp& pb, CSigLUserListRsp& rec);
void SigToPb(const CSigLUserSearchReq& rec, signalprotocol::PBSigLUserSearchReq& pb);
void SigFromPb(const signalprotocol::PBSigLUserSearchReq& pb, CSigLUserSearchReq& rec);
void SigToPb(const CSigLUserSearchRsp& rec, signalprotocol::PBSigLUserSearchRsp& pb);
void SigFromPb(const signalprotocol::PBSigLUserSearchRsp& pb, CSigLUserSearchRsp& rec);
void SigToPb(const CGUserInfo& rec, signalprotocol::PBGUserInfo& pb);
void SigFromPb(const signalprotocol::PBGUserInfo& pb, CGUserInfo& rec);
void SigToPb(const CSigGUserInfoReq& rec, signalprotocol::PBSigGUserInfoReq& pb);
void SigFromPb(const signalprotocol::PBSigGUserInfoReq& pb, CSigGUserInfoReq& rec);
void SigToPb(const CSigGUserInfoRsp& rec, signalprotocol::PBSigGUserInfoRsp& pb);
void SigFromPb(const signalprotocol::PBSigGUserInfoRsp& pb, CSigGUserInfoRsp& rec);
void SigToPb(const CSigGUserListReq& rec, signalprotocol::PBSigGUserListReq& pb);
void SigFromPb(const signalprotocol::PBSigGUserListReq& pb, CSigGUserListReq& rec);
void SigToPb(const CSigGUserListRsp& rec, signalprotocol::PBSigGUserListRsp& pb);
void SigFromPb(const signalprotocol::PBSigGUserListRsp& pb, CSigGUserListRsp& rec);
void SigToPb(const CSigGUserSearchReq& rec, signalprotocol::PBSigGUserSearchReq& pb);
void SigFromPb(const signalprotocol::PBSigGUserSearchReq& pb, CSigGUserSearchReq& rec);
void SigToPb(const CSigGUserSearchRsp& rec, signalprotocol::PBSigGUserSearchRsp& pb);
void SigFromPb(const signalprotocol::PBSigGUserSearchRsp& pb, CSigGUserSearchRsp& rec);
void SigToPb(const CGStreamInfo& rec, signalprotocol::PBGStreamInfo& pb);
void SigFromPb(const signalprotocol::PBGStreamInfo& pb, CGStreamInfo& rec);
void SigToPb(const CSigGStreamListReq& rec, signalprotocol::PBSigGStreamListReq& pb);
void SigFromPb(const signalprotocol::PBSigGStreamListReq& pb, CSigGStreamListReq& rec);
void SigToPb(const CSigGStreamListRsp& rec, signalprotocol::PBSigGStreamListRsp& pb);
void SigFromPb(const signalprotocol::PBSigGStreamListRsp& pb, CSigGStreamListRsp& rec);
void SigToPb(const CSigMessage& rec, signalprotocol::PBSigMessage& pb);
void SigFromPb(const signalprotocol::PBSigMessage& pb, CSigMessage& rec);
void SigToPb(const CSigMessageAck& rec, signalprotocol::PBSigMessageAck& pb);
void SigFromPb(const signalprotocol::PBSigMessageAck& pb, CSigMessageAck& rec);
void SigToPb(const CSigMsgDeleteReq& rec, signalprotocol::PBSigMsgDeleteReq& pb);
void SigFromPb(const signalprotocol::PBSigMsgDeleteReq& pb, CSigMsgDeleteReq& rec);
void SigToPb(const CSigMsgDeleteRsp& rec, signalprotocol::PBSigMsgDeleteRsp& pb);
void SigFromPb(const signalprotocol::PBSigMsgDeleteRsp& pb, CSigMsgDeleteRsp& rec);
void SigToPb(const CMsgInfo& rec, signalprotocol::PBMsgInfo& pb);
void SigFromPb(const signalprotocol::PBMsgInfo& pb, CMsgInfo& rec);
void SigToPb(const CSigMsgObtainReq& rec, signalprotocol::PBSigMsgObtainReq& pb);
void SigFromPb(const signalprotocol::PBSigMsgObtainReq& pb, CSigMsgObtainReq& rec);
void SigToPb(const CSigMsgObtainRsp& rec, signalprotocol::PBSigMsgObtainRsp& pb);
void SigFromPb(const signalprotocol::PBSigMsgObtainRsp& pb, CSigMsgObtainRsp& rec);
