#include "SigDecodeTable.h"

#include <cstdlib>
#include <memory>

#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"

namespace {

template <class Rec>
int DecodeCheck(const CZDataBufPtr& body,
                int (CSigPkg::*parse)(const CZDataBufPtr&, std::shared_ptr<Rec>&),
                int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Rec>&, CZDataBufPtr&)) {
  CSigPkg* codec = CSigPkg::GetInstance();
  std::shared_ptr<Rec> rec;
  const int rc = (codec->*parse)(body, rec);
  if (rc != 0) {
    if (rec) std::abort();  // a failed decode must hand nothing on
    return rc;
  }
  if (!rec) std::abort();

  CNetPkgIdx idx;
  CZDataBufPtr pkg;
  if ((codec->*build)(idx, rec, pkg) != 0) {
    return rc;  // too long for one packet: refused, which is right
  }
  if (!pkg || pkg->Length < 20) std::abort();
  const uint8_t* head = nullptr;
  CZDataBufPtr again;
  if (codec->ParseHead(pkg, head, again, idx) != 0) std::abort();
  if (again->Length > 0) {
    std::shared_ptr<Rec> back;
    if ((codec->*parse)(again, back) != 0) std::abort();
  }
  return rc;
}

struct Entry {
  ECmdType cmd;
  int (*decode)(const CZDataBufPtr& body);
};

#define SIG_ENTRY(Op, Cmd)                                                                    \
  Entry {                                                                                     \
    ECmdType::Cmd, [](const CZDataBufPtr& body) {                                             \
      return DecodeCheck<CSig##Op>(body, &CSigPkg::Parse##Op, &CSigPkg::Build##Op);           \
    }                                                                                         \
  }

const Entry kEntries[] = {
    SIG_ENTRY(LoginReq, Login_Req),           SIG_ENTRY(LoginRsp, Login_Rsp),
    SIG_ENTRY(LoginNty, Login_Nty),           SIG_ENTRY(LogoutReq, Logout_Req),
    SIG_ENTRY(LogoutRsp, Logout_Rsp),         SIG_ENTRY(LogoutNty, Logout_Nty),
    SIG_ENTRY(GroupJoinReq, GroupJoin_Req),   SIG_ENTRY(GroupJoinRsp, GroupJoin_Rsp),
    SIG_ENTRY(GroupJoinNty, GroupJoin_Nty),   SIG_ENTRY(GroupLeaveReq, GroupLeave_Req),
    SIG_ENTRY(GroupLeaveRsp, GroupLeave_Rsp), SIG_ENTRY(GroupLeaveNty, GroupLeave_Nty),
    SIG_ENTRY(GURoleSetReq, GURoleSet_Req),   SIG_ENTRY(GURoleSetRsp, GURoleSet_Rsp),
    SIG_ENTRY(GUserInfoReq, GUserInfo_Req),   SIG_ENTRY(GUserInfoRsp, GUserInfo_Rsp),
    SIG_ENTRY(GUserListReq, GUserList_Req),   SIG_ENTRY(GUserListRsp, GUserList_Rsp),
    SIG_ENTRY(GUserSearchReq, GUserSearch_Req), SIG_ENTRY(GUserSearchRsp, GUserSearch_Rsp),
    SIG_ENTRY(GStreamListReq, GStreamList_Req), SIG_ENTRY(GStreamListRsp, GStreamList_Rsp),
    SIG_ENTRY(LUserInfoReq, LUserInfo_Req),   SIG_ENTRY(LUserInfoRsp, LUserInfo_Rsp),
    SIG_ENTRY(LUserListReq, LUserList_Req),   SIG_ENTRY(LUserListRsp, LUserList_Rsp),
    SIG_ENTRY(LUserSearchReq, LUserSearch_Req), SIG_ENTRY(LUserSearchRsp, LUserSearch_Rsp),
    SIG_ENTRY(Message, Message),              SIG_ENTRY(MessageAck, Message_Ack),
    SIG_ENTRY(MsgDeleteReq, MsgDelete_Req),   SIG_ENTRY(MsgDeleteRsp, MsgDelete_Rsp),
    SIG_ENTRY(MsgObtainReq, MsgObtain_Req),   SIG_ENTRY(MsgObtainRsp, MsgObtain_Rsp),
};

constexpr int kCount = static_cast<int>(sizeof(kEntries) / sizeof(kEntries[0]));

}  // namespace

int SigBodyCommandCount() { return kCount; }

uint16_t SigBodyCommandAt(int i) { return static_cast<uint16_t>(kEntries[i].cmd); }

int SigDecodeAndCheck(uint16_t cmd, const CZDataBufPtr& body) {
  for (const Entry& e : kEntries) {
    if (static_cast<uint16_t>(e.cmd) == cmd) {
      return e.decode(body);
    }
  }
  return 1;
}
