// The XML configuration: every key's default and its parsing rule.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <unistd.h>

#include "config/CConfig.h"
#include "support/TempDir.h"

namespace {

// Every key with its field as text, so one table can check all of them.
std::map<std::string, std::function<std::string(const CConfig&)>> Fields()
{
    std::map<std::string, std::function<std::string(const CConfig&)>> f;
#define TEXT_FIELD(k) f[#k] = [](const CConfig& c) { return c.k; };
#define NUM_FIELD(k) f[#k] = [](const CConfig& c) { return std::to_string(c.k); };
    NUM_FIELD(EnableIPv4) NUM_FIELD(EnableIPv6) TEXT_FIELD(InnerIPv4) TEXT_FIELD(OuterIPv4)
    TEXT_FIELD(InnerIPv6) TEXT_FIELD(OuterIPv6) TEXT_FIELD(IFName) NUM_FIELD(BSetIFScopeId)
    NUM_FIELD(SignalUdpPort) NUM_FIELD(SignalTcpPort) NUM_FIELD(SignalWSPort) NUM_FIELD(SignalWSSPort) NUM_FIELD(EnableWS)
    TEXT_FIELD(WssServerName) TEXT_FIELD(WssCertificateFile) TEXT_FIELD(WssPrivateKeyFile)
    TEXT_FIELD(WssChainFile) TEXT_FIELD(WssCACertificateFile) TEXT_FIELD(WssCAPrivateKeyFile)
    NUM_FIELD(HttpPort) TEXT_FIELD(HttpAddr) NUM_FIELD(EnableRedisSub) NUM_FIELD(EnableRedisPub)
    NUM_FIELD(RedisPort) TEXT_FIELD(RedisHost) TEXT_FIELD(RedisPswd) NUM_FIELD(RDBType)
    NUM_FIELD(EnableDBEngine) NUM_FIELD(MySQLPort) TEXT_FIELD(MySQLHost) TEXT_FIELD(MySQLUser)
    TEXT_FIELD(MySQLPswd) TEXT_FIELD(MySQLDBName) TEXT_FIELD(SQLiteDBFile)
    NUM_FIELD(GUserCountPushIntervalMS) NUM_FIELD(GMsgCountCheckIntervalMS)
    NUM_FIELD(GMsgCountPerInterval) NUM_FIELD(GUserCountThreshold) NUM_FIELD(NetActiveSvrTimeoutMsec)
#undef TEXT_FIELD
#undef NUM_FIELD
    return f;
}

const std::map<std::string, std::string> kDefaults = {
    {"EnableIPv4", "0"}, {"EnableIPv6", "0"}, {"InnerIPv4", ""}, {"OuterIPv4", ""},
    {"InnerIPv6", ""}, {"OuterIPv6", ""}, {"IFName", "eth0"}, {"BSetIFScopeId", "0"},
    {"SignalUdpPort", "1979"}, {"SignalTcpPort", "1979"}, {"SignalWSPort", "1980"},
    {"SignalWSSPort", "1981"}, {"EnableWS", "1"}, {"WssServerName", ""}, {"WssCertificateFile", ""},
    {"WssPrivateKeyFile", ""}, {"WssChainFile", ""}, {"WssCACertificateFile", ""},
    {"WssCAPrivateKeyFile", ""}, {"HttpPort", "80"}, {"HttpAddr", "0.0.0.0"},
    {"EnableRedisSub", "0"}, {"EnableRedisPub", "0"}, {"RedisPort", "0"}, {"RedisHost", ""},
    {"RedisPswd", ""}, {"RDBType", "0"}, {"EnableDBEngine", "0"}, {"MySQLPort", "0"},
    {"MySQLHost", ""}, {"MySQLUser", ""}, {"MySQLPswd", ""}, {"MySQLDBName", ""},
    {"SQLiteDBFile", ""}, {"GUserCountPushIntervalMS", "10000"}, {"GMsgCountCheckIntervalMS", "1000"},
    {"GMsgCountPerInterval", "5"}, {"GUserCountThreshold", "100"}, {"NetActiveSvrTimeoutMsec", "20000"},
};

std::string Cwd()
{
    char buf[4096];
    return ::getcwd(buf, sizeof(buf)) ? buf : "";
}

TEST(Config, EveryKeyIsInTheTables)
{
    EXPECT_EQ(39u, Fields().size());
    EXPECT_EQ(Fields().size(), kDefaults.size());
    for (const auto& kv : kDefaults)
        EXPECT_TRUE(Fields().count(kv.first)) << kv.first;
}

TEST(Config, OnlyLogConfigGivesEveryDefault)
{
    TempDir dir;
    const std::string path = dir.Write("c.xml", "<LOGCONFIG><BAsync>1</BAsync></LOGCONFIG>\n");
    CConfig cfg;
    cfg.RDBType = 99;   // overwritten by the default
    ASSERT_EQ(0, cfg.Parse(path));
    auto fields = Fields();
    for (const auto& kv : kDefaults)
        EXPECT_EQ(kv.second, fields[kv.first](cfg)) << kv.first;
}

struct ValueCase {
    const char* key;
    std::string text;      // element content as written in the file
    std::string expected;  // field as text; "@cwd/" prefix = working directory
};

class ConfigValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ConfigValues, ReadsAsItsTypeSays)
{
    const ValueCase& c = GetParam();
    TempDir dir;
    const std::string xml = std::string("<XMLCONFIG><") + c.key + ">" + c.text + "</" + c.key +
                            "></XMLCONFIG><LOGCONFIG/>";
    CConfig cfg;
    ASSERT_EQ(0, cfg.Parse(dir.Write("c.xml", xml)));
    std::string expected = c.expected;
    if (expected.rfind("@cwd/", 0) == 0)
        expected = Cwd() + expected.substr(4);
    EXPECT_EQ(expected, Fields()[c.key](cfg)) << c.key << " = [" << c.text << "]";
    // Every other key keeps its default.
    auto fields = Fields();
    for (const auto& kv : kDefaults)
        if (kv.first != c.key) {
            EXPECT_EQ(kv.second, fields[kv.first](cfg)) << kv.first;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfigValues,
    ::testing::Values(
        ValueCase{"EnableIPv6", "true", "0"},
        ValueCase{"EnableIPv6", "yes", "0"},
        ValueCase{"EnableIPv6", "1", "1"},
        ValueCase{"EnableIPv6", "2", "1"},
        ValueCase{"EnableIPv6", "-1", "1"},
        ValueCase{"EnableIPv4", " 1 ", "1"},
        ValueCase{"EnableIPv4", "0", "0"},
        ValueCase{"EnableDBEngine", "7abc", "1"},
        ValueCase{"EnableWS", "0", "0"},
        ValueCase{"EnableWS", " 0 ", "0"},
        ValueCase{"EnableWS", "", "1"},   // an empty value reads as none: the default
        ValueCase{"EnableWS", "1", "1"},
        ValueCase{"SignalWSPort", " 1990 \n", "1990"},
        ValueCase{"SignalUdpPort", "70000", "4464"},
        ValueCase{"SignalTcpPort", "abc", "0"},
        ValueCase{"SignalTcpPort", "2000x", "2000"},
        ValueCase{"HttpPort", "-1", "65535"},
        ValueCase{"GMsgCountPerInterval", "-1", "4294967295"},
        ValueCase{"NetActiveSvrTimeoutMsec", "3000", "3000"},
        ValueCase{"RDBType", "-2", "-2"},
        ValueCase{"RDBType", "+2", "2"},
        ValueCase{"IFName", "", "eth0"},
        ValueCase{"IFName", "lo", "lo"},
        ValueCase{"IFName", "<!-- c -->lo", "eth0"},
        ValueCase{"IFName", "<x>lo</x>", "eth0"},
        ValueCase{"InnerIPv4", "\t127.0.0.1\r\n", "127.0.0.1"},
        ValueCase{"RedisPswd", "s3cret", "s3cret"},
        ValueCase{"HttpAddr", "10.0.0.1", "10.0.0.1"},
        ValueCase{"WssCertificateFile", "certs/server.pem", "@cwd/certs/server.pem"},
        ValueCase{"WssPrivateKeyFile", " ./k/../key.pem ", "@cwd/key.pem"},
        ValueCase{"WssChainFile", "/etc/chain.pem", "/etc/chain.pem"},
        ValueCase{"WssCACertificateFile", "ca.pem", "@cwd/ca.pem"},
        ValueCase{"WssCAPrivateKeyFile", "ca.key", "@cwd/ca.key"},
        ValueCase{"SQLiteDBFile", "db/sig.db", "@cwd/db/sig.db"},
        ValueCase{"WssServerName", "example.test", "example.test"}));

TEST(Config, PathsAreAbsoluteAgainstWorkingDirectoryNotFileFolder)
{
    TempDir dir;
    const std::string path = dir.Write("c.xml", "<XMLCONFIG><SQLiteDBFile>x.db</SQLiteDBFile></XMLCONFIG>");
    CConfig cfg;
    ASSERT_EQ(0, cfg.Parse(path));
    EXPECT_EQ(Cwd() + "/x.db", cfg.SQLiteDBFile);
    EXPECT_NE(dir.File("x.db"), cfg.SQLiteDBFile);
}

TEST(Config, OwnerLoginFileIsAPathAndEmptyByDefault)
{
    TempDir dir;
    CConfig none;
    ASSERT_EQ(0, none.Parse(dir.Write("a.xml", "<XMLCONFIG><LoginSecret>x</LoginSecret></XMLCONFIG>")));
    EXPECT_EQ("", none.OwnerLoginFile);
    CConfig set;
    ASSERT_EQ(0, set.Parse(dir.Write("b.xml", "<XMLCONFIG><OwnerLoginFile> owner-login.key\n</OwnerLoginFile></XMLCONFIG>")));
    EXPECT_EQ(Cwd() + "/owner-login.key", set.OwnerLoginFile);
}

TEST(Config, FirstElementOfANameCounts)
{
    TempDir dir;
    const std::string path = dir.Write(
        "c.xml",
        "<XMLCONFIG><SignalTcpPort>2001</SignalTcpPort><SignalTcpPort>2002</SignalTcpPort>"
        "<Unknown>1</Unknown></XMLCONFIG><XMLCONFIG><SignalWSPort>5</SignalWSPort></XMLCONFIG>");
    CConfig cfg;
    ASSERT_EQ(0, cfg.Parse(path));
    EXPECT_EQ(2001, cfg.SignalTcpPort);
    EXPECT_EQ(1980, cfg.SignalWSPort);   // the second XMLCONFIG does not count
}

TEST(Config, KeysAreCaseSensitive)
{
    TempDir dir;
    const std::string path = dir.Write("c.xml", "<XMLCONFIG><signaltcpport>5</signaltcpport></XMLCONFIG>");
    CConfig cfg;
    ASSERT_EQ(0, cfg.Parse(path));
    EXPECT_EQ(1979, cfg.SignalTcpPort);
}

TEST(Config, UnreadableFilesGiveMinusOneAndAssignNothing)
{
    TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not xml", "this is not xml"},
        {"broken", "<XMLCONFIG><SignalTcpPort>5</XMLCONFIG>"},
        {"comment only", "<!-- nothing -->"},
    };
    for (const auto& c : cases) {
        CConfig cfg;
        EXPECT_EQ(-1, cfg.Parse(dir.Write("bad.xml", c.second))) << c.first;
        EXPECT_EQ(0, cfg.SignalTcpPort) << c.first;
        EXPECT_EQ("", cfg.IFName) << c.first;
    }
    CConfig cfg;
    EXPECT_EQ(-1, cfg.Parse(dir.File("missing.xml")));
    EXPECT_EQ(0u, cfg.NetActiveSvrTimeoutMsec);
}

TEST(Config, InstanceIsOneObject)
{
    CConfig* a = CConfig::GetInstance();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, CConfig::GetInstance());
}

}  // namespace
