// Command-line parsing: the tokenizer, the option table and the server's
// two options as the start-up sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args/CZArgParams.h"
#include "args/CZArgParser.h"

namespace {

CZArgParser ServerTable()
{
    CZArgParser p;
    p.AddOption('d', "daemon", CZArgParser::KindFlag);
    p.AddOption('c', "configpath", CZArgParser::KindValuesStrict);
    return p;
}

struct LineCase {
    const char* name;
    std::string line;
    int code;
    CZArgParser::Results results;   // checked only on success
};

class ParserLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParserLines, ParsesAsExpected)
{
    const LineCase& c = GetParam();
    CZArgParser p = ServerTable();
    CZArgParser::Results out;
    std::string error;
    EXPECT_EQ(c.code, p.Parse(c.line, out, error)) << c.line;
    if (c.code == 0) {
        EXPECT_EQ(c.results, out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ServerOptions, ParserLines,
    ::testing::Values(
        LineCase{"Empty", "", 0, {}},
        LineCase{"ShortWithValue", "-c a.xml", 0, {{"c", {"a.xml"}}}},
        LineCase{"LongWithValue", "--configpath a.xml", 0, {{"configpath", {"a.xml"}}}},
        LineCase{"FlagThenOption", "-d -c x.xml ", 0, {{"c", {"x.xml"}}, {"d", {}}}},
        LineCase{"QuotedBlank", "-c \"my dir/a.xml\"", 0, {{"c", {"my dir/a.xml"}}}},
        LineCase{"OpenQuoteOrdinaryEnd", "-c \"a.xml", 0, {{"c", {"a.xml"}}}},
        LineCase{"EscapedQuoteInside", "-c \"a\\\"b\"", 0, {{"c", {"a\"b"}}}},
        LineCase{"EscapedBlankOutside", "-c a\\ b", 0, {{"c", {"a b"}}}},
        LineCase{"BackslashInQuoteKept", "-c \"a\\b\"", 0, {{"c", {"a\\b"}}}},
        LineCase{"TabIsOrdinary", "-c a\tb", 0, {{"c", {"a\tb"}}}},
        LineCase{"SeveralValues", "-c a b ", 0, {{"c", {"a", "b"}}}},
        LineCase{"StrictWithoutValueAtEnd", "-c", 0, {{"c", {}}}},
        LineCase{"ValueFirst", "x.xml", -1, {}},
        LineCase{"BlanksOnly", "   ", -1, {}},
        LineCase{"ValueAfterFlag", "-d x.xml", -2, {}},
        LineCase{"TrailingBackslash", "-c a.xml\\", -4, {}},
        LineCase{"OpenQuoteToBlank", "-c \"my ", -4, {}},
        LineCase{"BackslashLastInQuote", "-c \"a\\", -4, {}},
        LineCase{"TwiceShort", "-c a.xml -c b.xml", -5, {}},
        LineCase{"ShortThenLong", "-c a.xml --configpath b.xml", -5, {}},
        LineCase{"LongThenShort", "--configpath a.xml -c b.xml", -5, {}},
        LineCase{"ValueEqualsOptionName", "-c c", -5, {}},
        LineCase{"FlagTwice", "-d -d", -5, {}}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST(ArgParser, StrictOptionDirectlyAfterStrictOptionIsRefused)
{
    CZArgParser p;
    p.AddOption('a', "alpha", CZArgParser::KindValuesStrict);
    p.AddOption('b', "beta", CZArgParser::KindValuesStrict);
    p.AddOption('m', "many", CZArgParser::KindValues);
    CZArgParser::Results out;
    std::string error;
    EXPECT_EQ(-3, p.Parse("-a -b x", out, error));
    EXPECT_EQ("x", error);   // the rest of the line where parsing stopped

    out.clear();
    EXPECT_EQ(0, p.Parse("-a 1 -b 2", out, error));
    out.clear();
    // Kind 1 options may follow each other.
    EXPECT_EQ(0, p.Parse("-m -a 1", out, error));
}

TEST(ArgParser, ErrorTextIsTheRestOfTheLine)
{
    CZArgParser p = ServerTable();
    CZArgParser::Results out;
    std::string error;
    EXPECT_EQ(-2, p.Parse("-d x.xml -c y.xml", out, error));
    EXPECT_EQ("-c y.xml", error);
    out.clear();
    EXPECT_EQ(-4, p.Parse("-c \"open ", out, error));
    EXPECT_EQ("\"open ", error);
}

TEST(ArgParser, NextTokenCutsAndKeepsRest)
{
    CZArgParser p;
    std::string rest = "  one two";
    std::string token;
    ASSERT_TRUE(p.NextToken(rest, token));
    EXPECT_EQ("one", token);
    EXPECT_EQ("two", rest);

    token.clear();
    rest = "a\\";
    EXPECT_FALSE(p.NextToken(rest, token));
    EXPECT_EQ("a\\", rest);   // untouched on failure
    EXPECT_EQ("a", token);    // keeps what was collected

    token = "x";
    rest = "   ";
    EXPECT_TRUE(p.NextToken(rest, token));
    EXPECT_EQ("", token);
    EXPECT_EQ("", rest);
}

TEST(ArgParser, FindOptionStripsDashesOnlyOnMatch)
{
    CZArgParser p = ServerTable();
    std::string t = "--configpath";
    EXPECT_EQ(2, p.FindOption(t));
    EXPECT_EQ("configpath", t);
    t = "-d";
    EXPECT_EQ(0, p.FindOption(t));
    EXPECT_EQ("d", t);
    t = "-x";
    EXPECT_EQ(-1, p.FindOption(t));
    EXPECT_EQ("-x", t);
    t = "-configpath";   // one dash and the long name is not an option
    EXPECT_EQ(-1, p.FindOption(t));
}

struct ArgvCase {
    const char* name;
    std::vector<std::string> args;   // without the program name
    int code;
    bool daemon;
    std::string configpath;
    std::string output;
};

class ParamsArgv : public ::testing::TestWithParam<ArgvCase> {};

TEST_P(ParamsArgv, AppliesShortOptionsOnly)
{
    const ArgvCase& c = GetParam();
    std::vector<std::string> storage = c.args;
    storage.insert(storage.begin(), "Signalling");
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);

    CZArgParams params;
    ::testing::internal::CaptureStdout();
    const int rc = params.Parse(static_cast<int>(storage.size()), argv.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.code, rc);
    EXPECT_EQ(c.daemon, params.daemon);
    EXPECT_EQ(c.configpath, params.configpath);
    EXPECT_EQ(c.output, out);
}

INSTANTIATE_TEST_SUITE_P(
    Server, ParamsArgv,
    ::testing::Values(
        ArgvCase{"NoArguments", {}, 0, false, "", ""},
        ArgvCase{"ConfigShort", {"-c", "a.xml"}, 0, false, "a.xml", "----- key : c\n"},
        ArgvCase{"ReceiverArguments", {"-c", " configure.xml"}, 0, false, "configure.xml", "----- key : c\n"},
        ArgvCase{"ConfigLongIsListedOnly", {"--configpath", "a.xml"}, 0, false, "", "----- key : configpath\n"},
        ArgvCase{"DaemonLongIsListedOnly", {"--daemon"}, 0, false, "", "----- key : daemon\n"},
        ArgvCase{"DaemonAndConfig", {"-d", "-c", "x.xml"}, 0, true, "x.xml", "----- key : c\n----- key : d\n"},
        ArgvCase{"ValueAfterFlag", {"-d", "x.xml"}, -1, false, "", "argvs error: -2 \n"},
        ArgvCase{"ValueFirst", {"x.xml"}, -1, false, "", "argvs error: -1 \n"},
        ArgvCase{"Twice", {"-c", "a.xml", "-c", "b.xml"}, -1, false, "", "argvs error: -5 b.xml \n"},
        ArgvCase{"BlankInsideArgumentSplits", {"-c", "my dir/a.xml"}, 0, false, "my", "----- key : c\n"},
        ArgvCase{"OpenQuote", {"-c", "\"a.xml"}, -1, false, "", "argvs error: -4 \"a.xml \n"},
        ArgvCase{"ValueEqualsName", {"-c", "c"}, -1, false, "", "argvs error: -5 \n"},
        ArgvCase{"EmptyArgument", {"-c", "", "a.xml"}, 0, false, "\x1F",
                 "argvs is null!\n----- key : c\n"},
        ArgvCase{"ConfigWithoutValue", {"-c"}, 0, false, "", "----- key : c\n"}),
    [](const ::testing::TestParamInfo<ArgvCase>& i) { return std::string(i.param.name); });

TEST(ArgParams, InstanceIsOneObject)
{
    CZArgParams* a = CZArgParams::GetInstance();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, CZArgParams::GetInstance());
    EXPECT_FALSE(a->daemon);
    EXPECT_TRUE(a->configpath.empty());
}

}  // namespace
