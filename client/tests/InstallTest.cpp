// Installs the library into a temporary prefix, builds a small host project
// against the installed package, and runs the host against the fake server.
#include <gtest/gtest.h>
#include "RequireTool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "ClientHarness.h"
#include "HostProcess.h"
#include "SignallingProcess.h"
#include "sig/ECmdType.h"
#include "sig/SigEnums.h"

namespace fs = std::filesystem;

namespace {

int RunCmd(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    return -1;
  }
  std::array<char, 512> buf{};
  std::string text;
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), p) != nullptr) {
    text += buf.data();
  }
  const int status = ::pclose(p);
  if (out != nullptr) {
    *out = text;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class InstalledTessel : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/tessel-install-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    prefix = root + "/prefix";
    std::string log;
    ASSERT_EQ(RunCmd(std::string("\"") + TESSEL_CMAKE + "\" --install \"" + TESSEL_BUILD_DIR +
                      "\" --component Tessel --prefix \"" + prefix + "\"",
                  &log),
              0)
        << log;
    ASSERT_EQ(RunCmd(std::string("\"") + TESSEL_CMAKE + "\" -S \"" + TESSEL_HOST_SRC + "\" -B \"" + root +
                      "/build\" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=\"" + prefix + "\"",
                  &log),
              0)
        << log;
    ASSERT_EQ(RunCmd(std::string("\"") + TESSEL_CMAKE + "\" --build \"" + root + "/build\" -j4", &log), 0) << log;
    host = root + "/build/TesselHost";
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static std::string root;
  static std::string prefix;
  static std::string host;
};

std::string InstalledTessel::root;
std::string InstalledTessel::prefix;
std::string InstalledTessel::host;

TEST_F(InstalledTessel, PackageHoldsTheLibraryHeadersAndConfig) {
  EXPECT_TRUE(fs::exists(prefix + "/lib/libTessel.so"));
  EXPECT_TRUE(fs::exists(prefix + "/include/Tessel/Tessel.h"));
  EXPECT_TRUE(fs::exists(prefix + "/include/Tessel/net/CNetPkgIdx.h"));
  EXPECT_TRUE(fs::exists(prefix + "/lib/cmake/Tessel/TesselConfig.cmake"));
  // Only the interface is exported: no internal class leaks out.
  std::string syms;
  ASSERT_EQ(RunCmd("nm -D --defined-only -C \"" + prefix + "/lib/libTessel.so\"", &syms), 0);
  EXPECT_NE(syms.find("TesselCreateSP"), std::string::npos);
  EXPECT_NE(syms.find("CTesselConf::CTesselConf()"), std::string::npos);
  // (Instantiations of std templates over our types keep std's visibility;
  // they are not our symbols.)
  std::istringstream lines(syms);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("std::") != std::string::npos) {
      continue;
    }
    for (const char* hidden :
         {"CTesselImp::", "CNetClient::", "CKcpClient::", "CSGJoinMgr::", "CTqLogState::", "CSigPkg::"}) {
      EXPECT_EQ(line.find(hidden), std::string::npos) << line;
    }
  }
}

// The host resolves the client library from the installed prefix, and no
// part of the build tree.
TEST_F(InstalledTessel, HostLoadsTheInstalledLibrary) {
  ASSERT_TRUE(fs::exists(host));
  std::string deps;
  ASSERT_EQ(RunCmd("ldd \"" + host + "\"", &deps), 0) << deps;
  EXPECT_NE(deps.find("=> " + prefix + "/lib/libTessel.so"), std::string::npos) << deps;
  EXPECT_EQ(deps.find(TESSEL_BUILD_DIR), std::string::npos) << deps;
}

TEST_F(InstalledTessel, HostLogsInJoinsAndReceivesAMessageFromASecondClient) {
  ASSERT_TRUE(fs::exists(host));
  for (auto proto : {FakeSigServer::Proto::Tcp, FakeSigServer::Proto::Kcp, FakeSigServer::Proto::Ws}) {
    FakeSigServer server(proto);
    ASSERT_EQ(server.Start(), 0);
    const std::string cmd = host + " " + std::to_string(NetProtoOf(proto)) + " " +
                            std::to_string(server.Port()) + " host-user room-7";
    std::string out;
    int rc = -1;
    std::thread runner([&] { rc = RunCmd(cmd, &out); });
    // The second client speaks once the host has joined.
    ASSERT_TRUE(server.WaitCount(static_cast<uint16_t>(ECmdType::GroupJoin_Req), 1, 10000));
    ClientHarness second;
    ASSERT_EQ(second.Open(FastConf(proto), "second", server.Port()), 0);
    ASSERT_TRUE(second.LoginAndWait(5000));
    ASSERT_EQ(second.Send("room-7", "hello-host"), 0);
    runner.join();
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("MESSAGE second:hello-host"), std::string::npos) << out;
    EXPECT_NE(out.find("LOGOUT ok"), std::string::npos) << out;
  }
}

// Against the real server, with the installed host as the client under
// test. Skipped until the Signalling program is built into the same bin
// folder.
namespace {

bool SawJoinNotice(RecordingCb& cb, const std::string& user, const std::string& group, int timeoutMs) {
  const int64_t end = GetSteadyMs() + timeoutMs;
  do {
    for (const auto& e : cb.Named("GroupJoinNty")) {
      if (e.Who == user && e.Text == group) {
        return true;
      }
    }
    SleepMs(20);
  } while (GetSteadyMs() < end);
  return false;
}

// A client of the test process, logged in and joined to group.
std::unique_ptr<ClientHarness> Member(FakeSigServer::Proto proto, const std::string& user, uint16_t port,
                                      const std::string& group) {
  auto c = std::make_unique<ClientHarness>();
  if (c->Open(FastConf(proto), user, port) != 0 || !c->LoginAndWait(5000)) {
    return nullptr;
  }
  if (group.empty()) {
    return c;
  }
  const int before = c->Cb.CountOf("GroupJoinRsp");
  if (c->Join(group) != 0 || !c->Cb.WaitFor("GroupJoinRsp", before + 1, 5000) ||
      c->Cb.Named("GroupJoinRsp").back().Code != 0) {
    return nullptr;
  }
  return c;
}

}  // namespace

TEST_F(InstalledTessel, AgainstSignallingHostTalksRelogsInAndRejoins) {
  VISORRA_REQUIRE_TOOL(SignallingProcess::Available(), "the built Signalling (" << SignallingProcess::Binary() << ")");
  ASSERT_TRUE(fs::exists(host));
  for (auto proto : {FakeSigServer::Proto::Kcp, FakeSigServer::Proto::Tcp, FakeSigServer::Proto::Ws}) {
    const int netProto = NetProtoOf(proto);
    SCOPED_TRACE("net proto " + std::to_string(netProto));
    SignallingProcess sig;
    ASSERT_TRUE(sig.Start());
    const uint16_t port = proto == FakeSigServer::Proto::Kcp   ? sig.UdpPort
                          : proto == FakeSigServer::Proto::Tcp ? sig.TcpPort
                                                               : sig.WsPort;
    HostProcess hp;
    ASSERT_TRUE(hp.Start(host, netProto, port, "host-user")) << hp.Transcript();

    // 1. The host logs in, joins and gets a group message from a second client.
    hp.Send("login");
    ASSERT_TRUE(hp.WaitLine("LOGIN_RSP 0 0 host-user", 1, 10000)) << hp.Transcript();
    auto second = Member(proto, "second", port, "room-9");
    ASSERT_NE(second, nullptr);
    hp.Send("join room-9");
    ASSERT_TRUE(hp.WaitLine("JOIN_RSP 0 host-user room-9", 1, 5000)) << hp.Transcript();
    EXPECT_TRUE(SawJoinNotice(second->Cb, "host-user", "room-9", 5000));
    CSigMessage msg;
    msg.SenderId = "second";
    msg.RecverId = "room-9";
    msg.MsgType = static_cast<uint32_t>(EMsgType::MsgGroup);
    msg.MsgId = "m1";
    msg.Content = "hello-host";
    CNetPkgIdx idx;
    CNetSendRule rule;
    rule.Flag = 1;
    ASSERT_EQ(second->Client->Message(idx, msg, rule, false), 0);
    ASSERT_TRUE(hp.WaitLine("MESSAGE second:hello-host", 1, 5000)) << hp.Transcript();

    // 2. The server refuses to move another user and says so in answers
    // that name that user: none reaches the host. A later answer of its
    // own shows the refusals had their time to arrive.
    hp.Send("joinfor someone-else room-9");
    hp.Send("leavefor someone-else room-9");
    hp.Send("join room-10");
    ASSERT_TRUE(hp.WaitLine("JOIN_RSP 0 host-user room-10", 1, 5000)) << hp.Transcript();
    SleepMs(300);
    EXPECT_EQ(hp.Transcript().find("someone-else"), std::string::npos) << hp.Transcript();
    EXPECT_EQ(hp.CountOf("LEAVE_RSP"), 0) << hp.Transcript();

    // 3. Kill the server. The host notices, and its first attempt to log
    // in again fails while the server is down.
    second.reset();
    sig.Stop();
    ASSERT_TRUE(hp.WaitLine("DISCONNECT", 1, 12000)) << hp.Transcript();
    ASSERT_TRUE(hp.WaitLine("RECONNECT 1", 1, 15000)) << hp.Transcript();
    ASSERT_TRUE(hp.WaitLine("LOGIN_RSP", 2, 10000)) << hp.Transcript();
    EXPECT_EQ(hp.Matching("LOGIN_RSP")[1].rfind("LOGIN_RSP 0 ", 0), std::string::npos) << hp.Transcript();
    // Restarted, with a member in room-9 before the host's next attempt
    // (one reconnect period later): the host logs in by itself, joins both
    // its groups again and the member hears of it.
    const int64_t restartAt = GetSteadyMs();
    ASSERT_TRUE(sig.Start());
    auto watcher = Member(proto, "watcher", port, "room-9");
    ASSERT_NE(watcher, nullptr);
    const int64_t readyMs = GetSteadyMs() - restartAt;
    ASSERT_TRUE(hp.WaitLine("LOGIN_RSP 0 ", 2, 20000)) << hp.Transcript();
    EXPECT_EQ(hp.CountOf("RECONNECT"), hp.CountOf("LOGIN_RSP") - 1) << hp.Transcript();
    EXPECT_TRUE(hp.WaitLine("JOIN_RSP 0 host-user room-9", 2, 5000)) << hp.Transcript();
    EXPECT_TRUE(hp.WaitLine("JOIN_RSP 0 host-user room-10", 2, 5000)) << hp.Transcript();
    EXPECT_TRUE(SawJoinNotice(watcher->Cb, "host-user", "room-9", 5000))
        << "watcher was in the room " << readyMs << " ms after the restart\n"
        << hp.Transcript();
    // It is in the room again: messages reach it.
    msg.SenderId = "watcher";
    msg.MsgId = "m2";
    msg.Content = "welcome-back";
    ASSERT_EQ(watcher->Client->Message(idx, msg, rule, false), 0);
    EXPECT_TRUE(hp.WaitLine("MESSAGE watcher:welcome-back", 1, 5000)) << hp.Transcript();

    // 4. Several logins are not allowed: a second login of the same user
    // ends the host's, and the host does not log in again by itself.
    const int reconnects = hp.CountOf("RECONNECT");
    auto twin = Member(proto, "host-user", port, "");
    ASSERT_NE(twin, nullptr);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      hp.Send("state");
      SleepMs(50);
      ended = hp.CountOf("CMD state 3") > 0;
    }
    EXPECT_TRUE(ended) << hp.Transcript();
    EXPECT_TRUE(hp.WaitLine("LOGIN_NTY host-user", 1, 3000)) << hp.Transcript();
    EXPECT_EQ(twin->State(), 1);
    hp.Send("say room-9 2 after-end");
    EXPECT_TRUE(hp.WaitLine("CMD say -1", 1, 3000)) << hp.Transcript();
    EXPECT_TRUE(hp.WaitLine("ACK 6001 m-after-end", 1, 3000)) << hp.Transcript();
    SleepMs(6500);  // longer than the host's reconnect period
    EXPECT_EQ(hp.CountOf("RECONNECT"), reconnects) << hp.Transcript();
    EXPECT_EQ(twin->State(), 1);
    EXPECT_EQ(hp.Finish(), 0) << hp.Transcript();
  }
}
