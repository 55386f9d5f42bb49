// The owner's reserved id: with an owner-only file naming an id and a
// secret, only a login that carries that id's token under the file's secret
// may use the id; every other id logs in as before (open, or under the
// LoginSecret for all ids). A file that others could read, or that is not
// there, reserves nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SignallingProcess.h"
#include "server/CLoginCheck.h"

using namespace sigtest;

namespace {

constexpr uint16_t kLoginRsp = 0x8001;
constexpr uint16_t kLoginNty = 0x0002;
constexpr uint16_t kMessage = 0x2000;

const std::string kOwner = "rx-6f1c2a";
const std::string kOwnerSecret = "c0ffee0ddba11f00d5eed5a1tc0de0123456789abcdef0123456789abcdef01";
const std::string kAllSecret = "all-ids-secret-77";
const std::string kOwnerFileText = "UserId=" + kOwner + "\nSecret=" + kOwnerSecret + "\n";

void WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    ::unlink(path.c_str());
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    ::chmod(path.c_str(), mode);
}

// A client that has sent a login and read its answer (still connected).
struct Attempt {
    std::unique_ptr<SigTestClient> client;
    std::shared_ptr<CSigLoginRsp> rsp;
};

Attempt TryLogin(SignallingProcess& s, SigTransport t, const std::string& user, const std::string& token,
                 uint32_t seq)
{
    Attempt a;
    a.client = SigTestClient::Make(t);
    if (!a.client->Connect(s.PortFor(static_cast<int>(t))))
        return a;
    a.client->Send(Login(user, seq, token));
    std::string pkt;
    if (a.client->WaitCmd(kLoginRsp, pkt))
        Body(pkt, &CSigPkg::ParseLoginRsp, a.rsp);
    return a;
}

int Code(const Attempt& a)
{
    return a.rsp ? static_cast<int>(a.rsp->Code) : -1;
}

bool Logged(const SignallingProcess& s, const std::string& text)
{
    const auto texts = s.LogTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The server of a receiver: the owner file beside it (and maybe a secret
// for all ids).
class OwnerLogin : public ::testing::Test {
protected:
    bool StartWith(const std::string& allSecret)
    {
        WriteFile(s.Dir() + "/owner.key", kOwnerFileText, 0600);
        s.keys["OwnerLoginFile"] = "owner.key";
        if (!allSecret.empty())
            s.keys["LoginSecret"] = allSecret;
        return s.Start();
    }
    SignallingProcess s;
};

struct LoginCase {
    const char* what;
    std::string user;
    std::string token;
    int code;
};

void CheckCases(SignallingProcess& s, const std::vector<LoginCase>& cases)
{
    uint32_t seq = 100;
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, Code(TryLogin(s, SigTransport::Tcp, c.user, c.token, ++seq)));
    }
}

TEST_F(OwnerLogin, OnlyTheOwnersTokenOpensItsIdAndOtherIdsStayOpen)
{
    ASSERT_TRUE(StartWith("")) << s.Stdout();
    EXPECT_TRUE(Logged(s, "Owner Login Reserved For " + kOwner));
    CheckCases(s, {
        {"the owner with its token", kOwner, CLoginCheck::MakeToken(kOwnerSecret, kOwner), 0},
        {"the owner's id without a token", kOwner, "", 8},
        {"the owner's id, a token under another secret", kOwner, CLoginCheck::MakeToken("guess", kOwner), 8},
        {"the owner's id, another id's token", kOwner, CLoginCheck::MakeToken(kOwnerSecret, "alice"), 8},
        {"the owner's id, the secret itself as token", kOwner, kOwnerSecret, 8},
        {"the owner's token with a NUL after it", kOwner,
         CLoginCheck::MakeToken(kOwnerSecret, kOwner) + std::string(1, '\0'), 8},
        {"the owner's token cut by a NUL", kOwner,
         CLoginCheck::MakeToken(kOwnerSecret, kOwner).substr(0, 63) + std::string(1, '\0'), 8},
        {"a 3 KB token (near the largest packet)", kOwner, std::string(3000, 'f'), 8},
        {"a sender without a token", "alice", "", 0},
        {"a sender with any token", "bob", "whatever", 0},
    });
    EXPECT_EQ(0, s.Stop());
    EXPECT_EQ(std::string::npos, s.AllOutput().find(kOwnerSecret));
}

TEST_F(OwnerLogin, WithASecretForAllIdsTheOwnersIdTakesOnlyItsOwn)
{
    ASSERT_TRUE(StartWith(kAllSecret)) << s.Stdout();
    CheckCases(s, {
        {"the owner with its token", kOwner, CLoginCheck::MakeToken(kOwnerSecret, kOwner), 0},
        {"the owner's id with a token under the secret for all", kOwner, CLoginCheck::MakeToken(kAllSecret, kOwner),
         8},
        {"the owner's id without a token", kOwner, "", 8},
        {"a sender with its token under the secret for all", "alice", CLoginCheck::MakeToken(kAllSecret, "alice"), 0},
        {"a sender without a token", "alice", "", 8},
        {"a sender with a token under the owner's secret", "alice", CLoginCheck::MakeToken(kOwnerSecret, "alice"), 8},
    });
    EXPECT_EQ(0, s.Stop());
    const std::string all = s.AllOutput();
    EXPECT_EQ(std::string::npos, all.find(kOwnerSecret));
    EXPECT_EQ(std::string::npos, all.find(kAllSecret));
}

// The attack itself: while the owner is logged in, a login with its id
// from elsewhere is refused on every transport, the owner hears no notice
// of another login and keeps getting its messages.
TEST_F(OwnerLogin, AnImpostorOnAnyTransportLeavesTheOwnersLoginAlone)
{
    ASSERT_TRUE(StartWith("")) << s.Stdout();
    Attempt owner = TryLogin(s, SigTransport::Kcp, kOwner, CLoginCheck::MakeToken(kOwnerSecret, kOwner), 1);
    ASSERT_EQ(0, Code(owner));
    Attempt sender = TryLogin(s, SigTransport::Tcp, "alice", "", 2);
    ASSERT_EQ(0, Code(sender));

    uint32_t seq = 10;
    for (SigTransport t : {SigTransport::Tcp, SigTransport::Kcp, SigTransport::Ws}) {
        SCOPED_TRACE(SigTransportName(t));
        Attempt impostor = TryLogin(s, t, kOwner, "", ++seq);
        ASSERT_TRUE(impostor.rsp);
        EXPECT_EQ(8u, impostor.rsp->Code);
        EXPECT_EQ("Login Token Refused!", impostor.rsp->EMsg);
        EXPECT_TRUE(impostor.rsp->LoginId.empty());

        // A sender's message still reaches the owner, and only the owner.
        const std::string content = "still yours " + std::to_string(seq);
        ASSERT_TRUE(sender.client->Send(Message(Spec("alice", kOwner, content, "m" + std::to_string(seq)))));
        std::string pkt;
        ASSERT_TRUE(owner.client->WaitCmd(kMessage, pkt));
        std::shared_ptr<CSigMessage> msg;
        ASSERT_TRUE(Body(pkt, &CSigPkg::ParseMessage, msg));
        EXPECT_EQ(content, msg->Content);
        EXPECT_FALSE(impostor.client->Sees(kMessage, 300)) << "the refused connection got the owner's message";
    }
    // The only login notices the owner gets are of its own login.
    std::string pkt;
    while (owner.client->WaitCmd(kLoginNty, pkt, 300)) {
        std::shared_ptr<CSigLoginNty> nty;
        ASSERT_TRUE(Body(pkt, &CSigPkg::ParseLoginNty, nty));
        EXPECT_EQ(owner.rsp->LoginId, nty->LoginId) << "the owner heard of another login";
    }
    EXPECT_FALSE(owner.client->Closed());
    EXPECT_EQ(0, s.Stop());
}

// Which files reserve the id: a login with the owner's id and no token is
// refused only when the file was taken.
struct FileCase {
    const char* name;
    std::string text;
    mode_t mode;
    enum Kind { Plain, Missing, Symlink, Directory } kind;
    bool reserved;
    const char* log;
};

class OwnerFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(OwnerFile, ReservesTheIdOnlyWhenItIsPrivateAndWellFormed)
{
    const FileCase& c = GetParam();
    SignallingProcess s;
    const std::string path = s.Dir() + "/owner.key";
    switch (c.kind) {
    case FileCase::Plain:
        WriteFile(path, c.text, c.mode);
        break;
    case FileCase::Missing:
        break;
    case FileCase::Symlink:
        WriteFile(s.Dir() + "/real.key", c.text, c.mode);
        ASSERT_EQ(0, ::symlink((s.Dir() + "/real.key").c_str(), path.c_str()));
        break;
    case FileCase::Directory:
        ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
        break;
    }
    s.keys["OwnerLoginFile"] = "owner.key";
    ASSERT_TRUE(s.Start()) << s.Stdout();
    EXPECT_EQ(c.reserved ? 8 : 0, Code(TryLogin(s, SigTransport::Tcp, kOwner, "", 5)));
    if (c.reserved) {
        EXPECT_EQ(0, Code(TryLogin(s, SigTransport::Tcp, kOwner, CLoginCheck::MakeToken(kOwnerSecret, kOwner), 6)));
    }
    EXPECT_TRUE(Logged(s, c.log)) << "log lacks: " << c.log;
    EXPECT_EQ(0, s.Stop());
    EXPECT_EQ(std::string::npos, s.AllOutput().find(kOwnerSecret));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OwnerFile,
    ::testing::Values(
        FileCase{"OwnerOnly", kOwnerFileText, 0600, FileCase::Plain, true, "Owner Login Reserved For rx-6f1c2a"},
        FileCase{"ReadOnlyForTheOwner", kOwnerFileText, 0400, FileCase::Plain, true,
                 "Owner Login Reserved For rx-6f1c2a"},
        FileCase{"WindowsLineEnds", "UserId=" + kOwner + "\r\nSecret=" + kOwnerSecret + "\r\n", 0600, FileCase::Plain,
                 true, "Owner Login Reserved For rx-6f1c2a"},
        FileCase{"ReadableByAll", kOwnerFileText, 0644, FileCase::Plain, false,
                 "Owner Login File Not Private! No Id Reserved!"},
        FileCase{"ReadableByTheGroup", kOwnerFileText, 0640, FileCase::Plain, false,
                 "Owner Login File Not Private! No Id Reserved!"},
        FileCase{"ThroughALink", kOwnerFileText, 0600, FileCase::Symlink, false,
                 "Owner Login File Not Private! No Id Reserved!"},
        FileCase{"AFolder", "", 0700, FileCase::Directory, false, "Owner Login File Not Private! No Id Reserved!"},
        FileCase{"NotThere", "", 0600, FileCase::Missing, false, "Owner Login File Missing! No Id Reserved!"},
        FileCase{"EmptySecret", "UserId=" + kOwner + "\nSecret=\n", 0600, FileCase::Plain, false,
                 "Owner Login File Malformed! No Id Reserved!"},
        FileCase{"NoIdLine", "Secret=" + kOwnerSecret + "\n", 0600, FileCase::Plain, false,
                 "Owner Login File Malformed! No Id Reserved!"},
        FileCase{"HugeFile", kOwnerFileText + std::string(8000, '#'), 0600, FileCase::Plain, false,
                 "Owner Login File Malformed! No Id Reserved!"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A server not set up for an owner is the open one senders know.
TEST(OwnerLoginUnset, WithoutTheKeyEveryIdIsOpen)
{
    SignallingProcess s;
    WriteFile(s.Dir() + "/owner-login.key", kOwnerFileText, 0600);  // lying there, not named
    ASSERT_TRUE(s.Start()) << s.Stdout();
    EXPECT_EQ(0, Code(TryLogin(s, SigTransport::Tcp, kOwner, "", 3)));
    EXPECT_EQ(0, s.Stop());
    for (const std::string& t : s.LogTexts())
        EXPECT_EQ(std::string::npos, t.find("Owner Login")) << t;
}

}  // namespace
