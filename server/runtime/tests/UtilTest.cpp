// Base64, absolute paths and directory trees.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"
#include "util/Base64.h"
#include "util/PathUtil.h"

namespace {

std::string Enc(const std::string& s)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

std::string Dec(const std::string& s)
{
    return Base64Decode(s.data(), static_cast<unsigned>(s.size()));
}

bool IsDir(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs a block with the working directory changed, restoring it afterwards.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir)
    {
        char buf[4096];
        m_old = ::getcwd(buf, sizeof(buf)) ? buf : "/";
        EXPECT_EQ(0, ::chdir(dir.c_str()));
    }
    ~ScopedCwd() { (void)::chdir(m_old.c_str()); }

private:
    std::string m_old;
};

TEST(Base64, EncodesWithPadding)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Enc(c.first)) << c.first;
}

TEST(Base64, DecodesOrRefuses)
{
    const std::pair<std::string, std::string> cases[] = {
        {"YWJj", "abc"},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"AP/+", std::string("\x00\xff\xfe", 3)},
        {"YWJjZA==", "abcd"},
        {"YWJj\r\n", "abc"},
        {"YWJj\n", "abc"},
        {"YWJj\r\nYWJj", "abcabc"},
        {"YQ=a", ""},      // padding inside the last group
        {"YWJ", ""},       // not a whole group
        {"", ""},
        {"YW=j", ""},
        {"Y*Jj", ""},
        {"YWJjY", ""},
        {"YW\r\nJj", ""},  // break inside a group
        {"YQ==YWJj", ""},  // padding before the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Dec(c.first)) << "input: " << c.first;
}

TEST(Base64, LineBrokenTextDecodesLikeTheUnbrokenOne)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(i * 7 + 3);
    const std::string plain = Enc(bytes);
    std::string broken;
    for (size_t i = 0; i < plain.size(); i += 76) {
        if (i)
            broken += "\r\n";
        broken += plain.substr(i, 76);
    }
    broken += "\r\n";
    EXPECT_EQ(bytes, Dec(plain));
    EXPECT_EQ(bytes, Dec(broken));
}

TEST(FullPath, RelativeNamesResolveAgainstWorkingDirectory)
{
    TempDir dir;
    ScopedCwd cwd(dir.Path());
    char buf[4096];
    ASSERT_NE(nullptr, ::getcwd(buf, sizeof(buf)));
    const std::string here = buf;

    const std::pair<std::string, std::string> cases[] = {
        {"configure.xml", here + "/configure.xml"},
        {"./a/../b.xml", here + "/b.xml"},
        {"certs/server.pem", here + "/certs/server.pem"},
        {"/etc/./x/../hosts", "/etc/hosts"},
        {"/../..", "/"},
        {"log/", here + "/log/"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(GetFullPath(out, c.first)) << c.first;
        EXPECT_EQ(c.second, out) << c.first;
    }
}

TEST(FullPath, TooLongLeavesOutputUntouched)
{
    std::string out = "kept";
    EXPECT_FALSE(GetFullPath(out, "/" + std::string(1100, 'a')));
    EXPECT_EQ("kept", out);
}

TEST(CreateDirs, MakesMissingParentsInOrder)
{
    TempDir dir;
    ASSERT_TRUE(CreateDirs(dir.File("a")));
    EXPECT_TRUE(CreateDirs(dir.File("a/b/c/")));
    EXPECT_TRUE(IsDir(dir.File("a/b")));
    EXPECT_TRUE(IsDir(dir.File("a/b/c")));
    // Existing directory and surrounding blanks.
    EXPECT_TRUE(CreateDirs("  " + dir.File("a/b") + "\t\r\n"));
    EXPECT_TRUE(CreateDirs("/"));
}

TEST(CreateDirs, RelativePathUnderWorkingDirectory)
{
    TempDir dir;
    ScopedCwd cwd(dir.Path());
    EXPECT_TRUE(CreateDirs("./log/"));
    EXPECT_TRUE(IsDir(dir.File("log")));
}

TEST(CreateDirs, FileInTheWayFails)
{
    TempDir dir;
    dir.Write("file", "x");
    EXPECT_FALSE(CreateDirs(dir.File("file")));
    EXPECT_FALSE(CreateDirs(dir.File("file/sub")));
    EXPECT_FALSE(IsDir(dir.File("file/sub")));
}

}  // namespace
