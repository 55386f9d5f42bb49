#pragma once

#include <cstdint>
#include <memory>

#include "base/CZDataBuf.h"
#include "sig/CSigRecords.h"

class CNetPkgIdx;

// The codec of the signalling protocol: turns a record into a complete
// packet (20-byte header + protobuf body, one buffer, one allocation) and a
// packet body back into a record. Stateless; one instance per process.
//
// Encoders (Build...) take the packet identity, read and update it:
//   - Sequence 0 is replaced by the next packet sequence number;
//   - SendTime 0 is replaced by the wall clock in ns (Message and
//     Message_Ack always take the current time);
//   - notices (Login_Nty, Logout_Nty, GroupJoin_Nty, GroupLeave_Nty) set
//     Flag to 0, every other encoder keeps the caller's flag;
//   - Command is set to the message's command.
// so an answer built with the identity read from its request echoes the
// request's flag, sequence and send time. They return 0, or -1 for an empty
// record pointer (identity and packet untouched), for a packet that would
// be longer than SIG_PKG_MAX_LEN (packet untouched; no peer would accept
// it) and for a failed serialization.
//
// Decoders (Parse...) take the body (as ParseHead leaves it) and fill the
// record, creating it when the pointer is empty; list elements are appended
// behind those the record already holds. They return -1 for an empty or
// undecodable body, leaving the record pointer as it was. LoginReq,
// LogoutReq, GroupJoinReq, GroupLeaveReq, Message and MsgDeleteReq replace
// their time (TimeLogin, TimeLogout, TimeGJoin, TimeGLeave, TimeCreat,
// TimeDelete) by the receiving side's wall clock in ms.
class CSigPkg {
public:
  virtual ~CSigPkg();

  static CSigPkg* GetInstance();

  // Reads the header of one whole packet: header points at the packet's
  // first byte, body becomes a view of the bytes behind the header (empty
  // for a header-only packet) that must not outlive the packet, and idx
  // receives flag, sequence, send time and command (ConnId stays). Nothing
  // of the header is checked. Returns 0, or -1 when the packet is missing
  // or shorter than a header (nothing is read then).
  int ParseHead(const CZDataBufPtr& pkg, const uint8_t*& header, CZDataBufPtr& body, CNetPkgIdx& idx);

  int BuildLoginReq(CNetPkgIdx& idx, const std::shared_ptr<CSigLoginReq>& rec, CZDataBufPtr& pkg);
  int ParseLoginReq(const CZDataBufPtr& body, std::shared_ptr<CSigLoginReq>& rec);

  int BuildLoginRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigLoginRsp>& rec, CZDataBufPtr& pkg);
  int ParseLoginRsp(const CZDataBufPtr& body, std::shared_ptr<CSigLoginRsp>& rec);

  int BuildLoginNty(CNetPkgIdx& idx, const std::shared_ptr<CSigLoginNty>& rec, CZDataBufPtr& pkg);
  int ParseLoginNty(const CZDataBufPtr& body, std::shared_ptr<CSigLoginNty>& rec);

  int BuildLogoutReq(CNetPkgIdx& idx, const std::shared_ptr<CSigLogoutReq>& rec, CZDataBufPtr& pkg);
  int ParseLogoutReq(const CZDataBufPtr& body, std::shared_ptr<CSigLogoutReq>& rec);

  int BuildLogoutRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigLogoutRsp>& rec, CZDataBufPtr& pkg);
  int ParseLogoutRsp(const CZDataBufPtr& body, std::shared_ptr<CSigLogoutRsp>& rec);

  int BuildLogoutNty(CNetPkgIdx& idx, const std::shared_ptr<CSigLogoutNty>& rec, CZDataBufPtr& pkg);
  int ParseLogoutNty(const CZDataBufPtr& body, std::shared_ptr<CSigLogoutNty>& rec);

  int BuildGroupJoinReq(CNetPkgIdx& idx, const std::shared_ptr<CSigGroupJoinReq>& rec, CZDataBufPtr& pkg);
  int ParseGroupJoinReq(const CZDataBufPtr& body, std::shared_ptr<CSigGroupJoinReq>& rec);

  int BuildGroupJoinRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigGroupJoinRsp>& rec, CZDataBufPtr& pkg);
  int ParseGroupJoinRsp(const CZDataBufPtr& body, std::shared_ptr<CSigGroupJoinRsp>& rec);

  int BuildGroupJoinNty(CNetPkgIdx& idx, const std::shared_ptr<CSigGroupJoinNty>& rec, CZDataBufPtr& pkg);
  int ParseGroupJoinNty(const CZDataBufPtr& body, std::shared_ptr<CSigGroupJoinNty>& rec);

  int BuildGroupLeaveReq(CNetPkgIdx& idx, const std::shared_ptr<CSigGroupLeaveReq>& rec, CZDataBufPtr& pkg);
  int ParseGroupLeaveReq(const CZDataBufPtr& body, std::shared_ptr<CSigGroupLeaveReq>& rec);

  int BuildGroupLeaveRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigGroupLeaveRsp>& rec, CZDataBufPtr& pkg);
  int ParseGroupLeaveRsp(const CZDataBufPtr& body, std::shared_ptr<CSigGroupLeaveRsp>& rec);

  int BuildGroupLeaveNty(CNetPkgIdx& idx, const std::shared_ptr<CSigGroupLeaveNty>& rec, CZDataBufPtr& pkg);
  int ParseGroupLeaveNty(const CZDataBufPtr& body, std::shared_ptr<CSigGroupLeaveNty>& rec);

  int BuildGURoleSetReq(CNetPkgIdx& idx, const std::shared_ptr<CSigGURoleSetReq>& rec, CZDataBufPtr& pkg);
  int ParseGURoleSetReq(const CZDataBufPtr& body, std::shared_ptr<CSigGURoleSetReq>& rec);

  int BuildGURoleSetRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigGURoleSetRsp>& rec, CZDataBufPtr& pkg);
  int ParseGURoleSetRsp(const CZDataBufPtr& body, std::shared_ptr<CSigGURoleSetRsp>& rec);

  int BuildGUserInfoReq(CNetPkgIdx& idx, const std::shared_ptr<CSigGUserInfoReq>& rec, CZDataBufPtr& pkg);
  int ParseGUserInfoReq(const CZDataBufPtr& body, std::shared_ptr<CSigGUserInfoReq>& rec);

  int BuildGUserInfoRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigGUserInfoRsp>& rec, CZDataBufPtr& pkg);
  int ParseGUserInfoRsp(const CZDataBufPtr& body, std::shared_ptr<CSigGUserInfoRsp>& rec);

  int BuildGUserListReq(CNetPkgIdx& idx, const std::shared_ptr<CSigGUserListReq>& rec, CZDataBufPtr& pkg);
  int ParseGUserListReq(const CZDataBufPtr& body, std::shared_ptr<CSigGUserListReq>& rec);

  int BuildGUserListRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigGUserListRsp>& rec, CZDataBufPtr& pkg);
  int ParseGUserListRsp(const CZDataBufPtr& body, std::shared_ptr<CSigGUserListRsp>& rec);

  int BuildGUserSearchReq(CNetPkgIdx& idx, const std::shared_ptr<CSigGUserSearchReq>& rec, CZDataBufPtr& pkg);
  int ParseGUserSearchReq(const CZDataBufPtr& body, std::shared_ptr<CSigGUserSearchReq>& rec);

  int BuildGUserSearchRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigGUserSearchRsp>& rec, CZDataBufPtr& pkg);
  int ParseGUserSearchRsp(const CZDataBufPtr& body, std::shared_ptr<CSigGUserSearchRsp>& rec);

  int BuildGStreamListReq(CNetPkgIdx& idx, const std::shared_ptr<CSigGStreamListReq>& rec, CZDataBufPtr& pkg);
  int ParseGStreamListReq(const CZDataBufPtr& body, std::shared_ptr<CSigGStreamListReq>& rec);

  int BuildGStreamListRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigGStreamListRsp>& rec, CZDataBufPtr& pkg);
  int ParseGStreamListRsp(const CZDataBufPtr& body, std::shared_ptr<CSigGStreamListRsp>& rec);

  int BuildLUserInfoReq(CNetPkgIdx& idx, const std::shared_ptr<CSigLUserInfoReq>& rec, CZDataBufPtr& pkg);
  int ParseLUserInfoReq(const CZDataBufPtr& body, std::shared_ptr<CSigLUserInfoReq>& rec);

  int BuildLUserInfoRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigLUserInfoRsp>& rec, CZDataBufPtr& pkg);
  int ParseLUserInfoRsp(const CZDataBufPtr& body, std::shared_ptr<CSigLUserInfoRsp>& rec);

  int BuildLUserListReq(CNetPkgIdx& idx, const std::shared_ptr<CSigLUserListReq>& rec, CZDataBufPtr& pkg);
  int ParseLUserListReq(const CZDataBufPtr& body, std::shared_ptr<CSigLUserListReq>& rec);

  int BuildLUserListRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigLUserListRsp>& rec, CZDataBufPtr& pkg);
  int ParseLUserListRsp(const CZDataBufPtr& body, std::shared_ptr<CSigLUserListRsp>& rec);

  int BuildLUserSearchReq(CNetPkgIdx& idx, const std::shared_ptr<CSigLUserSearchReq>& rec, CZDataBufPtr& pkg);
  int ParseLUserSearchReq(const CZDataBufPtr& body, std::shared_ptr<CSigLUserSearchReq>& rec);

  int BuildLUserSearchRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigLUserSearchRsp>& rec, CZDataBufPtr& pkg);
  int ParseLUserSearchRsp(const CZDataBufPtr& body, std::shared_ptr<CSigLUserSearchRsp>& rec);

  int BuildMessage(CNetPkgIdx& idx, const std::shared_ptr<CSigMessage>& rec, CZDataBufPtr& pkg);
  int ParseMessage(const CZDataBufPtr& body, std::shared_ptr<CSigMessage>& rec);

  int BuildMessageAck(CNetPkgIdx& idx, const std::shared_ptr<CSigMessageAck>& rec, CZDataBufPtr& pkg);
  int ParseMessageAck(const CZDataBufPtr& body, std::shared_ptr<CSigMessageAck>& rec);

  int BuildMsgDeleteReq(CNetPkgIdx& idx, const std::shared_ptr<CSigMsgDeleteReq>& rec, CZDataBufPtr& pkg);
  int ParseMsgDeleteReq(const CZDataBufPtr& body, std::shared_ptr<CSigMsgDeleteReq>& rec);

  int BuildMsgDeleteRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigMsgDeleteRsp>& rec, CZDataBufPtr& pkg);
  int ParseMsgDeleteRsp(const CZDataBufPtr& body, std::shared_ptr<CSigMsgDeleteRsp>& rec);

  int BuildMsgObtainReq(CNetPkgIdx& idx, const std::shared_ptr<CSigMsgObtainReq>& rec, CZDataBufPtr& pkg);
  int ParseMsgObtainReq(const CZDataBufPtr& body, std::shared_ptr<CSigMsgObtainReq>& rec);

  int BuildMsgObtainRsp(CNetPkgIdx& idx, const std::shared_ptr<CSigMsgObtainRsp>& rec, CZDataBufPtr& pkg);
  int ParseMsgObtainRsp(const CZDataBufPtr& body, std::shared_ptr<CSigMsgObtainRsp>& rec);

private:
  CSigPkg();
  CSigPkg(const CSigPkg&) = delete;
  CSigPkg& operator=(const CSigPkg&) = delete;
};
