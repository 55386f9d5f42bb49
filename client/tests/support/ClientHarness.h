#pragma once

#include <memory>
#include <string>

#include "FakeSigServer.h"
#include "RecordingCb.h"
#include "Tessel.h"

// One client created through the library's entry points, with a recorder.
struct ClientHarness {
  std::shared_ptr<CTessel> Client;
  RecordingCb Cb;
  CLoginInfo User;
  CAddr Server;

  int Open(const CTesselConf& conf, const std::string& userId, uint16_t port) {
    TesselCreateSP(Client);
    Client->SetCallback(&Cb);
    User.UserId = userId;
    User.UserName = userId + "-name";
    User.UserKey = "secret-key";
    User.DeviceId = "dev-" + userId;
    Server.IP = "127.0.0.1";
    Server.Port = port;
    if (Client->Init(conf) != 0) {
      return -1;
    }
    return Client->Start();
  }

  void Close() {
    if (Client) {
      Client->Stop();
      Client->Uninit();
      TesselDestroySP(Client);
    }
  }

  ~ClientHarness() { Close(); }

  int Login(CNetPkgIdx& idx, bool direct = false) {
    CSigLoginReq req;
    req.UserId = User.UserId;
    req.UserName = User.UserName;
    req.UserKey = User.UserKey;
    req.DeviceId = User.DeviceId;
    CNetSendRule rule;
    idx = CNetPkgIdx();
    return Client->Login(idx, User, Server, req, rule, direct);
  }
  int Login() {
    CNetPkgIdx idx;
    return Login(idx);
  }
  bool LoginAndWait(int ms = 3000) {
    const int before = Cb.CountOf("LoginRsp");
    if (Login() != 0) {
      return false;
    }
    if (!Cb.WaitFor("LoginRsp", before + 1, ms)) {
      return false;
    }
    return State() == 1;
  }
  int State() {
    int s = 0;
    Client->GetLoginState(s);
    return s;
  }
  int Join(const std::string& group, const std::string& ext = "ext") {
    CSigGroupJoinReq req;
    req.OperId = User.UserId;
    req.UserId = User.UserId;
    req.GroupId = group;
    req.GUExtInfo = ext;
    CNetPkgIdx idx;
    CNetSendRule rule;
    return Client->GroupJoin(idx, req, rule, false);
  }
  int Send(const std::string& to, const std::string& content, bool direct = false) {
    CSigMessage msg;
    msg.SenderId = User.UserId;
    msg.RecverId = to;
    msg.MsgId = "m-" + content;
    msg.MsgType = 1;
    msg.Content = content;
    CNetPkgIdx idx;
    CNetSendRule rule;
    rule.Flag = 1;
    return Client->Message(idx, msg, rule, direct);
  }
  int Logout() {
    CSigLogoutReq req;
    req.UserId = User.UserId;
    req.LoginId = "host-filled";
    CNetPkgIdx idx;
    CNetSendRule rule;
    return Client->Logout(idx, req, rule, false);
  }
};

inline CTesselConf FastConf(FakeSigServer::Proto proto) {
  CTesselConf conf;
  conf.NetProto = NetProtoOf(proto);
  conf.ConnectRetry = 1;
  conf.ReconnectMax = 0;
  conf.KeepaliveTimeoutMsec = 15000;
  return conf;
}
