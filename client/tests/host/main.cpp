// A host program that knows the client library only through its installed
// package. Two ways to run it:
//   TesselHost <netproto 1|2|4> <port> <user> <group>
//     logs in, joins a group, waits for one message, logs out; one line per
//     step, exit code 0 only when every step succeeded.
//   TesselHost drive <netproto 1|2|4> <port> <user>
//     reads commands from stdin (see RunDriven) and prints every callback
//     as one line on stdout, so that a test can steer it step by step.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "Tessel.h"

namespace {

class HostCb : public CTesselCb {
public:
  std::mutex Mutex;
  std::condition_variable Cond;
  int LoginCode = -1;
  int JoinCode = -1;
  int LogoutCode = -1;
  std::string Message;

  bool Wait(const std::function<bool()>& done, int seconds) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cond.wait_for(lock, std::chrono::seconds(seconds), done);
  }

  void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& r, CNetPkgIdx&, int) override { Set(LoginCode, r->Code); }
  void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& r, CNetPkgIdx&) override { Set(JoinCode, r->Code); }
  void OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>& r, CNetPkgIdx&) override { Set(LogoutCode, r->Code); }
  void OnMessage(std::shared_ptr<CSigMessage>& m, CNetPkgIdx&) override {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Message = m->SenderId + ":" + m->Content;
    }
    Cond.notify_all();
  }
  void OnLoginNty(std::shared_ptr<CSigLoginNty>&, CNetPkgIdx&) override {}
  void OnLogoutNty(std::shared_ptr<CSigLogoutNty>&, CNetPkgIdx&) override {}
  void OnGroupJoinNty(std::shared_ptr<CSigGroupJoinNty>&, CNetPkgIdx&) override {}
  void OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>&, CNetPkgIdx&) override {}
  void OnGroupLeaveNty(std::shared_ptr<CSigGroupLeaveNty>&, CNetPkgIdx&) override {}
  void OnGURoleSetRsp(std::shared_ptr<CSigGURoleSetRsp>&, CNetPkgIdx&) override {}
  void OnGUserInfoRsp(std::shared_ptr<CSigGUserInfoRsp>&, CNetPkgIdx&) override {}
  void OnGUserListRsp(std::shared_ptr<CSigGUserListRsp>&, CNetPkgIdx&) override {}
  void OnGUserSearchRsp(std::shared_ptr<CSigGUserSearchRsp>&, CNetPkgIdx&) override {}
  void OnGStreamListRsp(std::shared_ptr<CSigGStreamListRsp>&, CNetPkgIdx&) override {}
  void OnLUserInfoRsp(std::shared_ptr<CSigLUserInfoRsp>&, CNetPkgIdx&) override {}
  void OnLUserListRsp(std::shared_ptr<CSigLUserListRsp>&, CNetPkgIdx&) override {}
  void OnLUserSearchRsp(std::shared_ptr<CSigLUserSearchRsp>&, CNetPkgIdx&) override {}
  void OnMsgDeleteRsp(std::shared_ptr<CSigMsgDeleteRsp>&, CNetPkgIdx&) override {}
  void OnMsgObtainRsp(std::shared_ptr<CSigMsgObtainRsp>&, CNetPkgIdx&) override {}
  void OnReconnect(int) override {}
  void OnDisconnect(CNetResult&) override {}
  void OnSendResult(CNetResult&, CNetCacheNode&) override {}
  void OnMessageAck(std::shared_ptr<CSigMessageAck>&, CNetPkgIdx&) override {}

private:
  void Set(int& field, uint32_t code) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      field = static_cast<int>(code);
    }
    Cond.notify_all();
  }
};


// Prints every callback as one line: its name, then the fields a test
// checks. Lines are written whole and flushed at once.
class EventCb : public CTesselCb {
public:
  void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& r, CNetPkgIdx&, int attempt) override {
    Line("LOGIN_RSP " + std::to_string(r->Code) + " " + std::to_string(attempt) + " " + Id(r->UserId));
  }
  void OnLoginNty(std::shared_ptr<CSigLoginNty>& r, CNetPkgIdx&) override { Line("LOGIN_NTY " + Id(r->UserId)); }
  void OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>& r, CNetPkgIdx&) override {
    Line("LOGOUT_RSP " + std::to_string(r->Code) + " " + Id(r->UserId));
  }
  void OnLogoutNty(std::shared_ptr<CSigLogoutNty>& r, CNetPkgIdx&) override {
    Line("LOGOUT_NTY " + Id(r->UserId) + " " + std::to_string(r->OffReason));
  }
  void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& r, CNetPkgIdx&) override {
    Line("JOIN_RSP " + std::to_string(r->Code) + " " + Id(r->UserId) + " " + Id(r->GroupId));
  }
  void OnGroupJoinNty(std::shared_ptr<CSigGroupJoinNty>& r, CNetPkgIdx&) override {
    Line("JOIN_NTY " + Id(r->UserId) + " " + Id(r->GroupId));
  }
  void OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>& r, CNetPkgIdx&) override {
    Line("LEAVE_RSP " + std::to_string(r->Code) + " " + Id(r->UserId) + " " + Id(r->GroupId));
  }
  void OnGroupLeaveNty(std::shared_ptr<CSigGroupLeaveNty>& r, CNetPkgIdx&) override {
    Line("LEAVE_NTY " + Id(r->UserId) + " " + Id(r->GroupId));
  }
  void OnGURoleSetRsp(std::shared_ptr<CSigGURoleSetRsp>& r, CNetPkgIdx&) override { Answer("GUROLESET_RSP", r); }
  void OnGUserInfoRsp(std::shared_ptr<CSigGUserInfoRsp>& r, CNetPkgIdx&) override { Answer("GUSERINFO_RSP", r); }
  void OnGUserListRsp(std::shared_ptr<CSigGUserListRsp>& r, CNetPkgIdx&) override { Answer("GUSERLIST_RSP", r); }
  void OnGUserSearchRsp(std::shared_ptr<CSigGUserSearchRsp>& r, CNetPkgIdx&) override {
    Answer("GUSERSEARCH_RSP", r);
  }
  void OnGStreamListRsp(std::shared_ptr<CSigGStreamListRsp>& r, CNetPkgIdx&) override {
    Answer("GSTREAMLIST_RSP", r);
  }
  void OnLUserInfoRsp(std::shared_ptr<CSigLUserInfoRsp>& r, CNetPkgIdx&) override { Answer("LUSERINFO_RSP", r); }
  void OnLUserListRsp(std::shared_ptr<CSigLUserListRsp>& r, CNetPkgIdx&) override { Answer("LUSERLIST_RSP", r); }
  void OnLUserSearchRsp(std::shared_ptr<CSigLUserSearchRsp>& r, CNetPkgIdx&) override {
    Answer("LUSERSEARCH_RSP", r);
  }
  void OnMsgDeleteRsp(std::shared_ptr<CSigMsgDeleteRsp>& r, CNetPkgIdx&) override { Answer("MSGDELETE_RSP", r); }
  void OnMsgObtainRsp(std::shared_ptr<CSigMsgObtainRsp>& r, CNetPkgIdx&) override { Answer("MSGOBTAIN_RSP", r); }
  void OnReconnect(int attempt) override { Line("RECONNECT " + std::to_string(attempt)); }
  void OnDisconnect(CNetResult& result) override { Line("DISCONNECT " + std::to_string(result.Code)); }
  void OnSendResult(CNetResult&, CNetCacheNode&) override {}
  void OnMessage(std::shared_ptr<CSigMessage>& m, CNetPkgIdx&) override {
    Line("MESSAGE " + Id(m->SenderId) + ":" + Id(m->Content));
  }
  void OnMessageAck(std::shared_ptr<CSigMessageAck>& a, CNetPkgIdx&) override {
    Line("ACK " + std::to_string(a->Code) + " " + Id(a->MsgId));
  }

  void Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

private:
  template <typename R>
  void Answer(const char* name, std::shared_ptr<R>& r) {
    Line(std::string(name) + " " + std::to_string(r->Code) + " " + Id(r->OperId));
  }
  // Words stay one word on the line.
  static std::string Id(const std::string& s) { return s.empty() ? "-" : s; }

  std::mutex m_mutex;
};

// Commands, one a line:
//   login                      log in as the user given on the command line
//   join <group>               join a group
//   joinfor <user> <group>     ask to join another user to a group
//   leavefor <user> <group>    ask to take another user out of a group
//   say <to> <type> <text>     send a message
//   state                      print "STATE <login state>"
//   logout                     log out
//   quit                       end the program
// Each command prints "CMD <name> <result of the call>".
int RunDriven(int netProto, uint16_t port, const std::string& userId) {
  EventCb cb;
  std::shared_ptr<CTessel> client;
  TesselCreateSP(client);
  if (!client) {
    cb.Line("CREATE failed");
    return 1;
  }
  client->SetCallback(&cb);
  CTesselConf conf;
  conf.NetProto = netProto;
  conf.ConnectRetry = 0;
  conf.ReconnectMax = 20;
  conf.ReconnectMsec = 6000;
  // A KCP client notices a dead server only through the silence. The
  // keepalive goes out after 2000 ms without sending and is answered
  // only by a server that has not sent for 2000 ms either: allow for both.
  conf.KeepaliveTimeoutMsec = 6000;
  if (client->Init(conf) != 0 || client->Start() != 0) {
    cb.Line("INIT failed");
    return 1;
  }
  cb.Line("READY");
  CLoginInfo user;
  user.UserId = userId;
  user.UserName = userId + "-name";
  user.DeviceId = "dev-" + userId;
  CAddr server;
  server.IP = "127.0.0.1";
  server.Port = port;
  CNetSendRule rule;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    int rc = 0;
    CNetPkgIdx idx;
    if (cmd == "login") {
      CSigLoginReq req;
      req.UserId = user.UserId;
      req.UserName = user.UserName;
      req.DeviceId = user.DeviceId;
      rc = client->Login(idx, user, server, req, rule, false);
    } else if (cmd == "join" || cmd == "joinfor") {
      CSigGroupJoinReq req;
      req.OperId = user.UserId;
      req.UserId = user.UserId;
      if (cmd == "joinfor") {
        in >> req.UserId;
      }
      in >> req.GroupId;
      rc = client->GroupJoin(idx, req, rule, false);
    } else if (cmd == "leavefor") {
      CSigGroupLeaveReq req;
      req.OperId = user.UserId;
      in >> req.UserId >> req.GroupId;
      rc = client->GroupLeave(idx, req, rule, false);
    } else if (cmd == "say") {
      CSigMessage msg;
      msg.SenderId = user.UserId;
      in >> msg.RecverId >> msg.MsgType >> msg.Content;
      msg.MsgId = "m-" + msg.Content;
      rc = client->Message(idx, msg, rule, false);
    } else if (cmd == "state") {
      int state = 0;
      client->GetLoginState(state);
      rc = state;
    } else if (cmd == "logout") {
      CSigLogoutReq req;
      req.UserId = user.UserId;
      rc = client->Logout(idx, req, rule, false);
    } else if (cmd == "quit") {
      break;
    } else {
      cb.Line("CMD " + cmd + " unknown");
      continue;
    }
    cb.Line("CMD " + cmd + " " + std::to_string(rc));
  }
  client->Stop();
  client->Uninit();
  TesselDestroySP(client);
  cb.Line("BYE");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "drive") {
    return RunDriven(std::atoi(argv[2]), static_cast<uint16_t>(std::atoi(argv[3])), argv[4]);
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: TesselHost <netproto> <port> <user> <group>\n"
                 "       TesselHost drive <netproto> <port> <user>\n");
    return 2;
  }
  HostCb cb;
  std::shared_ptr<CTessel> client;
  TesselCreateSP(client);
  if (!client) {
    std::printf("CREATE failed\n");
    return 1;
  }
  client->SetCallback(&cb);
  CTesselConf conf;
  conf.NetProto = std::atoi(argv[1]);
  conf.ReconnectMax = 2;
  if (client->Init(conf) != 0 || client->Start() != 0) {
    std::printf("INIT failed\n");
    return 1;
  }
  CLoginInfo user;
  user.UserId = argv[3];
  user.UserName = argv[3];
  CAddr server;
  server.IP = "127.0.0.1";
  server.Port = static_cast<uint16_t>(std::atoi(argv[2]));
  CSigLoginReq login;
  login.UserId = user.UserId;
  CNetPkgIdx idx;
  CNetSendRule rule;
  int rc = 1;
  if (client->Login(idx, user, server, login, rule, false) == 0 && cb.Wait([&] { return cb.LoginCode >= 0; }, 10) &&
      cb.LoginCode == 0) {
    std::printf("LOGIN ok\n");
    CSigGroupJoinReq join;
    join.OperId = user.UserId;
    join.UserId = user.UserId;
    join.GroupId = argv[4];
    CNetPkgIdx jidx;
    if (client->GroupJoin(jidx, join, rule, false) == 0 && cb.Wait([&] { return cb.JoinCode >= 0; }, 10) &&
        cb.JoinCode == 0) {
      std::printf("JOIN ok\n");
      std::fflush(stdout);
      if (cb.Wait([&] { return !cb.Message.empty(); }, 20)) {
        std::printf("MESSAGE %s\n", cb.Message.c_str());
        CSigLogoutReq logout;
        logout.UserId = user.UserId;
        CNetPkgIdx oidx;
        if (client->Logout(oidx, logout, rule, false) == 0 && cb.Wait([&] { return cb.LogoutCode >= 0; }, 10) &&
            cb.LogoutCode == 0) {
          std::printf("LOGOUT ok\n");
          rc = 0;
        }
      }
    }
  }
  std::fflush(stdout);
  client->Stop();
  client->Uninit();
  TesselDestroySP(client);
  return rc;
}
