#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proc/CSPkgProc.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"

namespace {

class Recorder : public CSPkgProcCb {
public:
  std::vector<std::string> Slots;
  CNetPkgIdx LastIdx;
  int Answer = 0;

#define SLOT(Name, Rec)                                                                         \
  int Name(CNetPkgIdx& idx, std::shared_ptr<CNetConn>&, std::shared_ptr<Rec>& rec) override { \
    Slots.push_back(#Name);                                                                     \
    LastIdx = idx;                                                                              \
    return rec ? Answer : -9;                                                                   \
  }
  SLOT(ProcLoginRsp, CSigLoginRsp)
  SLOT(ProcLogoutRsp, CSigLogoutRsp)
  SLOT(ProcGroupJoinRsp, CSigGroupJoinRsp)
  SLOT(ProcGroupLeaveRsp, CSigGroupLeaveRsp)
  SLOT(ProcGURoleSetRsp, CSigGURoleSetRsp)
  SLOT(ProcLUserInfoRsp, CSigLUserInfoRsp)
  SLOT(ProcLUserListRsp, CSigLUserListRsp)
  SLOT(ProcLUserSearchRsp, CSigLUserSearchRsp)
  SLOT(ProcGUserInfoRsp, CSigGUserInfoRsp)
  SLOT(ProcGUserListRsp, CSigGUserListRsp)
  SLOT(ProcGUserSearchRsp, CSigGUserSearchRsp)
  SLOT(ProcGStreamListRsp, CSigGStreamListRsp)
  SLOT(ProcLoginNty, CSigLoginNty)
  SLOT(ProcLogoutNty, CSigLogoutNty)
  SLOT(ProcGroupJoinNty, CSigGroupJoinNty)
  SLOT(ProcGroupLeaveNty, CSigGroupLeaveNty)
  SLOT(ProcMessage, CSigMessage)
  SLOT(ProcMessageAck, CSigMessageAck)
  SLOT(ProcMsgDeleteRsp, CSigMsgDeleteRsp)
  SLOT(ProcMsgObtainRsp, CSigMsgObtainRsp)
#undef SLOT
};

CNetPkgIdx Identity() {
  CNetPkgIdx idx;
  idx.Flag = 3;
  idx.SendTime = 123456789;
  idx.ConnId = 99;
  idx.Sequence = 4242;
  idx.Command = 0;
  return idx;
}

template <class Rec>
CZDataBufPtr Make(int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Rec>&, CZDataBufPtr&),
                  std::shared_ptr<Rec> rec) {
  CNetPkgIdx idx = Identity();
  CZDataBufPtr pkg;
  EXPECT_EQ((CSigPkg::GetInstance()->*build)(idx, rec, pkg), 0);
  return pkg;
}

template <class Rec>
std::shared_ptr<Rec> WithOper() {
  auto r = std::make_shared<Rec>();
  r->OperId = "u";
  return r;
}

}  // namespace

TEST(Dispatcher, EveryAnswerNoticeAndMessageReachesItsSlot) {
  auto login = std::make_shared<CSigLoginRsp>();
  login->UserId = "u";
  auto logout = std::make_shared<CSigLogoutRsp>();
  logout->UserId = "u";
  auto join = std::make_shared<CSigGroupJoinRsp>();
  join->UserId = "u";
  auto leave = std::make_shared<CSigGroupLeaveRsp>();
  leave->UserId = "u";
  auto lnty = std::make_shared<CSigLoginNty>();
  lnty->UserId = "u";
  auto onty = std::make_shared<CSigLogoutNty>();
  onty->UserId = "u";
  auto jnty = std::make_shared<CSigGroupJoinNty>();
  jnty->UserId = "u";
  auto gnty = std::make_shared<CSigGroupLeaveNty>();
  gnty->UserId = "u";
  auto msg = std::make_shared<CSigMessage>();
  msg->SenderId = "u";
  auto ack = std::make_shared<CSigMessageAck>();
  ack->SenderId = "u";
  auto del = std::make_shared<CSigMsgDeleteRsp>();
  del->OperId = "u";
  auto obt = std::make_shared<CSigMsgObtainRsp>();
  obt->OperId = "u";

  const std::vector<std::pair<CZDataBufPtr, std::string>> table = {
      {Make(&CSigPkg::BuildLoginRsp, login), "ProcLoginRsp"},
      {Make(&CSigPkg::BuildLogoutRsp, logout), "ProcLogoutRsp"},
      {Make(&CSigPkg::BuildGroupJoinRsp, join), "ProcGroupJoinRsp"},
      {Make(&CSigPkg::BuildGroupLeaveRsp, leave), "ProcGroupLeaveRsp"},
      {Make(&CSigPkg::BuildGURoleSetRsp, WithOper<CSigGURoleSetRsp>()), "ProcGURoleSetRsp"},
      {Make(&CSigPkg::BuildLUserInfoRsp, WithOper<CSigLUserInfoRsp>()), "ProcLUserInfoRsp"},
      {Make(&CSigPkg::BuildLUserListRsp, WithOper<CSigLUserListRsp>()), "ProcLUserListRsp"},
      {Make(&CSigPkg::BuildLUserSearchRsp, WithOper<CSigLUserSearchRsp>()), "ProcLUserSearchRsp"},
      {Make(&CSigPkg::BuildGUserInfoRsp, WithOper<CSigGUserInfoRsp>()), "ProcGUserInfoRsp"},
      {Make(&CSigPkg::BuildGUserListRsp, WithOper<CSigGUserListRsp>()), "ProcGUserListRsp"},
      {Make(&CSigPkg::BuildGUserSearchRsp, WithOper<CSigGUserSearchRsp>()), "ProcGUserSearchRsp"},
      {Make(&CSigPkg::BuildGStreamListRsp, WithOper<CSigGStreamListRsp>()), "ProcGStreamListRsp"},
      {Make(&CSigPkg::BuildLoginNty, lnty), "ProcLoginNty"},
      {Make(&CSigPkg::BuildLogoutNty, onty), "ProcLogoutNty"},
      {Make(&CSigPkg::BuildGroupJoinNty, jnty), "ProcGroupJoinNty"},
      {Make(&CSigPkg::BuildGroupLeaveNty, gnty), "ProcGroupLeaveNty"},
      {Make(&CSigPkg::BuildMessage, msg), "ProcMessage"},
      {Make(&CSigPkg::BuildMessageAck, ack), "ProcMessageAck"},
      {Make(&CSigPkg::BuildMsgDeleteRsp, del), "ProcMsgDeleteRsp"},
      {Make(&CSigPkg::BuildMsgObtainRsp, obt), "ProcMsgObtainRsp"},
  };
  Recorder rec;
  CSPkgProc proc(&rec);
  std::shared_ptr<CNetConn> conn;
  for (const auto& row : table) {
    rec.Slots.clear();
    auto pkg = row.first;
    ASSERT_TRUE(pkg) << row.second;
    EXPECT_EQ(proc.Process(conn, pkg), 0) << row.second;
    ASSERT_EQ(rec.Slots, std::vector<std::string>{row.second});
    // A fresh identity from the header: the connection id stays 0.
    EXPECT_EQ(rec.LastIdx.Sequence, 4242u) << row.second;
    EXPECT_EQ(rec.LastIdx.ConnId, 0u) << row.second;
  }
}

TEST(Dispatcher, RefusesWhatItCannotHandle) {
  Recorder rec;
  CSPkgProc proc(&rec);
  std::shared_ptr<CNetConn> conn;

  auto loginReq = std::make_shared<CSigLoginReq>();
  loginReq->UserId = "u";
  auto req = Make(&CSigPkg::BuildLoginReq, loginReq);
  EXPECT_EQ(proc.Process(conn, req), -1) << "a request is not for the client";

  auto rsp = std::make_shared<CSigLoginRsp>();
  rsp->UserId = "u";
  auto good = Make(&CSigPkg::BuildLoginRsp, rsp);
  auto garbled = std::make_shared<CZDataBuf>();
  garbled->Copy(good->Data, good->Length);
  for (int i = 20; i < garbled->Length; ++i) {
    garbled->Data[i] = 0xFF;
  }
  EXPECT_EQ(proc.Process(conn, garbled), -1) << "undecodable body";

  auto shortPkt = std::make_shared<CZDataBuf>();
  shortPkt->Copy(good->Data, 10);
  EXPECT_EQ(proc.Process(conn, shortPkt), -1) << "shorter than a header";

  rec.Answer = -1;
  EXPECT_EQ(proc.Process(conn, good), -1) << "the slot refused";
  EXPECT_TRUE(rec.Slots.size() == 1u);

  CSPkgProc orphan(nullptr);
  EXPECT_EQ(orphan.Process(conn, good), -1) << "no callback";
}
