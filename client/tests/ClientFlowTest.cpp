// The client's flows through its exported interface, against the scripted
// fake server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <thread>

#include "ClientHarness.h"
#include "base/ZTime.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"

namespace {

using Proto = FakeSigServer::Proto;

constexpr uint16_t Cmd(ECmdType c) { return static_cast<uint16_t>(c); }

uint16_t ClosedTcpPort() {
  FakeSigServer probe(Proto::Tcp);
  probe.Start(0);
  const uint16_t port = probe.Port();
  probe.Stop();
  return port;
}

class ProtoTest : public ::testing::TestWithParam<Proto> {};

std::string ProtoName(const ::testing::TestParamInfo<Proto>& info) {
  return info.param == Proto::Kcp ? "Kcp" : info.param == Proto::Tcp ? "Tcp" : "Ws";
}

}  // namespace

// Every request refused before a login names the local code in its own
// answer callback.
TEST(ClientRequests, BeforeLoginEveryRequestGives6001) {
  ClientHarness h;
  ASSERT_EQ(h.Open(FastConf(Proto::Tcp), "alice", ClosedTcpPort()), 0);
  CNetSendRule rule;
  struct Row {
    const char* cb;
    std::function<int(CNetPkgIdx&)> call;
  };
  const Row rows[] = {
      {"GroupJoinRsp", [&](CNetPkgIdx& i) { return h.Client->GroupJoin(i, CSigGroupJoinReq(), rule, false); }},
      {"GroupLeaveRsp", [&](CNetPkgIdx& i) { return h.Client->GroupLeave(i, CSigGroupLeaveReq(), rule, true); }},
      {"MessageAck", [&](CNetPkgIdx& i) { return h.Client->Message(i, CSigMessage(), rule, false); }},
      {"GURoleSetRsp", [&](CNetPkgIdx& i) { return h.Client->GURoleSet(i, CSigGURoleSetReq(), rule, false); }},
      {"GUserInfoRsp", [&](CNetPkgIdx& i) { return h.Client->GUserInfo(i, CSigGUserInfoReq(), rule, false); }},
      {"GUserListRsp", [&](CNetPkgIdx& i) { return h.Client->GUserList(i, CSigGUserListReq(), rule, false); }},
      {"GUserSearchRsp", [&](CNetPkgIdx& i) { return h.Client->GUserSearch(i, CSigGUserSearchReq(), rule, false); }},
      {"GStreamListRsp", [&](CNetPkgIdx& i) { return h.Client->GStreamList(i, CSigGStreamListReq(), rule, false); }},
      {"LUserInfoRsp", [&](CNetPkgIdx& i) { return h.Client->LUserInfo(i, CSigLUserInfoReq(), rule, false); }},
      {"LUserListRsp", [&](CNetPkgIdx& i) { return h.Client->LUserList(i, CSigLUserListReq(), rule, false); }},
      {"LUserSearchRsp", [&](CNetPkgIdx& i) { return h.Client->LUserSearch(i, CSigLUserSearchReq(), rule, false); }},
      {"MsgDeleteRsp", [&](CNetPkgIdx& i) { return h.Client->MsgDelete(i, CSigMsgDeleteReq(), rule, false); }},
      {"MsgObtainRsp", [&](CNetPkgIdx& i) { return h.Client->MsgObtain(i, CSigMsgObtainReq(), rule, false); }},
  };
  for (const auto& row : rows) {
    h.Cb.Clear();
    CNetPkgIdx idx;
    idx.Sequence = 555;
    EXPECT_EQ(row.call(idx), -1) << row.cb;
    auto got = h.Cb.Named(row.cb);
    ASSERT_EQ(got.size(), 1u) << row.cb;
    EXPECT_EQ(got[0].Code, 6001) << row.cb;
    EXPECT_EQ(got[0].Text, "Not Login Done!") << row.cb;
    EXPECT_EQ(idx.Sequence, 555u) << row.cb << ": a refused request leaves the identity alone";
    EXPECT_EQ(h.Cb.Events().size(), 1u) << row.cb;
  }
}

TEST_P(ProtoTest, LoginJoinMessageLogout) {
  FakeSigServer server(GetParam());
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  ASSERT_EQ(h.Open(FastConf(GetParam()), "alice", server.Port()), 0);
  CNetPkgIdx idx;
  ASSERT_EQ(h.Login(idx), 0);
  EXPECT_EQ(idx.Command, Cmd(ECmdType::Login_Req));
  EXPECT_NE(idx.Sequence, 0u);
  ASSERT_TRUE(h.Cb.WaitFor("LoginRsp", 1, 5000));
  auto rsp = h.Cb.Named("LoginRsp")[0];
  EXPECT_EQ(rsp.Code, 0);
  EXPECT_EQ(rsp.Attempt, 0);
  EXPECT_EQ(rsp.Idx.Sequence, idx.Sequence) << "the answer echoes the request's identity";
  EXPECT_EQ(h.State(), 1);

  ASSERT_EQ(h.Join("room"), 0);
  ASSERT_TRUE(h.Cb.WaitFor("GroupJoinRsp", 1, 3000));
  ASSERT_TRUE(h.Cb.WaitFor("GroupJoinNty", 1, 3000));
  EXPECT_EQ(h.Cb.Named("GroupJoinRsp")[0].Code, 0);

  ASSERT_EQ(h.Send("bob", "hello"), 0);
  ASSERT_TRUE(h.Cb.WaitFor("MessageAck", 1, 3000));
  ASSERT_TRUE(h.Cb.WaitFor("SendResult", 3, 3000));  // login, join, message were queued
  for (const auto& e : h.Cb.Named("SendResult")) {
    EXPECT_EQ(e.Code, 0);
    EXPECT_EQ(e.Text, "Send No Rule Success!");
  }
  // The message went out with the send rule's flag in its header.
  ASSERT_TRUE(server.WaitCount(Cmd(ECmdType::Message), 1, 1000));
  for (const auto& p : server.Received()) {
    if (p.Idx.Command == Cmd(ECmdType::Message)) {
      EXPECT_EQ(p.Idx.Flag, 1);
    }
  }

  ASSERT_EQ(h.Logout(), 0);
  ASSERT_TRUE(h.Cb.WaitFor("LogoutRsp", 1, 3000));
  EXPECT_EQ(h.Cb.Named("LogoutRsp")[0].Code, 0);
  EXPECT_EQ(h.State(), 3);
  // Logout carried the login id the server gave, not the host's.
  std::shared_ptr<CSigLogoutReq> sent;
  for (const auto& p : server.Received()) {
    if (p.Idx.Command == Cmd(ECmdType::Logout_Req)) {
      auto body = std::make_shared<CZDataBuf>();
      body->Copy(p.Bytes.data() + 20, static_cast<int>(p.Bytes.size() - 20));
      ASSERT_EQ(CSigPkg::GetInstance()->ParseLogoutReq(body, sent), 0);
    }
  }
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->LoginId.rfind("srv-login-", 0), 0u) << sent->LoginId;

  // A second Logout: 6002.
  ASSERT_EQ(h.Logout(), -1);
  auto outs = h.Cb.Named("LogoutRsp");
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[1].Code, 6002);
  EXPECT_EQ(outs[1].Text, "Has Logout Wait Or Done!");
  EXPECT_EQ(outs[1].Who, "alice");
}

TEST_P(ProtoTest, SilentServerEndsTheLoginWith6003AfterThreeSeconds) {
  FakeSigServer server(GetParam());
  server.AnswerLogin = false;
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  ASSERT_EQ(h.Open(FastConf(GetParam()), "alice", server.Port()), 0);
  CNetPkgIdx idx;
  const int64_t t0 = GetSteadyMs();
  ASSERT_EQ(h.Login(idx), 0);
  EXPECT_EQ(h.State(), 2);
  ASSERT_TRUE(h.Cb.WaitFor("LoginRsp", 1, 6000));
  auto e = h.Cb.Named("LoginRsp")[0];
  EXPECT_EQ(e.Code, 6003);
  EXPECT_EQ(e.Text, "Login Res Wait Timeout!");
  EXPECT_EQ(e.Idx.Sequence, idx.Sequence) << "the expiry names the awaited request";
  EXPECT_GE(e.AtMs - t0, 2950);
  EXPECT_LE(e.AtMs - t0, 4500);
  EXPECT_EQ(h.State(), 3);
}

INSTANTIATE_TEST_SUITE_P(AllTransports, ProtoTest, ::testing::Values(Proto::Tcp, Proto::Kcp, Proto::Ws), ProtoName);

// 1 + ConnectRetry attempts, then 6006, on each transport's way of failing.
TEST(ClientLogin, UnreachableServerGives6006AfterOnePlusConnectRetryAttempts) {
  struct Case {
    const char* name;
    Proto proto;
    std::function<void(FakeSigServer&)> setup;
  };
  const Case cases[] = {
      {"kcp refused", Proto::Kcp, [](FakeSigServer& s) { s.KcpConnectResult = 1; }},
      {"kcp conv 0xFFFFFFFF", Proto::Kcp, [](FakeSigServer& s) { s.KcpConvOverride = 0xFFFFFFFFu; }},
      {"ws upgrade refused", Proto::Ws, [](FakeSigServer& s) { s.WsRefuseUpgrade = true; }},
  };
  for (const auto& c : cases) {
    FakeSigServer server(c.proto);
    c.setup(server);
    ASSERT_EQ(server.Start(), 0);
    ClientHarness h;
    CTesselConf conf = FastConf(c.proto);
    conf.ConnectRetry = 2;
    ASSERT_EQ(h.Open(conf, "alice", server.Port()), 0);
    const int64_t t0 = GetSteadyMs();
    EXPECT_EQ(h.Login(), -1) << c.name;
    EXPECT_LT(GetSteadyMs() - t0, 3000) << c.name << ": a refusal ends each attempt at once";
    auto e = h.Cb.Named("LoginRsp");
    ASSERT_EQ(e.size(), 1u) << c.name;
    EXPECT_EQ(e[0].Code, 6006) << c.name;
    EXPECT_EQ(e[0].Text, "Signalling Connect Failed!") << c.name;
    EXPECT_EQ(e[0].Who, "alice") << c.name;
    EXPECT_EQ(e[0].Attempt, 0) << c.name;
    EXPECT_EQ(h.State(), 3) << c.name;
    const int attempts = c.proto == Proto::Kcp ? server.KcpConnectRequests() : server.Accepts();
    EXPECT_EQ(attempts, 3) << c.name;
  }
  ClientHarness tcp;
  ASSERT_EQ(tcp.Open(FastConf(Proto::Tcp), "alice", ClosedTcpPort()), 0);
  EXPECT_EQ(tcp.Login(), -1);
  ASSERT_EQ(tcp.Cb.CountOf("LoginRsp"), 1);
  EXPECT_EQ(tcp.Cb.Named("LoginRsp")[0].Code, 6006);
}

// The host may log in again from inside the failure report.
TEST(ClientLogin, HostCanLogInAgainFromInsideTheFailureReport) {
  ClientHarness h;
  ASSERT_EQ(h.Open(FastConf(Proto::Tcp), "alice", ClosedTcpPort()), 0);
  std::atomic<int> reentered{0};
  h.Cb.Hook = [&](const RecordingCb::Event& e) {
    if (e.Name == "LoginRsp" && reentered++ == 0) {
      h.Login();
    }
  };
  EXPECT_EQ(h.Login(), -1);
  EXPECT_EQ(h.Cb.CountOf("LoginRsp"), 2);
  h.Cb.Hook = nullptr;
}

TEST(ClientLogin, LoginWhileLoggedInDoesNothing) {
  FakeSigServer server(Proto::Tcp);
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  ASSERT_EQ(h.Open(FastConf(Proto::Tcp), "alice", server.Port()), 0);
  ASSERT_TRUE(h.LoginAndWait());
  const int before = server.Count(Cmd(ECmdType::Login_Req));
  EXPECT_EQ(h.Login(), 0);
  SleepMs(200);
  EXPECT_EQ(server.Count(Cmd(ECmdType::Login_Req)), before);
  EXPECT_EQ(h.Cb.CountOf("LoginRsp"), 1);
}

// An answer that echoes another identity completes nothing.
TEST(ClientLogin, OnlyTheAnswerToTheLoginInFlightCompletesIt) {
  FakeSigServer server(Proto::Tcp);
  server.SetHandler([](FakeSigServer& s, const FakeSigServer::Packet& p) {
    if (p.Idx.Command != Cmd(ECmdType::Login_Req)) {
      return false;
    }
    auto rsp = std::make_shared<CSigLoginRsp>();
    rsp->UserId = "alice";
    rsp->LoginId = "stray";
    CNetPkgIdx other = p.Idx;
    other.Sequence += 1;
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildLoginRsp(other, rsp, pkg);
    s.Send(p.ConnId, pkg);
    return true;
  });
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  ASSERT_EQ(h.Open(FastConf(Proto::Tcp), "alice", server.Port()), 0);
  ASSERT_EQ(h.Login(), 0);
  SleepMs(500);
  EXPECT_EQ(h.State(), 2);
  EXPECT_EQ(h.Cb.CountOf("LoginRsp"), 0);
  ASSERT_TRUE(h.Cb.WaitFor("LoginRsp", 1, 4000));
  EXPECT_EQ(h.Cb.Named("LoginRsp")[0].Code, 6003);
}

TEST(ClientAnswers, AnswersNamingAnotherUserReachNoCallback) {
  FakeSigServer server(Proto::Tcp);
  server.SetHandler([](FakeSigServer& s, const FakeSigServer::Packet& p) {
    if (p.Idx.Command == Cmd(ECmdType::LUserInfo_Req)) {
      auto foreign = std::make_shared<CSigLUserInfoRsp>();
      foreign->OperId = "mallory";
      CNetPkgIdx idx = p.Idx;
      CZDataBufPtr pkg;
      CSigPkg::GetInstance()->BuildLUserInfoRsp(idx, foreign, pkg);
      s.Send(p.ConnId, pkg);
      auto join = std::make_shared<CSigGroupJoinRsp>();
      join->UserId = "mallory";
      join->GroupId = "g";
      CSigPkg::GetInstance()->BuildGroupJoinRsp(idx, join, pkg);
      s.Send(p.ConnId, pkg);
      auto login = std::make_shared<CSigLoginRsp>();
      login->UserId = "mallory";
      CSigPkg::GetInstance()->BuildLoginRsp(idx, login, pkg);
      s.Send(p.ConnId, pkg);
      // A message is never filtered, whoever it is for.
      auto msg = std::make_shared<CSigMessage>();
      msg->SenderId = "bob";
      msg->RecverId = "somebody-else";
      msg->Content = "for-anyone";
      CNetPkgIdx mi;
      CSigPkg::GetInstance()->BuildMessage(mi, msg, pkg);
      s.Send(p.ConnId, pkg);
      // Then the genuine answer.
      auto mine = std::make_shared<CSigLUserInfoRsp>();
      mine->OperId = "alice";
      CSigPkg::GetInstance()->BuildLUserInfoRsp(idx, mine, pkg);
      s.Send(p.ConnId, pkg);
      return true;
    }
    return false;
  });
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  ASSERT_EQ(h.Open(FastConf(Proto::Tcp), "alice", server.Port()), 0);
  ASSERT_TRUE(h.LoginAndWait());
  CSigLUserInfoReq req;
  req.OperId = "alice";
  CNetPkgIdx idx;
  CNetSendRule rule;
  ASSERT_EQ(h.Client->LUserInfo(idx, req, rule, true), 0);
  ASSERT_TRUE(h.Cb.WaitFor("Message", 1, 3000));
  ASSERT_TRUE(h.Cb.WaitFor("LUserInfoRsp", 1, 3000));
  SleepMs(100);
  auto answers = h.Cb.Named("LUserInfoRsp");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Who, "alice");
  EXPECT_EQ(h.Cb.CountOf("GroupJoinRsp"), 0);
  EXPECT_EQ(h.Cb.CountOf("LoginRsp"), 1);
  EXPECT_EQ(h.Cb.Named("Message")[0].Text, "for-anyone");
  EXPECT_EQ(h.State(), 1);
}

TEST(ClientAnswers, ForeignLoginNoticeEndsTheLoginWhenMultiLoginIsOff) {
  for (bool multi : {false, true}) {
    FakeSigServer server(Proto::Tcp);
    ASSERT_EQ(server.Start(), 0);
    ClientHarness h;
    CTesselConf conf = FastConf(Proto::Tcp);
    conf.MultiLogin = multi;
    ASSERT_EQ(h.Open(conf, "alice", server.Port()), 0);
    ASSERT_TRUE(h.LoginAndWait());
    ASSERT_TRUE(h.Cb.WaitFor("LoginNty", 1, 2000));  // our own notice: nothing happens
    EXPECT_EQ(h.State(), 1);
    auto nty = std::make_shared<CSigLoginNty>();
    nty->UserId = "alice";
    nty->LoginId = "another-device";
    CNetPkgIdx idx;
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildLoginNty(idx, nty, pkg);
    server.SendAll(pkg);
    ASSERT_TRUE(h.Cb.WaitFor("LoginNty", 2, 2000));
    EXPECT_EQ(h.State(), multi ? 1 : 3) << "MultiLogin " << multi;
    if (!multi) {
      // The connection was closed by the client.
      for (int i = 0; i < 100 && !server.ConnIds().empty(); ++i) {
        SleepMs(10);
      }
      EXPECT_TRUE(server.ConnIds().empty());
    }
  }
}

TEST(ClientReconnect, TwoAttemptsAgainstAGoneServerThenTheLoginIsOver) {
  FakeSigServer server(Proto::Tcp);
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  CTesselConf conf = FastConf(Proto::Tcp);
  conf.ReconnectMax = 2;
  conf.ReconnectMsec = 1000;  // raised to 3000 by Init
  conf.ConnectRetry = 0;
  ASSERT_EQ(h.Open(conf, "alice", server.Port()), 0);
  ASSERT_TRUE(h.LoginAndWait());
  ASSERT_EQ(h.Join("room"), 0);
  ASSERT_TRUE(h.Cb.WaitFor("GroupJoinRsp", 1, 3000));
  h.Cb.Clear();
  server.Stop();
  ASSERT_TRUE(h.Cb.WaitFor("LoginRsp", 2, 12000));
  SleepMs(3500);  // one more period: nothing more may happen
  std::vector<std::string> seq;
  for (const auto& e : h.Cb.Events()) {
    if (e.Name == "Reconnect" || e.Name == "LoginRsp" || e.Name == "Disconnect") {
      seq.push_back(e.Name + ":" + std::to_string(e.Name == "Disconnect" ? e.Code : e.Attempt) +
                    (e.Name == "LoginRsp" ? ":" + std::to_string(e.Code) : ""));
    }
  }
  EXPECT_EQ(seq, (std::vector<std::string>{"Disconnect:18", "Reconnect:1", "LoginRsp:1:6006", "Reconnect:2",
                                            "LoginRsp:2:6006"}));
  auto r = h.Cb.Named("Reconnect");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_GE(r[1].AtMs - r[0].AtMs, 2800) << "attempts are one ReconnectMsec apart";
  EXPECT_EQ(h.State(), 3);
  // The remembered group was dropped: a later login joins nothing again.
  ASSERT_EQ(server.Start(server.Port()), 0);
  server.ClearReceived();
  h.Cb.Clear();
  ASSERT_TRUE(h.LoginAndWait());
  SleepMs(300);
  EXPECT_EQ(server.Count(Cmd(ECmdType::GroupJoin_Req)), 0);
}

TEST(ClientReconnect, NoReloginEndsTheLoginAtOnce) {
  FakeSigServer server(Proto::Tcp);
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  ASSERT_EQ(h.Open(FastConf(Proto::Tcp), "alice", server.Port()), 0);
  ASSERT_TRUE(h.LoginAndWait());
  server.Stop();
  ASSERT_TRUE(h.Cb.WaitFor("Disconnect", 1, 3000));
  for (int i = 0; i < 100 && h.State() != 3; ++i) {
    SleepMs(10);
  }
  EXPECT_EQ(h.State(), 3);
  EXPECT_EQ(h.Cb.CountOf("Reconnect"), 0);
  CNetPkgIdx idx;
  EXPECT_EQ(h.Client->Message(idx, CSigMessage(), CNetSendRule(), false), -1);
  EXPECT_EQ(h.Cb.Named("MessageAck").back().Code, 6001);
}

TEST_P(ProtoTest, RestartedServerSeesTheClientLogInAgainAndRejoin) {
  FakeSigServer server(GetParam());
  ASSERT_EQ(server.Start(), 0);
  const uint16_t port = server.Port();
  ClientHarness h;
  CTesselConf conf = FastConf(GetParam());
  conf.ReconnectMax = 3;
  conf.KeepaliveTimeoutMsec = 2000;  // a KCP client only notices the silence
  ASSERT_EQ(h.Open(conf, "alice", port), 0);
  ASSERT_TRUE(h.LoginAndWait(5000));
  ASSERT_EQ(h.Join("room-1", "seat=3"), 0);
  ASSERT_EQ(h.Join("room-2"), 0);
  ASSERT_TRUE(h.Cb.WaitFor("GroupJoinRsp", 2, 3000));

  server.Stop();
  ASSERT_TRUE(h.Cb.WaitFor("Disconnect", 1, 5000));
  ASSERT_EQ(server.Start(port), 0);
  ASSERT_TRUE(h.Cb.WaitFor("LoginRsp", 2, 12000));
  auto relogin = h.Cb.Named("LoginRsp")[1];
  EXPECT_EQ(relogin.Code, 0);
  EXPECT_GE(relogin.Attempt, 1);
  EXPECT_EQ(h.State(), 1);
  ASSERT_TRUE(server.WaitCount(Cmd(ECmdType::GroupJoin_Req), 2, 3000));
  std::set<std::string> rejoined;
  for (const auto& p : server.Received()) {
    if (p.Idx.Command == Cmd(ECmdType::GroupJoin_Req)) {
      auto body = std::make_shared<CZDataBuf>();
      body->Copy(p.Bytes.data() + 20, static_cast<int>(p.Bytes.size() - 20));
      std::shared_ptr<CSigGroupJoinReq> req;
      ASSERT_EQ(CSigPkg::GetInstance()->ParseGroupJoinReq(body, req), 0);
      EXPECT_EQ(req->UserId, "alice");
      if (req->GroupId == "room-1") {
        EXPECT_EQ(req->GUExtInfo, "seat=3");
      }
      rejoined.insert(req->GroupId);
    }
  }
  EXPECT_EQ(rejoined, (std::set<std::string>{"room-1", "room-2"}));
  // The hold on the packet cache ended with the pass: queued requests flow.
  ASSERT_EQ(h.Send("bob", "after"), 0);
  ASSERT_TRUE(server.WaitCount(Cmd(ECmdType::Message), 1, 3000));
}

namespace {

std::vector<std::shared_ptr<CSigGroupJoinReq>> JoinRequests(FakeSigServer& server) {
  std::vector<std::shared_ptr<CSigGroupJoinReq>> out;
  for (const auto& p : server.Received()) {
    if (p.Idx.Command == Cmd(ECmdType::GroupJoin_Req)) {
      auto body = std::make_shared<CZDataBuf>();
      body->Copy(p.Bytes.data() + 20, static_cast<int>(p.Bytes.size() - 20));
      std::shared_ptr<CSigGroupJoinReq> req;
      if (CSigPkg::GetInstance()->ParseGroupJoinReq(body, req) == 0) {
        out.push_back(req);
      }
    }
  }
  return out;
}

int JoinsOf(FakeSigServer& server, const std::string& user) {
  int n = 0;
  for (const auto& req : JoinRequests(server)) {
    n += req->UserId == user ? 1 : 0;
  }
  return n;
}

// alice logged in over TCP, with three tries to log in again.
void LogInForReconnect(FakeSigServer& server, ClientHarness& h) {
  ASSERT_EQ(server.Start(), 0);
  CTesselConf conf = FastConf(Proto::Tcp);
  conf.ReconnectMax = 3;
  ASSERT_EQ(h.Open(conf, "alice", server.Port()), 0);
  ASSERT_TRUE(h.LoginAndWait(5000));
}

}  // namespace

// Asking to move another user in or out of a group leaves the client's own
// groups as they were: both are joined again after a lost login.
TEST(ClientReconnect, RequestsAboutAnotherUserKeepTheOwnGroupsForTheRejoin) {
  FakeSigServer server(Proto::Tcp);
  ClientHarness h;
  ASSERT_NO_FATAL_FAILURE(LogInForReconnect(server, h));
  const uint16_t port = server.Port();
  ASSERT_EQ(h.Join("room-1"), 0);
  ASSERT_EQ(h.Join("room-2"), 0);
  ASSERT_TRUE(h.Cb.WaitFor("GroupJoinRsp", 2, 3000));
  CNetSendRule rule;
  CNetPkgIdx idx;
  CSigGroupLeaveReq leave;
  leave.OperId = "alice";
  leave.UserId = "bob";
  leave.GroupId = "room-1";
  ASSERT_EQ(h.Client->GroupLeave(idx, leave, rule, false), 0);
  CSigGroupJoinReq join;
  join.OperId = "alice";
  join.UserId = "bob";
  join.GroupId = "room-2";
  ASSERT_EQ(h.Client->GroupJoin(idx, join, rule, false), 0);
  ASSERT_TRUE(server.WaitCount(Cmd(ECmdType::GroupJoin_Req), 3, 3000));
  ASSERT_TRUE(server.WaitCount(Cmd(ECmdType::GroupLeave_Req), 1, 3000));
  SleepMs(200);  // the answers naming bob arrive and are dropped
  // Every join answer the client passed on answers one of alice's own
  // (the pass begun by the login may have joined her groups once more).
  const int answered = h.Cb.CountOf("GroupJoinRsp");
  EXPECT_LE(answered, JoinsOf(server, "alice"));
  EXPECT_GE(answered, 2);
  EXPECT_EQ(h.Cb.CountOf("GroupLeaveRsp"), 0);

  server.Stop();
  ASSERT_TRUE(h.Cb.WaitFor("Disconnect", 1, 5000));
  server.ClearReceived();
  ASSERT_EQ(server.Start(port), 0);
  ASSERT_TRUE(h.Cb.WaitFor("LoginRsp", 2, 12000));
  ASSERT_EQ(h.Cb.Named("LoginRsp")[1].Code, 0);
  ASSERT_TRUE(server.WaitCount(Cmd(ECmdType::GroupJoin_Req), 2, 3000));
  SleepMs(200);
  std::set<std::string> rejoined;
  for (const auto& req : JoinRequests(server)) {
    EXPECT_EQ(req->UserId, "alice");
    rejoined.insert(req->GroupId);
  }
  EXPECT_EQ(rejoined, (std::set<std::string>{"room-1", "room-2"}));
}

namespace {

// Runs the whole process on one CPU and the calling thread in the idle
// class, so that any other thread that becomes ready (the client's send and
// network threads, the fake server) runs before the caller goes on: an
// answer is then handled before the request call returns.
class CallerLast {
 public:
  CallerLast() {
    CPU_ZERO(&m_all);
    sched_getaffinity(0, sizeof(m_all), &m_all);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &m_all)) {
        CPU_SET(c, &one);
        break;
      }
    }
    ForEachThread([&](pid_t tid) { sched_setaffinity(tid, sizeof(one), &one); });
    sched_param idle{};
    m_idle = pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) == 0;
  }
  ~CallerLast() {
    sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    ForEachThread([&](pid_t tid) { sched_setaffinity(tid, sizeof(m_all), &m_all); });
  }
  bool Active() const { return m_idle; }

 private:
  template <typename Fn>
  static void ForEachThread(Fn fn) {
    if (DIR* d = opendir("/proc/self/task")) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') {
          fn(static_cast<pid_t>(std::atoi(e->d_name)));
        }
      }
      closedir(d);
    }
  }
  cpu_set_t m_all;
  bool m_idle = false;
};

}  // namespace

// A join whose answer is handled before the call that sent it returns is
// still remembered as confirmed, and joined again after a lost login.
TEST(ClientReconnect, AJoinAnsweredBeforeItsCallReturnsIsJoinedAgain) {
  FakeSigServer server(Proto::Tcp);
  ClientHarness h;
  ASSERT_NO_FATAL_FAILURE(LogInForReconnect(server, h));
  const uint16_t port = server.Port();
  SleepMs(100);  // the pass begun by the login is over
  constexpr int kRooms = 10;
  std::set<std::string> rooms;
  {
    CallerLast order;
    ASSERT_TRUE(order.Active());
    for (int i = 0; i < kRooms; ++i) {
      const std::string room = "room-" + std::to_string(i);
      rooms.insert(room);
      ASSERT_EQ(h.Join(room), 0);
      ASSERT_TRUE(h.Cb.WaitFor("GroupJoinRsp", i + 1, 3000));
    }
  }

  server.Stop();
  ASSERT_TRUE(h.Cb.WaitFor("Disconnect", 1, 5000));
  server.ClearReceived();
  ASSERT_EQ(server.Start(port), 0);
  ASSERT_TRUE(h.Cb.WaitFor("LoginRsp", 2, 12000));
  ASSERT_EQ(h.Cb.Named("LoginRsp")[1].Code, 0);
  server.WaitCount(Cmd(ECmdType::GroupJoin_Req), kRooms, 3000);
  SleepMs(200);
  std::set<std::string> rejoined;
  for (const auto& req : JoinRequests(server)) {
    rejoined.insert(req->GroupId);
  }
  EXPECT_EQ(rejoined, rooms);
}

TEST(ClientKeepalive, SilentConnectionIsDeclaredDeadOnceWithinTimeoutPlusOneTick) {
  FakeSigServer server(Proto::Tcp);
  server.EchoKeepalive = false;
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  CTesselConf conf = FastConf(Proto::Tcp);
  conf.KeepaliveTimeoutMsec = 2000;
  ASSERT_EQ(h.Open(conf, "alice", server.Port()), 0);
  ASSERT_TRUE(h.LoginAndWait());
  // The last receipt is the login notice that follows the answer.
  ASSERT_TRUE(h.Cb.WaitFor("LoginNty", 1, 2000));
  const int64_t lastRecv = h.Cb.Named("LoginNty")[0].AtMs;
  ASSERT_TRUE(h.Cb.WaitFor("Disconnect", 1, 5000));
  auto d = h.Cb.Named("Disconnect")[0];
  EXPECT_EQ(d.Code, 9);
  EXPECT_EQ(d.Text, "Keepalive Timeout!");
  EXPECT_GT(d.AtMs - lastRecv, 2000);
  EXPECT_LE(d.AtMs - lastRecv, 2000 + 1000 + 150);
  SleepMs(1500);
  EXPECT_EQ(h.Cb.CountOf("Disconnect"), 1);
  EXPECT_GE(server.Count(0xFFFF), 1) << "keepalives were sent meanwhile";
  EXPECT_EQ(h.State(), 3);
}

TEST(ClientKeepalive, SwitchedOffSendsNoKeepaliveAndNeverTimesOut) {
  FakeSigServer server(Proto::Tcp);
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  CTesselConf conf = FastConf(Proto::Tcp);
  conf.KeepaliveEnable = false;
  conf.KeepaliveTimeoutMsec = 500;
  ASSERT_EQ(h.Open(conf, "alice", server.Port()), 0);
  ASSERT_TRUE(h.LoginAndWait());
  SleepMs(2500);
  EXPECT_EQ(server.Count(0xFFFF), 0);
  EXPECT_EQ(h.Cb.CountOf("Disconnect"), 0);
  EXPECT_EQ(h.State(), 1);
}

TEST(ClientRequests, LocalFailuresWhileLoggedInButDisconnectedGive6007) {
  FakeSigServer server(Proto::Tcp);
  ASSERT_EQ(server.Start(), 0);
  ClientHarness h;
  CTesselConf conf = FastConf(Proto::Tcp);
  conf.ReconnectMax = 5;
  conf.ReconnectMsec = 60000;  // keep the re-login from running during the test
  ASSERT_EQ(h.Open(conf, "alice", server.Port()), 0);
  ASSERT_TRUE(h.LoginAndWait());
  server.Stop();
  ASSERT_TRUE(h.Cb.WaitFor("Disconnect", 1, 3000));
  SleepMs(50);
  EXPECT_EQ(h.State(), 1) << "a re-login is pending, the login is not over";
  EXPECT_EQ(h.Join("g"), -1);
  auto j = h.Cb.Named("GroupJoinRsp");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].Code, 6007);
  EXPECT_EQ(j[0].Text, "Net Is Disconnect!");
  EXPECT_EQ(j[0].Who, "g");
}
