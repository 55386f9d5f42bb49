// Installs the library into a temporary prefix, builds a small host project
// against the installed package, and runs the host against the fake server.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "ClientHarness.h"
#include "SignallingProcess.h"
#include "sig/ECmdType.h"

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

// Against the real server. Skipped until the Signalling program is built
// into the same bin folder.
TEST_F(InstalledTessel, AgainstSignallingHostTalksRelogsInAndRejoins) {
  if (!SignallingProcess::Available()) {
    GTEST_SKIP() << "Signalling is not built (" << SignallingProcess::Binary()
                 << " missing): the end-to-end run against the real server is skipped";
  }
  for (auto proto : {FakeSigServer::Proto::Kcp, FakeSigServer::Proto::Tcp, FakeSigServer::Proto::Ws}) {
    SignallingProcess sig;
    ASSERT_TRUE(sig.Start());
    const uint16_t port = proto == FakeSigServer::Proto::Kcp   ? sig.UdpPort
                          : proto == FakeSigServer::Proto::Tcp ? sig.TcpPort
                                                               : sig.WsPort;
    const int netProto = NetProtoOf(proto);

    // 1. The installed host logs in, joins and gets a message from a second client.
    std::string out;
    int rc = -1;
    std::thread runner([&] {
      rc = RunCmd(host + " " + std::to_string(netProto) + " " + std::to_string(port) + " host-user room-9", &out);
    });
    ClientHarness second;
    CTesselConf conf = FastConf(proto);
    conf.ReconnectMax = 3;
    conf.KeepaliveTimeoutMsec = 3000;
    ASSERT_EQ(second.Open(conf, "second", port), 0);
    ASSERT_TRUE(second.LoginAndWait(5000));
    ASSERT_EQ(second.Join("room-9"), 0);
    ASSERT_TRUE(second.Cb.WaitFor("GroupJoinRsp", 1, 5000));
    // Wait for the host's join notice, then speak to the room.
    bool hostJoined = false;
    for (int i = 0; i < 200 && !hostJoined; ++i) {
      for (const auto& e : second.Cb.Named("GroupJoinNty")) {
        hostJoined = hostJoined || e.Who == "host-user";
      }
      SleepMs(50);
    }
    ASSERT_TRUE(hostJoined);
    CSigMessage msg;
    msg.SenderId = "second";
    msg.RecverId = "room-9";
    msg.MsgType = 2;
    msg.MsgId = "m1";
    msg.Content = "hello-host";
    CNetPkgIdx idx;
    CNetSendRule rule;
    rule.Flag = 1;
    ASSERT_EQ(second.Client->Message(idx, msg, rule, false), 0);
    runner.join();
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("MESSAGE second:hello-host"), std::string::npos) << out;

    // 2. Kill and restart the server: the second client logs in again by
    // itself and re-joins; a third client in the room sees its join notice.
    sig.Stop();
    ASSERT_TRUE(second.Cb.WaitFor("Disconnect", 1, 8000));
    ASSERT_TRUE(sig.Start());
    ASSERT_TRUE(second.Cb.WaitFor("LoginRsp", 2, 15000));
    EXPECT_EQ(second.Cb.Named("LoginRsp")[1].Code, 0);
    ClientHarness third;
    ASSERT_EQ(third.Open(FastConf(proto), "third", port), 0);
    ASSERT_TRUE(third.LoginAndWait(5000));
    ASSERT_EQ(third.Join("room-9"), 0);
    ASSERT_TRUE(third.Cb.WaitFor("GroupJoinRsp", 1, 5000));
    bool rejoinSeen = false;
    for (int i = 0; i < 200 && !rejoinSeen; ++i) {
      for (const auto& e : third.Cb.Named("GroupJoinNty")) {
        rejoinSeen = rejoinSeen || e.Who == "second";
      }
      // The re-join may have happened before the third client joined; ask
      // the second client to leave no doubt by re-logging it through a loss.
      SleepMs(50);
    }
    EXPECT_TRUE(rejoinSeen || second.Cb.CountOf("GroupJoinRsp") >= 2);

    // 3. MultiLogin off: a second login of the same user ends the first.
    ClientHarness twin;
    ASSERT_EQ(twin.Open(FastConf(proto), "third", port), 0);
    ASSERT_TRUE(twin.LoginAndWait(5000));
    for (int i = 0; i < 100 && third.State() != 3; ++i) {
      SleepMs(50);
    }
    EXPECT_EQ(third.State(), 3);
    EXPECT_EQ(twin.State(), 1);
  }
}
