// The JSON-line logger: switches from LOGCONFIG, line format, files,
// rotation, and the server's record keys.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "log/CDbgLog.h"
#include "log/CDbgLogMod.h"
#include "net/CNetConn.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "work/SWNType.h"

namespace {

const char* kAllTagsOn =
    "<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/><DLTAG_SERVER DLLV_INFO=\"1\"/>"
    "<DLTAG_CONNECT DLLV_INFO=\"1\"/><DLTAG_DISCONNECT DLLV_INFO=\"1\"/>"
    "<DLTAG_RECVPACKET DLLV_INFO=\"1\"/><DLTAG_SENDPACKET DLLV_INFO=\"1\"/>"
    "<DLTAG_RECVKALIVE DLLV_INFO=\"1\"/><DLTAG_SENDKALIVE DLLV_INFO=\"1\"/>"
    "<DLTAG_PROCSWORK DLLV_INFO=\"1\"/><DLTAG_PROCKCPPK DLLV_INFO=\"1\"/>"
    "<DLTAG_MQPUB DLLV_INFO=\"1\"/><DLTAG_MQMSG DLLV_INFO=\"1\"/>"
    "<DLTAG_MQSUB DLLV_INFO=\"1\"/><DLTAG_MQUNSUB DLLV_INFO=\"1\"/>";

// A logger of its own (not the process-wide one) over a temporary folder.
std::string Body(bool async, bool baseKeys, const std::string& logPath, const std::string& tags)
{
    return std::string("<BAsync>") + (async ? "1" : "0") + "</BAsync><BPTBase>" + (baseKeys ? "1" : "0") +
           "</BPTBase><LogPath>" + logPath + "</LogPath>" + tags;
}

struct OwnLogger {
    TempDir dir;
    CDbgLogMod log;
    CDLogBase base;

    explicit OwnLogger(const std::string& logConfigBody, bool writeConfig = true)
    {
        base.AppName = "signalling";
        base.AppVersion = "0.0.1";
        base.LogPath = dir.File("log") + "/";
        if (writeConfig)
            base.ConfigPath = dir.Write("configure.xml", "<XMLCONFIG/><LOGCONFIG>" + logConfigBody + "</LOGCONFIG>");
        else
            base.ConfigPath = dir.File("missing.xml");
    }
    std::string Folder() const { return dir.File("log") + "/"; }
    // Writes the configuration anew: those switches and tags, logging to
    // Folder().
    void Configure(bool async, bool baseKeys, const std::string& tags)
    {
        base.ConfigPath =
            dir.Write("configure.xml", "<XMLCONFIG/><LOGCONFIG>" + Body(async, baseKeys, Folder(), tags) + "</LOGCONFIG>");
    }
    std::vector<std::string> Files() const { return dir.List("log"); }
    std::string AllText() const
    {
        std::string all;
        for (const auto& f : Files())
            all += ReadFileText(Folder() + f);
        return all;
    }
    size_t LineCount() const
    {
        const std::string t = AllText();
        return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
    }
    // The files with their sizes and the lines counted, for a failure.
    std::string Describe() const
    {
        std::string out = std::to_string(LineCount()) + " lines in";
        for (const auto& f : Files())
            out += " " + f + " (" + std::to_string(ReadFileText(Folder() + f).size()) + " bytes)";
        return out;
    }
    bool WaitLines(size_t n, int timeoutMs = 3000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (LineCount() < n) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

Json::Value Parse(const std::string& line)
{
    Json::CharReaderBuilder b;
    Json::Value v;
    std::string err;
    std::istringstream in(line);
    Json::parseFromStream(b, in, &v, &err);
    return v;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

// ---- switches from LOGCONFIG, through LogInfo / LogError --------------------

struct FilterCase {
    const char* name;
    std::string tags;
    int infoResult;
    int errorResult;
    bool versionLine;
};

class LoggerFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LoggerFilter, OnlySwitchedOnLevelsPass)
{
    const FilterCase& c = GetParam();
    LogCapture cap(c.tags);
    ASSERT_EQ(0, cap.StartResult());
    CDLogOpt::Instance()->LogAppVersion();
    EXPECT_EQ(c.infoResult, LogInfo("info line"));
    EXPECT_EQ(c.errorResult, LogError("error line"));
    EXPECT_EQ(-1, CDLogOpt::Instance()->Log(99, DLLV_INFO, 0, "unregistered tag"));
    EXPECT_EQ(-1, CDLogOpt::Instance()->Log(DLTAG_SYSTEM, 7, 0, "unregistered level"));

    const size_t expected = (c.infoResult == 0) + (c.errorResult == 0) + c.versionLine;
    if (c.errorResult == 0)
        cap.WaitText("error line", 1);
    if (c.infoResult == 0)
        cap.WaitText("info line", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto lines = cap.Lines();
    EXPECT_EQ(expected, lines.size());
    EXPECT_EQ(c.versionLine ? 1u : 0u, cap.WithText("signalling 0.0.1").size());
    for (const auto& l : cap.WithText("error line")) {
        EXPECT_EQ("DLLV_ERROR", l["BLevel"].asString());
        EXPECT_EQ(-1, l["CCode"].asInt());
        EXPECT_EQ("DLTAG_SYSTEM", l["ATag"].asString());
    }
    for (const auto& l : cap.WithText("info line"))
        EXPECT_EQ(0, l["CCode"].asInt());
    // One file, named with the stamp.
    const auto files = cap.Dir().List("log");
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(std::regex_match(files[0], std::regex("signalling-[0-9]{14}\\.log"))) << files[0];
}

INSTANTIATE_TEST_SUITE_P(
    Config, LoggerFilter,
    ::testing::Values(
        FilterCase{"NoTagElement", "", -1, -1, false},
        FilterCase{"ErrorOnly", "<DLTAG_SYSTEM DLLV_ERROR=\"1\"/>", -1, 0, false},
        FilterCase{"InfoAndError", "<DLTAG_SYSTEM DLLV_INFO=\"1\" DLLV_ERROR=\"1\"/>", 0, 0, true},
        FilterCase{"ValueZeroIsOff", "<DLTAG_SYSTEM DLLV_INFO=\"0\"/>", -1, -1, false},
        FilterCase{"TextIsOff", "<DLTAG_SYSTEM DLLV_INFO=\"on\"/>", -1, -1, false},
        FilterCase{"TwoIsOn", "<DLTAG_SYSTEM DLLV_INFO=\"2\"/>", 0, -1, true},
        FilterCase{"MinusOneIsOn", "<DLTAG_SYSTEM DLLV_INFO=\"-1\"/>", 0, -1, true},
        FilterCase{"NamesAreCaseSensitive", "<dltag_system DLLV_INFO=\"1\"/><DLTAG_SYSTEM dllv_error=\"1\"/>",
                   -1, -1, false},
        FilterCase{"FirstElementCounts", "<DLTAG_SYSTEM DLLV_ERROR=\"1\"/><DLTAG_SYSTEM DLLV_INFO=\"1\"/>", -1, 0,
                   false},
        FilterCase{"OtherTagOnly", "<DLTAG_CONNECT DLLV_INFO=\"1\"/>", -1, -1, false}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

TEST(Logger, ConnectInfoAloneLetsConnectRecordsThrough)
{
    LogCapture cap("<DLTAG_CONNECT DLLV_INFO=\"1\"/>");
    ASSERT_EQ(0, cap.StartResult());
    CNetConn conn(ENetProto_TCP);
    conn.GetPeerAddr().IP = "127.0.0.1";
    conn.GetPeerAddr().Port = 40000;
    EXPECT_EQ(0, LogConnEvent(DLTAG_CONNECT, "Connect!", conn));
    EXPECT_EQ(-1, LogConnEvent(DLTAG_DISCONNECT, "Disconnect!", conn));
    EXPECT_EQ(-1, LogInfo("system"));
    auto lines = cap.WaitText("Connect!", 1);
    ASSERT_EQ(1u, lines.size());
    const Json::Value& l = lines[0];
    EXPECT_EQ((std::vector<std::string>{"ATag", "BLevel", "CCode", "DTime", "ELog", "FTime", "connect_id",
                                        "net_proto", "opp_ip", "opp_port", "user_id"}),
              KeysOf(l));
    EXPECT_EQ("TCP", l["net_proto"].asString());
    EXPECT_EQ("127.0.0.1", l["opp_ip"].asString());
    EXPECT_EQ(40000, l["opp_port"].asInt());
    EXPECT_EQ("", l["user_id"].asString());
    EXPECT_EQ(conn.GetConnId(), l["connect_id"].asUInt64());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1u, cap.Lines().size());
}

// ---- line format -----------------------------------------------------------

TEST(Logger, LineIsOneSortedObjectWithBaseKeysAndCrLf)
{
    OwnLogger o(Body(true, true, "", "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>"));
    o.base.Addr4Inner = "10.0.0.1";
    o.base.PortWs = 1980;
    o.base.PortUdp = 1979;
    o.base.PortTcp = 1979;
    o.base.PortHttp = 0;
    o.base.LogPath = o.Folder();
    // LogPath element is empty: the default folder would be ./log/; give an
    // absolute one through the element instead.
    o.Configure(true, true, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    ASSERT_EQ(0, o.log.Start(o.base));
    auto rec = std::make_shared<CDLog>();
    rec->Tag = DLTAG_SYSTEM;
    rec->Level = DLLV_INFO;
    rec->Text = "hello \"x\"\n";
    rec->TimeText = "2023-11-14 22:13:20:123";
    rec->TimeMs = 1700000000123ull;
    ASSERT_EQ(0, o.log.Write(rec));
    ASSERT_TRUE(o.WaitLines(1));
    EXPECT_EQ(
        "{\"ATag\":\"DLTAG_SYSTEM\",\"BLevel\":\"DLLV_INFO\",\"CCode\":0,\"DTime\":1700000000123,"
        "\"ELog\":\"hello \\\"x\\\"\\n\",\"FTime\":\"2023-11-14 22:13:20:123\",\"addr4_inner\":\"10.0.0.1\","
        "\"addr4_outer\":\"0.0.0.0\",\"addr6_inner\":\"::\",\"addr6_outer\":\"::\",\"app_name\":\"signalling\","
        "\"app_version\":\"0.0.1\",\"tcp_port\":1979,\"udp_port\":1979,\"ws_port\":1980}\r\n",
        o.AllText());
}

TEST(Logger, BaseKeysOffLeavesTheSixMainKeys)
{
    OwnLogger o("");
    o.Configure(false, false, "<DLTAG_SYSTEM DLLV_WARN=\"1\"/>");
    o.base.PortTcp = 1979;
    ASSERT_EQ(0, o.log.Start(o.base));
    EXPECT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_WARN, 42, "w"));
    auto lines = SplitLines(o.AllText());   // synchronous: already written
    ASSERT_EQ(1u, lines.size());
    const Json::Value v = Parse(lines[0]);
    EXPECT_EQ((std::vector<std::string>{"ATag", "BLevel", "CCode", "DTime", "ELog", "FTime"}), KeysOf(v));
    EXPECT_EQ("DLLV_WARN", v["BLevel"].asString());
    EXPECT_EQ(42, v["CCode"].asInt());
    // The time text and the number agree.
    const std::string ft = v["FTime"].asString();
    ASSERT_TRUE(std::regex_match(ft, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}")))
        << ft;
    EXPECT_EQ(std::stoi(ft.substr(20)), static_cast<int>(v["DTime"].asInt64() % 1000));
}

TEST(Logger, UnsetTextIsNull)
{
    auto rec = std::make_shared<CDLog>();
    EXPECT_EQ("NULL", rec->Text);
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    EXPECT_NEAR(static_cast<double>(now), static_cast<double>(rec->TimeMs), 1000.0);
}

// ---- configuration of the folder and the switches --------------------------

TEST(Logger, LogPathIsTrimmedAndGetsOneSlash)
{
    const char* suffixes[] = {"", "/", "\\", "//\\"};
    for (const char* s : suffixes) {
        OwnLogger o("");
        const std::string want = o.dir.File("a/b/log") + "/";
        o.base.ConfigPath = o.dir.Write(
            "configure.xml",
            "<XMLCONFIG/><LOGCONFIG><LogPath> \t" + o.dir.File("a/b/log") + s + " \r\n</LogPath></LOGCONFIG>");
        ASSERT_EQ(0, o.log.Start(o.base)) << s;
        EXPECT_EQ(want, o.log.GetLogPath()) << s;
        EXPECT_EQ(1u, o.dir.List("a/b/log").size()) << s;
        EXPECT_TRUE(o.log.IsAsync());
        EXPECT_TRUE(o.log.IsBaseKeys());
        o.log.Stop();
    }
}

TEST(Logger, MissingConfigSwitchesNothingOn)
{
    OwnLogger o("", false);
    ::mkdir(o.Folder().c_str(), 0755);
    ASSERT_EQ(0, o.log.Start(o.base));   // the folder of the base information exists
    EXPECT_FALSE(o.log.IsAsync());
    EXPECT_FALSE(o.log.IsBaseKeys());
    EXPECT_EQ(-1, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "x"));
    EXPECT_EQ(-1, o.log.Log(DLTAG_SYSTEM, DLLV_ERROR, -1, "x"));
}

TEST(Logger, UnopenableFolderFailsStartButStillFilters)
{
    OwnLogger o("");
    o.dir.Write("blocker", "a file where the folder should be");
    o.base.ConfigPath = o.dir.Write(
        "configure.xml", "<XMLCONFIG/><LOGCONFIG><LogPath>" + o.dir.File("blocker/log") +
                             "</LogPath><DLTAG_SYSTEM DLLV_INFO=\"1\"/></LOGCONFIG>");
    EXPECT_EQ(-1, o.log.Start(o.base));
    EXPECT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "dropped"));   // on, but no file
    EXPECT_EQ(-1, o.log.Log(DLTAG_SYSTEM, DLLV_ERROR, 0, "off"));
}

TEST(Logger, WriteBeforeStartAndAfterStopIsRefused)
{
    OwnLogger o("");
    o.Configure(true, false, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    EXPECT_EQ(-1, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "before"));
    ASSERT_EQ(0, o.log.Start(o.base));
    EXPECT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "during"));
    ASSERT_TRUE(o.WaitLines(1));
    o.log.Stop();
    EXPECT_EQ(-1, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "after"));
    EXPECT_EQ(0, o.log.Write(nullptr));
    // A second start reads the configuration again and continues in a new file.
    ASSERT_EQ(0, o.log.Start(o.base));
    EXPECT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "again"));
    ASSERT_TRUE(o.WaitLines(2));
}

// ---- the cheap switch check ------------------------------------------------

// A record that counts how many of its kind were made.
struct CountingRecord : CDLog {
    static int made;
    CountingRecord() { ++made; }
};
int CountingRecord::made = 0;

// A logger with one tag whose id lies past the small table of the cheap check.
class WideTagLogger : public CDbgLogMod {
public:
    static constexpr uint32_t kWideTag = 200;
    void InitTags(CDLTagTable& tags) override
    {
        CDbgLogMod::InitTags(tags);
        RegisterLogTag(tags, kWideTag, "DLTAG_WIDE");
    }
};

struct SwitchCase {
    const char* name;
    std::string tags;
};

class LoggerSwitch : public ::testing::TestWithParam<SwitchCase> {};

// IsOn answers what Write decides, for every registered tag and level and
// for ids that were never registered.
TEST_P(LoggerSwitch, IsOnAgreesWithWrite)
{
    TempDir dir;
    WideTagLogger log;
    CDLogBase base;
    base.AppName = "signalling";
    base.LogPath = dir.File("log") + "/";
    base.ConfigPath = dir.Write("configure.xml", "<XMLCONFIG/><LOGCONFIG>" +
                                                     Body(false, false, dir.File("log"), GetParam().tags) +
                                                     "</LOGCONFIG>");
    ASSERT_EQ(0, log.Start(base));
    std::vector<uint32_t> tagIds;
    for (uint32_t t = DLTAG_SYSTEM; t <= DLTAG_MQUNSUB; ++t)
        tagIds.push_back(t);
    tagIds.push_back(WideTagLogger::kWideTag);
    tagIds.push_back(63);   // never registered, inside the table
    tagIds.push_back(64);   // never registered, past it
    for (uint32_t tag : tagIds) {
        for (uint32_t level : {0u, 1u, 2u, 3u, 4u, 5u, 31u, 32u, 1000u}) {
            auto rec = std::make_shared<CDbgLog>();
            rec->Tag = tag;
            rec->Level = level;
            const bool written = log.Write(rec) == 0;
            EXPECT_EQ(written, log.IsOn(tag, level)) << "tag " << tag << " level " << level;
        }
    }
    log.Stop();
    for (uint32_t tag : tagIds)
        for (uint32_t level = 0; level < 5; ++level)
            EXPECT_FALSE(log.IsOn(tag, level)) << "after stop: tag " << tag << " level " << level;
}

INSTANTIATE_TEST_SUITE_P(
    Config, LoggerSwitch,
    ::testing::Values(SwitchCase{"NothingOn", ""}, SwitchCase{"AllInfoOn", kAllTagsOn},
                      SwitchCase{"OneLevelOfOneTag", "<DLTAG_RECVKALIVE DLLV_TRACE=\"1\"/>"},
                      SwitchCase{"WideTag", "<DLTAG_WIDE DLLV_DEBUG=\"1\" DLLV_ERROR=\"1\"/>"},
                      SwitchCase{"MixedLevels",
                                 "<DLTAG_SYSTEM DLLV_WARN=\"1\"/><DLTAG_PROCKCPPK DLLV_INFO=\"1\" DLLV_TRACE=\"1\"/>"
                                 "<DLTAG_MQSUB DLLV_DEBUG=\"0\"/>"}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

TEST(Logger, RecordIsBuiltOnlyWhenItsLevelIsOn)
{
    OwnLogger o("");
    o.Configure(false, false, "<DLTAG_SYSTEM DLLV_ERROR=\"1\"/>");
    ASSERT_EQ(0, o.log.Start(o.base));
    auto make = [](uint32_t level) {
        return [level] {
            auto rec = std::make_shared<CountingRecord>();
            rec->Tag = DLTAG_SYSTEM;
            rec->Level = level;
            rec->Text = "counted";
            return rec;
        };
    };
    CountingRecord::made = 0;
    EXPECT_EQ(-1, o.log.WriteIfOn(DLTAG_SYSTEM, DLLV_INFO, make(DLLV_INFO)));
    EXPECT_EQ(-1, o.log.WriteIfOn(DLTAG_SERVER, DLLV_ERROR, make(DLLV_ERROR)));
    EXPECT_EQ(0, CountingRecord::made);
    EXPECT_EQ(0, o.log.WriteIfOn(DLTAG_SYSTEM, DLLV_ERROR, make(DLLV_ERROR)));
    EXPECT_EQ(1, CountingRecord::made);
    ASSERT_EQ(1u, o.LineCount());
    o.log.Stop();
    // Stopped: nothing is on, nothing is built.
    EXPECT_EQ(-1, o.log.WriteIfOn(DLTAG_SYSTEM, DLLV_ERROR, make(DLLV_ERROR)));
    EXPECT_EQ(1, CountingRecord::made);
    // A new start with another configuration switches the other level on.
    o.Configure(false, false, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    ASSERT_EQ(0, o.log.Start(o.base));
    EXPECT_EQ(-1, o.log.WriteIfOn(DLTAG_SYSTEM, DLLV_ERROR, make(DLLV_ERROR)));
    EXPECT_EQ(0, o.log.WriteIfOn(DLTAG_SYSTEM, DLLV_INFO, make(DLLV_INFO)));
    EXPECT_EQ(2, CountingRecord::made);
}

// ---- files -----------------------------------------------------------------

TEST(Logger, PlainNamedFileIsMovedAsideAtStart)
{
    OwnLogger o("");
    o.Configure(false, false, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    ::mkdir(o.Folder().c_str(), 0755);
    o.dir.Write("log/signalling.log", "old line\r\n");
    ASSERT_EQ(0, o.log.Start(o.base));
    EXPECT_EQ(o.Folder() + "signalling.log", o.log.GetFilePath());
    EXPECT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "new line"));
    const auto files = o.Files();
    ASSERT_EQ(2u, files.size());
    std::string moved = files[0] == "signalling.log" ? files[1] : files[0];
    EXPECT_TRUE(std::regex_match(moved, std::regex("signalling-[0-9]{14}(-[0-9]+)?\\.log"))) << moved;
    EXPECT_EQ("old line\r\n", ReadFileText(o.Folder() + moved));
    EXPECT_NE(std::string::npos, ReadFileText(o.Folder() + "signalling.log").find("\"new line\""));
}

TEST(Logger, StartsInOneSecondNeverReuseAFile)
{
    OwnLogger o("");
    o.Configure(false, false, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, o.log.Start(o.base));
        EXPECT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "run " + std::to_string(i)));
        o.log.Stop();
    }
    const auto files = o.Files();
    EXPECT_EQ(3u, files.size());
    for (const auto& f : files)
        EXPECT_EQ(1u, SplitLines(ReadFileText(o.Folder() + f)).size()) << f;
}

TEST(Logger, RotationKeepsEveryLine)
{
    OwnLogger o("");
    o.base.MaxFileMB = 1;
    o.Configure(true, true, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    ASSERT_EQ(0, o.log.Start(o.base));
    const std::string pad(200, 'p');
    const int chunks = 7;
    const int perChunk = 1500;   // about 0.5 MiB per chunk
    int written = 0;
    for (int c = 0; c < chunks; ++c) {
        for (int i = 0; i < perChunk; ++i)
            ASSERT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "line " + std::to_string(written++) + " " + pad));
        // Each chunk is written out before the next is queued. (Counting
        // the lines in the files instead, every few milliseconds, read
        // megabytes a time and slowed the writer on a busy machine.)
        ASSERT_TRUE(o.log.Flush(30000)) << o.Describe();
    }
    const auto files = o.Files();
    EXPECT_GE(files.size(), 3u);
    std::set<int> seen;
    size_t total = 0;
    for (const auto& f : files) {
        const std::string text = ReadFileText(o.Folder() + f);
        for (const auto& l : SplitLines(text)) {
            const Json::Value v = Parse(l);
            ASSERT_TRUE(v.isObject()) << l.substr(0, 80);
            std::istringstream in(v["ELog"].asString().substr(5));
            int n = -1;
            in >> n;
            seen.insert(n);
            ++total;
        }
        // A file is replaced only after a pass: it exceeds the limit by less
        // than one pass's output.
        EXPECT_LT(text.size(), 2u * 1048576u) << f;
    }
    EXPECT_EQ(static_cast<size_t>(written), total) << o.Describe();
    EXPECT_EQ(static_cast<size_t>(written), seen.size());
}

// Voluntary context switches of every thread of this process but the
// calling one: how often the other threads went to sleep and woke again.
long OtherThreadsSwitches()
{
    long sum = 0;
    const std::string self = std::to_string(::gettid());
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return -1;
    while (dirent* e = ::readdir(d)) {
        const std::string tid = e->d_name;
        if (tid == "." || tid == ".." || tid == self)
            continue;
        std::istringstream in(ReadFileText("/proc/self/task/" + tid + "/status"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sum += std::stol(line.substr(24));
        }
    }
    ::closedir(d);
    return sum;
}

TEST(Logger, AnIdleWriterSleepsUntilARecordArrives)
{
    OwnLogger o("");
    o.Configure(true, false, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    ASSERT_EQ(0, o.log.Start(o.base));
    ASSERT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "first"));
    ASSERT_TRUE(o.WaitLines(1));
    const long before = OtherThreadsSwitches();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A writer that polled every millisecond would have switched ~300 times.
    EXPECT_LT(OtherThreadsSwitches() - before, 15);
    // And it still wakes for the next record at once.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "second"));
    ASSERT_TRUE(o.WaitLines(2));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST(Logger, FlushReturnsOnceEveryQueuedRecordIsInTheFile)
{
    OwnLogger o("");
    o.Configure(true, false, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    ASSERT_EQ(0, o.log.Start(o.base));
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, "line " + std::to_string(i)));
        ASSERT_TRUE(o.log.Flush(10000));
        EXPECT_EQ(2000u * static_cast<size_t>(round), o.LineCount()) << "no waiting after Flush";
    }
    EXPECT_TRUE(o.log.Flush(0)) << "nothing queued";
}

TEST(Logger, SynchronousWritesRotateByTheSizeWritten)
{
    OwnLogger o("");
    o.base.MaxFileMB = 1;
    o.Configure(false, false, "<DLTAG_SYSTEM DLLV_INFO=\"1\"/>");
    ASSERT_EQ(0, o.log.Start(o.base));
    const std::string pad(1000, 'p');
    const int lines = 2600;  // about 2.5 MiB
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(0, o.log.Log(DLTAG_SYSTEM, DLLV_INFO, 0, pad));
    const auto files = o.Files();
    EXPECT_EQ(3u, files.size());
    size_t total = 0;
    for (const auto& f : files) {
        const std::string text = ReadFileText(o.Folder() + f);
        // A file is left as soon as a line takes it past the limit.
        EXPECT_LT(text.size(), 1048576u + 2000u) << f;
        total += SplitLines(text).size();
    }
    EXPECT_EQ(static_cast<size_t>(lines), total);
}

// ---- the server's record keys ----------------------------------------------

struct KeyCase {
    const char* name;
    uint32_t tag;
    uint32_t work;
    uint16_t cmd;
    std::vector<std::string> extra;   // keys beyond the six main ones
};

class RecordKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RecordKeys, TagDecidesTheKeys)
{
    const KeyCase& c = GetParam();
    OwnLogger o("");
    o.Configure(false, false, kAllTagsOn);
    ASSERT_EQ(0, o.log.Start(o.base));
    auto rec = std::make_shared<CDbgLog>();
    rec->Tag = c.tag;
    rec->Level = DLLV_INFO;
    rec->Text = "event";
    rec->WorkType = c.work;
    rec->PkgIdx.Command = c.cmd;
    rec->PkgIdx.Sequence = 7;
    rec->PkgIdx.ConnId = 9;
    rec->PkgIdx.SendTime = 0x8000000000000001ull;
    rec->UserId = "u1";
    rec->ChName = "U:u1";
    rec->MsgId = "m1";
    rec->MsgContent = "typed secret";
    rec->NetProto = 2;
    rec->PeerAddr.IP = "::1";
    rec->PeerAddr.Port = 65535;
    ASSERT_EQ(0, o.log.Write(rec));
    const auto lines = SplitLines(o.AllText());
    ASSERT_EQ(1u, lines.size());
    const Json::Value v = Parse(lines[0]);
    std::vector<std::string> want = {"ATag", "BLevel", "CCode", "DTime", "ELog", "FTime"};
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, KeysOf(v));
    // No message content reaches a line.
    EXPECT_EQ(std::string::npos, lines[0].find("typed secret"));
    if (v.isMember("pk_time")) {
        EXPECT_EQ(0x8000000000000001ull, v["pk_time"].asUInt64());
    }
    if (v.isMember("opp_port")) {
        EXPECT_EQ(65535, v["opp_port"].asInt());
    }
    if (v.isMember("net_proto")) {
        EXPECT_EQ("TCP", v["net_proto"].asString());
    }
}

const std::vector<std::string> kConn = {"user_id", "connect_id", "net_proto", "opp_ip", "opp_port"};
const std::vector<std::string> kPkt = {"pk_seq", "pk_conn", "pk_time", "pk_type"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Tags, RecordKeys,
    ::testing::Values(
        KeyCase{"System", DLTAG_SYSTEM, 0, 0, {}},
        KeyCase{"Server", DLTAG_SERVER, 0, 0, {}},
        KeyCase{"Connect", DLTAG_CONNECT, 0, 0, kConn},
        KeyCase{"Disconnect", DLTAG_DISCONNECT, 0, 0, kConn},
        KeyCase{"RecvPacket", DLTAG_RECVPACKET, 0, 0x0001, Join({kConn, kPkt})},
        KeyCase{"RecvKeepalive", DLTAG_RECVKALIVE, 0, 0xFFFF, Join({kConn, kPkt})},
        KeyCase{"SendKeepalive", DLTAG_SENDKALIVE, 0, 0xFFFF, Join({kConn, kPkt})},
        KeyCase{"SendPacket", DLTAG_SENDPACKET, 0, 0x2000, Join({kConn, kPkt})},
        KeyCase{"SendMessageAck", DLTAG_SENDPACKET, 0, 0xA000, Join({kConn, kPkt, {"MsgId"}})},
        KeyCase{"WorkNone", DLTAG_PROCSWORK, 0, 0x2000, {"swork_type"}},
        KeyCase{"WorkUnknown", DLTAG_PROCSWORK, 9, 0x2000, {"swork_type"}},
        KeyCase{"WorkGroupMessage", DLTAG_PROCSWORK, 1, 0x2000,
                Join({{"swork_type", "user_id", "recv_id"}, kPkt, {"MsgId", "MsgContent"}})},
        KeyCase{"WorkGroupOther", DLTAG_PROCSWORK, 1, 0x0009, Join({{"swork_type", "user_id", "recv_id"}, kPkt})},
        KeyCase{"WorkUserLogin", DLTAG_PROCSWORK, 2, 0x0001,
                Join({{"swork_type", "user_id", "recv_id"}, kPkt, {"connect_id", "net_proto", "opp_ip", "opp_port"}})},
        KeyCase{"WorkUserMessage", DLTAG_PROCSWORK, 2, 0x2000,
                Join({{"swork_type", "user_id", "recv_id"}, kPkt, {"MsgId", "MsgContent"}})},
        KeyCase{"WorkUserOther", DLTAG_PROCSWORK, 2, 0x0009, Join({{"swork_type", "user_id", "recv_id"}, kPkt})},
        KeyCase{"WorkBroadcast", DLTAG_PROCSWORK, 3, 0x2000, Join({{"swork_type", "user_id"}, kPkt})},
        KeyCase{"WorkDisconn", DLTAG_PROCSWORK, 4, 0, Join({{"swork_type"}, kConn})},
        KeyCase{"WorkUserIn", DLTAG_PROCSWORK, 5, 0, {"swork_type", "user_id", "group_id"}},
        KeyCase{"WorkUserOut", DLTAG_PROCSWORK, 6, 0, {"swork_type", "user_id", "group_id"}},
        KeyCase{"WorkConnIn", DLTAG_PROCSWORK, 7, 0, {"swork_type", "user_id", "connect_id"}},
        KeyCase{"WorkConnOut", DLTAG_PROCSWORK, 8, 0, {"swork_type", "user_id", "connect_id"}},
        KeyCase{"Kcp", DLTAG_PROCKCPPK, 0, 0,
                Join({kConn, {"kcp_id", "KcpPeekSize", "KcpAllBufLen", "KcpUdpDataLen", "KcpRecvBufLen",
                              "KcpRecvDataLen", "KcpSendDataLen"}})},
        KeyCase{"MqPub", DLTAG_MQPUB, 0, 0, {"mq_chname"}},
        KeyCase{"MqMsg", DLTAG_MQMSG, 0, 0, {"mq_chname"}},
        KeyCase{"MqSub", DLTAG_MQSUB, 0, 0, {"mq_chname"}},
        KeyCase{"MqUnsub", DLTAG_MQUNSUB, 0, 0, {"mq_chname"}}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST(RecordValues, UserWorkShowsTheCommandAsItsText)
{
    OwnLogger o("");
    o.Configure(false, false, kAllTagsOn);
    ASSERT_EQ(0, o.log.Start(o.base));
    auto rec = std::make_shared<CDbgLog>();
    rec->Tag = DLTAG_PROCSWORK;
    rec->WorkType = SWNType_Net_UData;
    rec->PkgIdx.Command = 0x0001;
    rec->Text = "something else";
    ASSERT_EQ(0, o.log.Write(rec));

    auto plain = std::make_shared<CDLog>();   // not a CDbgLog: main keys only
    plain->Tag = DLTAG_CONNECT;
    ASSERT_EQ(0, o.log.Write(plain));

    auto fresh = std::make_shared<CDbgLog>();
    fresh->Tag = DLTAG_DISCONNECT;
    ASSERT_EQ(0, o.log.Write(fresh));

    auto ka = std::make_shared<CDbgLog>();
    ka->Tag = DLTAG_RECVKALIVE;
    ka->PkgIdx.Command = 0xFFFF;
    ASSERT_EQ(0, o.log.Write(ka));

    const auto lines = SplitLines(o.AllText());
    ASSERT_EQ(4u, lines.size());
    const Json::Value work = Parse(lines[0]);
    EXPECT_EQ("Net_UData", work["swork_type"].asString());
    EXPECT_EQ(work["pk_type"].asString(), work["ELog"].asString());
    EXPECT_EQ("Login_Req", work["pk_type"].asString());
    EXPECT_EQ(6u, KeysOf(Parse(lines[1])).size());
    EXPECT_EQ("UnKnown", Parse(lines[2])["net_proto"].asString());
    EXPECT_EQ("Keepalive", Parse(lines[3])["pk_type"].asString());
}

TEST(SWNType, NamesAndUnknown)
{
    const char* names[] = {"None", "Net_GData", "Net_UData", "Net_BData", "Net_Disconn",
                           "Group_UserIn", "Group_UserOut", "Group_UConnIn", "Group_UConnOut"};
    for (uint32_t i = 0; i < 9; ++i) {
        std::string t;
        EXPECT_EQ(0, SWNTypeName(i, t));
        EXPECT_EQ(names[i], t);
    }
    std::string t = "x";
    EXPECT_EQ(-1, SWNTypeName(9, t));
    EXPECT_EQ("UnKnown", t);
}

}  // namespace
