// Signalling's XML settings as the server and the receiver both read them:
// which element gives a key its value, and how the value is trimmed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfTempDir.h"
#include "conf/CConfigFile.h"

using conftest::TempDir;

namespace {

const char* kNone = "(no value)";

struct ValueCase {
    const char* what;
    std::string xml;
    const char* want;  // kNone: the key has no value
};

TEST(ConfigFileRead, AKeysValueIsTheTrimmedLeadingTextOfItsFirstElementInTheFirstXmlconfig)
{
    const std::vector<ValueCase> cases = {
        {"plain", "<XMLCONFIG><Key>a.key</Key></XMLCONFIG>", "a.key"},
        {"padded", "<XMLCONFIG><Key>\t a.key \r\n</Key></XMLCONFIG><LOGCONFIG/>", "a.key"},
        {"inner blanks run together", "<XMLCONFIG><Key>my  keys/\t\ta.key</Key></XMLCONFIG>", "my keys/ a.key"},
        {"character data, trimmed but not run together", "<XMLCONFIG><Key><![CDATA[ \t my  a.key\r\n]]></Key></XMLCONFIG>",
         "my  a.key"},
        {"entities", "<XMLCONFIG><Key>a&amp;b&lt;c</Key></XMLCONFIG>", "a&b<c"},
        {"text after a child is not read", "<XMLCONFIG><Key>a<x/>b</Key></XMLCONFIG>", "a"},
        {"after the log configuration",
         "<?xml version=\"1.0\"?>\n<LOGCONFIG><Key>no.key</Key></LOGCONFIG><XMLCONFIG><Key>b.key</Key></XMLCONFIG>",
         "b.key"},
        {"with a byte order mark", "\xEF\xBB\xBF<XMLCONFIG><Key>bom.key</Key></XMLCONFIG>", "bom.key"},
        {"the first of two", "<XMLCONFIG><Key>c.key</Key><Key>d.key</Key></XMLCONFIG>", "c.key"},
        {"only the first XMLCONFIG counts", "<XMLCONFIG><Other/></XMLCONFIG><XMLCONFIG><Key>e.key</Key></XMLCONFIG>",
         kNone},
        {"empty", "<XMLCONFIG><Key></Key></XMLCONFIG>", kNone},
        {"self-closing", "<XMLCONFIG><Key/></XMLCONFIG>", kNone},
        {"blank", "<XMLCONFIG><Key>  </Key></XMLCONFIG>", kNone},
        {"a comment first", "<XMLCONFIG><Key><!-- x -->f.key</Key></XMLCONFIG>", kNone},
        {"an element first", "<XMLCONFIG><Key><x>f.key</x></Key></XMLCONFIG>", kNone},
        {"not there", "<XMLCONFIG><Other>x</Other></XMLCONFIG>", kNone},
        {"the name in another case", "<XMLCONFIG><key>x</key></XMLCONFIG>", kNone},
        {"only in a nested element", "<XMLCONFIG><X><Key>g.key</Key></X></XMLCONFIG>", kNone},
        {"no XMLCONFIG", "<LOGCONFIG><Key>h.key</Key></LOGCONFIG>", kNone},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.Valid());
        CConfigFile file;
        ASSERT_TRUE(file.Load(dir.Write("c.xml", c.xml, 0644)));
        std::string value = kNone;
        const bool has = file.Value("Key", value);
        EXPECT_EQ(value, c.want);
        EXPECT_EQ(has, c.want != kNone);
    }
}

TEST(ConfigFileRead, AFileThatIsNotXmlWithAnElementDoesNotLoad)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not XML", "Key=h.key"},
        {"broken", "<XMLCONFIG><Key>5</XMLCONFIG>"},
        {"comment only", "<!-- nothing -->"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TempDir dir;
        ASSERT_TRUE(dir.Valid());
        CConfigFile file;
        EXPECT_FALSE(file.Load(dir.Write("c.xml", c.second, 0644)));
        std::string value = kNone;
        EXPECT_FALSE(file.Value("Key", value));
        EXPECT_EQ(value, kNone);
    }
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    CConfigFile file;
    EXPECT_FALSE(file.Load(dir.File("missing.xml")));
    // A failed load forgets what an earlier one read.
    ASSERT_TRUE(file.Load(dir.Write("good.xml", "<XMLCONFIG><Key>x</Key></XMLCONFIG>", 0644)));
    EXPECT_FALSE(file.Load(dir.Write("bad.xml", "<XMLCONFIG>", 0644)));
    std::string value;
    EXPECT_FALSE(file.Value("Key", value));
}

}  // namespace
