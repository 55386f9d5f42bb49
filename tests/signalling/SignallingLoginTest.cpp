// The optional login check: without a secret every login is taken; with one
// only logins whose token is the HMAC-SHA256 of the user id under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SignallingProcess.h"
#include "server/CLoginCheck.h"

using namespace sigtest;

namespace {

constexpr uint16_t kLoginRsp = 0x8001;

std::shared_ptr<CSigLoginRsp> TryLogin(SignallingProcess& s, SigTransport t, const std::string& user,
                                       const std::string& token, uint32_t seq)
{
    auto c = SigTestClient::Make(t);
    if (!c->Connect(s.PortFor(static_cast<int>(t))))
        return nullptr;
    c->Send(Login(user, seq, token));
    std::string pkt;
    if (!c->WaitCmd(kLoginRsp, pkt))
        return nullptr;
    std::shared_ptr<CSigLoginRsp> rsp;
    Body(pkt, &CSigPkg::ParseLoginRsp, rsp);
    EXPECT_EQ(seq, Head(pkt).Sequence);
    return rsp;
}

TEST(SignallingLoginTest, TheTokenIsTheLowerCaseHexHmacOfTheUserId)
{
    // RFC 4231 test case 2: key "Jefe", data "what do ya want for nothing?".
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
              CLoginCheck::MakeToken("Jefe", "what do ya want for nothing?"));
    CLoginCheck check;
    EXPECT_TRUE(check.Accept("anyone", ""));  // no secret: open
    check.SetSecret("s3cret");
    const std::string good = CLoginCheck::MakeToken("s3cret", "alice");
    std::string upper = good;
    for (auto& ch : upper)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    struct Case {
        const char* what;
        std::string user, token;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"right token", "alice", good, true},
        {"empty token", "alice", "", false},
        {"another user's token", "bob", good, false},
        {"upper-case hex", "alice", upper, false},
        {"cut short", "alice", good.substr(0, 63), false},
        {"one more character", "alice", good + "0", false},
        {"token under another secret", "alice", CLoginCheck::MakeToken("other", "alice"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.ok, check.Accept(c.user, c.token));
    }
}

TEST(SignallingLoginTest, WithASecretOnlyLoginsWithTheRightTokenAreTaken)
{
    SignallingProcess s;
    s.keys["LoginSecret"] = "very-secret-value-42";
    ASSERT_TRUE(s.Start()) << s.Stdout();
    uint32_t seq = 10;
    for (SigTransport t : {SigTransport::Tcp, SigTransport::Kcp, SigTransport::Ws}) {
        SCOPED_TRACE(SigTransportName(t));
        auto ok = TryLogin(s, t, "alice", CLoginCheck::MakeToken("very-secret-value-42", "alice"), ++seq);
        ASSERT_TRUE(ok);
        EXPECT_EQ(0u, ok->Code);
        auto bad = TryLogin(s, t, "alice", CLoginCheck::MakeToken("very-secret-value-42", "mallory"), ++seq);
        ASSERT_TRUE(bad);
        EXPECT_EQ(8u, bad->Code);
        EXPECT_EQ("Login Token Refused!", bad->EMsg);
        EXPECT_TRUE(bad->LoginId.empty());
        auto none = TryLogin(s, t, "alice", "", ++seq);
        ASSERT_TRUE(none);
        EXPECT_EQ(8u, none->Code);
    }
    EXPECT_EQ(0, s.Stop());
    EXPECT_EQ(std::string::npos, s.AllOutput().find("very-secret-value-42"));
}

TEST(SignallingLoginTest, WithoutASecretEveryLoginIsTaken)
{
    SignallingProcess s;
    ASSERT_TRUE(s.Start());
    auto rsp = TryLogin(s, SigTransport::Tcp, "anyone", "whatever", 3);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(0u, rsp->Code);
    EXPECT_EQ(0, s.Stop());
}

}  // namespace
