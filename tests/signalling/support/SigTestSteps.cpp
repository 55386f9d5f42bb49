#include "SigTestSteps.h"

#include <gtest/gtest.h>

namespace sigtest {

namespace {
constexpr uint16_t kLoginRsp = 0x8001, kMessage = 0x2000, kAck = 0xA000;
}

std::unique_ptr<SigTestClient> LoggedIn(SigTransport t, uint16_t port, const std::string& user, uint32_t seq,
                                        std::string& loginRsp)
{
    auto c = SigTestClient::Make(t);
    EXPECT_TRUE(c->Connect(port));
    EXPECT_TRUE(c->Send(Login(user, seq)));
    EXPECT_TRUE(c->WaitCmd(kLoginRsp, loginRsp)) << user;
    return c;
}

std::shared_ptr<CSigMessage> NextMessage(SigTestClient* c, int timeoutMs)
{
    std::string pkt;
    if (!c->WaitCmd(kMessage, pkt, timeoutMs))
        return nullptr;
    std::shared_ptr<CSigMessage> m;
    Body(pkt, &CSigPkg::ParseMessage, m);
    return m;
}

void NextAck(SigTestClient* c, std::shared_ptr<CSigMessageAck>& ack, std::string* pkt)
{
    std::string own;
    std::string& p = pkt ? *pkt : own;
    ASSERT_TRUE(c->WaitCmd(kAck, p));
    ASSERT_TRUE(Body(p, &CSigPkg::ParseMessageAck, ack));
}

}  // namespace sigtest
