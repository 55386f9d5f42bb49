// The program's command line, configuration and start/stop as seen from
// outside: exit codes, texts on standard output, and the log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SignallingConfig.h"
#include "SignallingProcess.h"

using namespace sigtest;

namespace {

struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    bool writeConfig;
    const char* stdoutText;
};

TEST(SignallingLifecycleTest, CommandLineAndConfigurationFailuresExitWithMinusOne)
{
    const std::vector<ExitCase> cases = {
        {"unknown option", {"-x"}, true, "parse arg params error!\n"},
        {"unknown long option", {"--bogus"}, true, "parse arg params error!\n"},
        {"no arguments", {}, true, "parse config error!\n"},
        {"missing file", {"-c", "no-such-file.xml"}, true, "parse config error!\n"},
        {"-c without a value", {"-c"}, true, "parse config error!\n"},
        {"file that is not XML", {"-c", "stdout.txt"}, false, "parse config error!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignallingProcess p;
        ASSERT_TRUE(p.Launch(c.args, c.writeConfig));
        EXPECT_EQ(255, p.Wait(10000));  // -1
        EXPECT_NE(std::string::npos, p.Stdout().find(c.stdoutText)) << p.Stdout();
        EXPECT_TRUE(p.LogLines().empty());  // nothing is logged before the logger runs
    }
}

TEST(SignallingLifecycleTest, NeitherIPv4NorIPv6FailsInitAfterTheVersionLine)
{
    SignallingProcess p;
    p.keys["EnableIPv4"] = "0";
    p.keys["EnableIPv6"] = "0";
    ASSERT_TRUE(p.Launch({"-c", "configure.xml"}));
    EXPECT_EQ(255, p.Wait(10000));
    const auto texts = p.LogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("signalling 0.0.1", texts.front());
    EXPECT_FALSE(FindInOrder(texts, {"signalling 0.0.1", "not ipv4 and not ipv6", "Server Init Failed, Exit!"}).empty());
    // Nothing was made, so nothing is stopped.
    EXPECT_TRUE(FindInOrder(texts, {"Event Engine Stop!"}).empty());
    // No listener was opened.
    auto c = SigTestClient::Make(SigTransport::Tcp);
    EXPECT_FALSE(c->Connect(p.TcpPort(), 500));
}

// A server whose store does not open would drop every login unanswered:
// it must not start at all.
TEST(SignallingLifecycleTest, AStoreThatDoesNotOpenFailsTheStart)
{
    struct StoreCase {
        const char* name;
        std::map<std::string, std::string> keys;
        const char* storeText;
    };
    const std::string nobody = std::to_string(sigconf::FreePort(SOCK_STREAM));
    const std::vector<StoreCase> cases = {
        {"MariaDB address nothing listens on",
         {{"RDBType", "1"}, {"MySQLHost", "127.0.0.1"}, {"MySQLPort", nobody}, {"MySQLUser", "sig"},
          {"MySQLPswd", "pw"}, {"MySQLDBName", "sigdb"}},
         "Can't connect"},
        {"SQLite file in a folder that does not exist",
         {{"RDBType", "2"}, {"SQLiteDBFile", "/nonexistent-folder/sub/signalling.db"}},
         "unable to open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignallingProcess p;
        p.keys = c.keys;
        p.keys["EnableDBEngine"] = "1";
        ASSERT_TRUE(p.Launch({"-c", "configure.xml"}));
        EXPECT_EQ(255, p.Wait(20000));
        const auto texts = p.LogTexts();
        EXPECT_FALSE(FindInOrder(texts, {"signalling 0.0.1", "SDBEngine Init Failed!", "Server Init Failed, Exit!"})
                         .empty())
            << p.AllOutput();
        EXPECT_TRUE(FindInOrder(texts, {"Server Run End!"}).empty());
        EXPECT_NE(std::string::npos, p.AllOutput().find(c.storeText)) << "the store says why";
        auto client = SigTestClient::Make(SigTransport::Tcp);
        EXPECT_FALSE(client->Connect(p.TcpPort(), 500)) << "no listener was opened";
    }
}

TEST(SignallingLifecycleTest, ALogThatCannotBeWrittenFailsTheStart)
{
    SignallingProcess p;
    // The log folder's name is taken by a plain file.
    { std::ofstream(p.Dir() + "/log") << "not a folder"; }
    ASSERT_TRUE(p.Launch({"-c", "configure.xml"}));
    EXPECT_EQ(255, p.Wait(10000));
    EXPECT_NE(std::string::npos, p.Stdout().find("log start error!\n")) << p.Stdout();
    auto client = SigTestClient::Make(SigTransport::Tcp);
    EXPECT_FALSE(client->Connect(p.TcpPort(), 500)) << "the server did not run";
}

TEST(SignallingLifecycleTest, ARunningServerStopsInOrderOnSigterm)
{
    SignallingProcess p;
    p.keys["EnableDBEngine"] = "1";
    p.keys["RDBType"] = "2";
    p.keys["SQLiteDBFile"] = "store.db";
    ASSERT_TRUE(p.Start()) << p.Stdout();
    // It serves before it stops.
    auto c = SigTestClient::Make(SigTransport::Tcp);
    ASSERT_TRUE(c->Connect(p.TcpPort()));
    ASSERT_TRUE(c->Send(Login("u1", 1)));
    std::string pkt;
    EXPECT_TRUE(c->WaitCmd(0x8001, pkt));
    c->Close();

    EXPECT_EQ(0, p.Stop());
    const auto texts = p.LogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("signalling 0.0.1", texts.front());
    const std::vector<std::string> order = {
        "Server Run End!",     "Event Engine Stop!", "Net Np Engine Stop!", "Net Tcp Engine Stop!",
        "Net Kcp Engine Stop!", "Net Cache Stop!",    "SDBEngine Stop!",     "SWork Engine Stop!",
    };
    EXPECT_FALSE(FindInOrder(texts, order).empty()) << ::testing::PrintToString(texts);
    // No Redis components were configured, so none reports a stop.
    EXPECT_TRUE(FindInOrder(texts, {"Redis Pub Stop!"}).empty());
}

TEST(SignallingLifecycleTest, WithoutTheStoreNoStoreStopIsLogged)
{
    SignallingProcess p;
    ASSERT_TRUE(p.Start()) << p.Stdout();
    EXPECT_EQ(0, p.Stop());
    const auto texts = p.LogTexts();
    EXPECT_FALSE(FindInOrder(texts, {"Net Cache Stop!", "SWork Engine Stop!"}).empty());
    EXPECT_TRUE(FindInOrder(texts, {"SDBEngine Stop!"}).empty());
}

TEST(SignallingLifecycleTest, DifferentTcpAndUdpPortsAreEachUsedForTheirTransport)
{
    // A UDP port of its own for KCP, next to the TCP port Start picks.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len));
    const uint16_t udp = ntohs(a.sin_port);
    close(fd);

    SignallingProcess q;
    q.keys["SignalUdpPort"] = std::to_string(udp);
    ASSERT_TRUE(q.Start());
    ASSERT_NE(udp, q.TcpPort());
    auto k = SigTestClient::Make(SigTransport::Kcp);
    ASSERT_TRUE(k->Connect(udp));
    ASSERT_TRUE(k->Send(Login("k1", 1)));
    std::string pkt;
    EXPECT_TRUE(k->WaitCmd(0x8001, pkt));
    auto t = SigTestClient::Make(SigTransport::Tcp);
    ASSERT_TRUE(t->Connect(q.TcpPort()));
    ASSERT_TRUE(t->Send(Login("t1", 2)));
    EXPECT_TRUE(t->WaitCmd(0x8001, pkt));
    // Nothing answers KCP on the TCP port number.
    auto wrong = SigTestClient::Make(SigTransport::Kcp);
    EXPECT_FALSE(wrong->Connect(q.TcpPort(), 600));
    k->Close();
    t->Close();
    EXPECT_EQ(0, q.Stop());
}

}  // namespace
