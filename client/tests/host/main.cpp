// Logs in, joins a group, waits for one message, logs out. Prints one line
// per step; exit code 0 only when every step succeeded.
//   TesselHost <netproto 1|2|4> <port> <user> <group>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: TesselHost <netproto> <port> <user> <group>\n");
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
