// The owner login file as the server and the receiver both read it: which
// files reserve an id, and why the others do not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ConfTempDir.h"
#include "conf/COwnerLoginFile.h"

using conftest::TempDir;
using Result = COwnerLoginFile::Result;

namespace {

const std::string kId = "rx-6f1c2a";
const std::string kSecret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kText = "UserId=" + kId + "\nSecret=" + kSecret + "\n";

const char* NameOf(Result r)
{
    switch (r) {
    case Result::Loaded: return "Loaded";
    case Result::Missing: return "Missing";
    case Result::NotPrivate: return "NotPrivate";
    case Result::Unreadable: return "Unreadable";
    case Result::Malformed: return "Malformed";
    }
    return "?";
}

struct FileCase {
    const char* what;
    enum Kind { Plain, Nothing, Link, Folder, Pipe, LongName } kind;
    std::string text;
    mode_t mode;
    Result result;
    std::string id;  // read with Loaded
    std::string secret;
};

TEST(OwnerLoginFileRead, ReservesOnlyWithAPrivateWellFormedFile)
{
    const std::string padded(COwnerLoginFile::kMaxBytes - kText.size(), '#');
    const std::vector<FileCase> cases = {
        {"private", FileCase::Plain, kText, 0600, Result::Loaded, kId, kSecret},
        {"read-only for the owner", FileCase::Plain, kText, 0400, Result::Loaded, kId, kSecret},
        {"Windows line ends", FileCase::Plain, "UserId=" + kId + "\r\nSecret=" + kSecret + "\r\n", 0600,
         Result::Loaded, kId, kSecret},
        {"no line end at the close", FileCase::Plain, "UserId=" + kId + "\nSecret=" + kSecret, 0600, Result::Loaded,
         kId, kSecret},
        {"other order, other lines", FileCase::Plain, "# owner\nSecret=" + kSecret + "\n\nUserId=" + kId + "\n", 0600,
         Result::Loaded, kId, kSecret},
        {"the first line of a key counts", FileCase::Plain, kText + "UserId=second\nSecret=other\n", 0600,
         Result::Loaded, kId, kSecret},
        {"blanks are part of the value", FileCase::Plain, "UserId= " + kId + "\nSecret=" + kSecret + " \n", 0600,
         Result::Loaded, " " + kId, kSecret + " "},
        {"exactly as long as a file may be", FileCase::Plain, kText + padded, 0600, Result::Loaded, kId, kSecret},
        {"one byte too long", FileCase::Plain, kText + padded + "#", 0600, Result::Malformed, "", ""},
        {"huge", FileCase::Plain, kText + std::string(100000, '#'), 0600, Result::Malformed, "", ""},
        {"readable by all", FileCase::Plain, kText, 0644, Result::NotPrivate, "", ""},
        {"readable by the group", FileCase::Plain, kText, 0640, Result::NotPrivate, "", ""},
        {"writable by the group", FileCase::Plain, kText, 0620, Result::NotPrivate, "", ""},
        {"writable by others", FileCase::Plain, kText, 0602, Result::NotPrivate, "", ""},
        {"through a link", FileCase::Link, kText, 0600, Result::NotPrivate, "", ""},
        {"a folder", FileCase::Folder, "", 0700, Result::NotPrivate, "", ""},
        {"a pipe nobody writes", FileCase::Pipe, "", 0600, Result::NotPrivate, "", ""},
        {"not there", FileCase::Nothing, "", 0600, Result::Missing, "", ""},
        {"a name longer than the system takes", FileCase::LongName, "", 0600, Result::Unreadable, "", ""},
        {"empty", FileCase::Plain, "", 0600, Result::Malformed, "", ""},
        {"empty secret", FileCase::Plain, "UserId=" + kId + "\nSecret=\n", 0600, Result::Malformed, "", ""},
        {"empty id", FileCase::Plain, "UserId=\nSecret=" + kSecret + "\n", 0600, Result::Malformed, "", ""},
        {"no id line", FileCase::Plain, "Secret=" + kSecret + "\n", 0600, Result::Malformed, "", ""},
        {"no secret line", FileCase::Plain, "UserId=" + kId + "\n", 0600, Result::Malformed, "", ""},
        {"keys in lower case", FileCase::Plain, "userid=" + kId + "\nsecret=" + kSecret + "\n", 0600,
         Result::Malformed, "", ""},
        {"a NUL in the secret", FileCase::Plain, "UserId=" + kId + "\nSecret=ab" + std::string(1, '\0') + "cd\n",
         0600, Result::Malformed, "", ""},
        {"a tab in the id", FileCase::Plain, "UserId=rx\t1\nSecret=" + kSecret + "\n", 0600, Result::Malformed, "",
         ""},
        {"a lone carriage return inside the id", FileCase::Plain, "UserId=rx\r1\nSecret=" + kSecret + "\n", 0600,
         Result::Malformed, "", ""},
        {"a DEL in the secret", FileCase::Plain, "UserId=" + kId + "\nSecret=ab\x7f\n", 0600, Result::Malformed, "",
         ""},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.Valid());
        std::string path = dir.File("owner.key");
        switch (c.kind) {
        case FileCase::Plain:
            dir.Write("owner.key", c.text, c.mode);
            break;
        case FileCase::Nothing:
            break;
        case FileCase::Link:
            ASSERT_EQ(0, ::symlink(dir.Write("behind.key", c.text, c.mode).c_str(), path.c_str()));
            break;
        case FileCase::Folder:
            ASSERT_EQ(0, ::mkdir(path.c_str(), c.mode));
            break;
        case FileCase::Pipe:
            ASSERT_EQ(0, ::mkfifo(path.c_str(), c.mode));
            break;
        case FileCase::LongName:
            path = dir.File(std::string(300, 'k'));
            break;
        }
        std::string id = "untouched", secret = "untouched";
        const Result r = COwnerLoginFile::Load(path, id, secret);
        EXPECT_EQ(r, c.result) << NameOf(r) << ", wanted " << NameOf(c.result);
        if (c.result == Result::Loaded) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(secret, c.secret);
        } else {
            EXPECT_EQ(id, "untouched");
            EXPECT_EQ(secret, "untouched");
        }
    }
}

TEST(OwnerLoginFileRead, WhatIsWrittenReadsBack)
{
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::string text = COwnerLoginFile::Text(kId, kSecret);
    EXPECT_EQ(text, kText);
    std::string id, secret;
    ASSERT_EQ(COwnerLoginFile::Load(dir.Write("owner.key", text), id, secret), Result::Loaded);
    EXPECT_EQ(id, kId);
    EXPECT_EQ(secret, kSecret);
}

TEST(OwnerLoginFileRead, OnlyValuesWithoutControlCharactersStandOnALine)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {kId, true},
        {"3f6c1d2e-9a7b-4c11-8e2f-0b5d6a7c8e90", true},
        {"name with blanks", true},
        {"\xc3\xa9t\xc3\xa9", true},  // UTF-8 letters
        {"", false},
        {"a\nSecret=x", false},
        {"a\r", false},
        {std::string("a\0b", 3), false},
        {"a\x1f", false},
        {"a\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COwnerLoginFile::Usable(c.first), c.second) << "[" << c.first << "]";
}

}  // namespace
