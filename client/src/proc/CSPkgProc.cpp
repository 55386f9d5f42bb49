#include "proc/CSPkgProc.h"

#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

template <class Rec>
using ParseFn = int (CSigPkg::*)(const CZDataBufPtr&, std::shared_ptr<Rec>&);

template <class Rec>
using SlotFn = int (CSPkgProcCb::*)(CNetPkgIdx&, std::shared_ptr<CNetConn>&, std::shared_ptr<Rec>&);

template <class Rec>
int Decode(CSPkgProcCb* cb, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg, ParseFn<Rec> parse,
           SlotFn<Rec> slot) {
  CNetPkgIdx idx;  // all fields 0
  const uint8_t* header = nullptr;
  CZDataBufPtr body;
  CSigPkg* codec = CSigPkg::GetInstance();
  if (codec->ParseHead(pkg, header, body, idx) != 0) {
    return -1;
  }
  std::shared_ptr<Rec> rec = std::make_shared<Rec>();
  if ((codec->*parse)(body, rec) != 0 || !rec) {
    return -1;
  }
  if (cb == nullptr) {
    return -1;
  }
  return (cb->*slot)(idx, conn, rec) >= 0 ? 0 : -1;
}

}  // namespace

int CSPkgProc::Process(std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) {
  if (!pkg || pkg->Data == nullptr || pkg->Length < static_cast<int32_t>(SIG_HEAD_LEN)) {
    return -1;
  }
  const uint16_t cmd = static_cast<uint16_t>(pkg->Data[18] | (pkg->Data[19] << 8));
  CSPkgProcCb* cb = m_cb;
  switch (static_cast<ECmdType>(cmd)) {
    case ECmdType::Login_Rsp:
      return Decode<CSigLoginRsp>(cb, conn, pkg, &CSigPkg::ParseLoginRsp, &CSPkgProcCb::ProcLoginRsp);
    case ECmdType::Logout_Rsp:
      return Decode<CSigLogoutRsp>(cb, conn, pkg, &CSigPkg::ParseLogoutRsp, &CSPkgProcCb::ProcLogoutRsp);
    case ECmdType::GroupJoin_Rsp:
      return Decode<CSigGroupJoinRsp>(cb, conn, pkg, &CSigPkg::ParseGroupJoinRsp, &CSPkgProcCb::ProcGroupJoinRsp);
    case ECmdType::GroupLeave_Rsp:
      return Decode<CSigGroupLeaveRsp>(cb, conn, pkg, &CSigPkg::ParseGroupLeaveRsp,
                                       &CSPkgProcCb::ProcGroupLeaveRsp);
    case ECmdType::GURoleSet_Rsp:
      return Decode<CSigGURoleSetRsp>(cb, conn, pkg, &CSigPkg::ParseGURoleSetRsp, &CSPkgProcCb::ProcGURoleSetRsp);
    case ECmdType::LUserInfo_Rsp:
      return Decode<CSigLUserInfoRsp>(cb, conn, pkg, &CSigPkg::ParseLUserInfoRsp, &CSPkgProcCb::ProcLUserInfoRsp);
    case ECmdType::LUserList_Rsp:
      return Decode<CSigLUserListRsp>(cb, conn, pkg, &CSigPkg::ParseLUserListRsp, &CSPkgProcCb::ProcLUserListRsp);
    case ECmdType::LUserSearch_Rsp:
      return Decode<CSigLUserSearchRsp>(cb, conn, pkg, &CSigPkg::ParseLUserSearchRsp,
                                        &CSPkgProcCb::ProcLUserSearchRsp);
    case ECmdType::GUserInfo_Rsp:
      return Decode<CSigGUserInfoRsp>(cb, conn, pkg, &CSigPkg::ParseGUserInfoRsp, &CSPkgProcCb::ProcGUserInfoRsp);
    case ECmdType::GUserList_Rsp:
      return Decode<CSigGUserListRsp>(cb, conn, pkg, &CSigPkg::ParseGUserListRsp, &CSPkgProcCb::ProcGUserListRsp);
    case ECmdType::GUserSearch_Rsp:
      return Decode<CSigGUserSearchRsp>(cb, conn, pkg, &CSigPkg::ParseGUserSearchRsp,
                                        &CSPkgProcCb::ProcGUserSearchRsp);
    case ECmdType::GStreamList_Rsp:
      return Decode<CSigGStreamListRsp>(cb, conn, pkg, &CSigPkg::ParseGStreamListRsp,
                                        &CSPkgProcCb::ProcGStreamListRsp);
    case ECmdType::Login_Nty:
      return Decode<CSigLoginNty>(cb, conn, pkg, &CSigPkg::ParseLoginNty, &CSPkgProcCb::ProcLoginNty);
    case ECmdType::Logout_Nty:
      return Decode<CSigLogoutNty>(cb, conn, pkg, &CSigPkg::ParseLogoutNty, &CSPkgProcCb::ProcLogoutNty);
    case ECmdType::GroupJoin_Nty:
      return Decode<CSigGroupJoinNty>(cb, conn, pkg, &CSigPkg::ParseGroupJoinNty, &CSPkgProcCb::ProcGroupJoinNty);
    case ECmdType::GroupLeave_Nty:
      return Decode<CSigGroupLeaveNty>(cb, conn, pkg, &CSigPkg::ParseGroupLeaveNty,
                                       &CSPkgProcCb::ProcGroupLeaveNty);
    case ECmdType::Message:
      return Decode<CSigMessage>(cb, conn, pkg, &CSigPkg::ParseMessage, &CSPkgProcCb::ProcMessage);
    case ECmdType::Message_Ack:
      return Decode<CSigMessageAck>(cb, conn, pkg, &CSigPkg::ParseMessageAck, &CSPkgProcCb::ProcMessageAck);
    case ECmdType::MsgDelete_Rsp:
      return Decode<CSigMsgDeleteRsp>(cb, conn, pkg, &CSigPkg::ParseMsgDeleteRsp, &CSPkgProcCb::ProcMsgDeleteRsp);
    case ECmdType::MsgObtain_Rsp:
      return Decode<CSigMsgObtainRsp>(cb, conn, pkg, &CSigPkg::ParseMsgObtainRsp, &CSPkgProcCb::ProcMsgObtainRsp);
    default:
      return -1;
  }
}
