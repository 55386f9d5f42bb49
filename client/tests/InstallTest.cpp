// Installs the library into a temporary prefix, builds a small host project
// against the installed package, and runs the host against the fake server.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ClientHarness.h"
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
  for (const char* hidden : {"CTesselImp::", "CNetClient::", "CKcpClient::", "CSGJoinMgr::", "CTqLogState::", "CSigPkg::"}) {
    EXPECT_EQ(syms.find(hidden), std::string::npos) << hidden;
  }
}

TEST_F(InstalledTessel, HostLogsInJoinsAndReceivesAMessageFromASecondClient) {
  ASSERT_TRUE(fs::exists(host));
  for (auto proto : {FakeSigServer::Proto::Tcp, FakeSigServer::Proto::Kcp, FakeSigServer::Proto::Ws}) {
    FakeSigServer server(proto);
    ASSERT_EQ(server.Start(), 0);
    const std::string cmd = host + " " + std::to_string(ClientHarness::ProtoOf(proto)) + " " +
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
