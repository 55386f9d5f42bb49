// A peer that sends string fields that are not valid UTF-8 makes the
// protobuf library complain about every packet; the server routes those
// complaints into its own log, a few lines a second, and never onto its
// standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "SigPackets.h"
#include "SigTestClient.h"
#include "SigTestSteps.h"
#include "SignallingProcess.h"

using namespace sigtest;

namespace {

TEST(SignallingProtoLog, InvalidUtf8IsLoggedAtAFewLinesASecond)
{
    SignallingProcess s;
    ASSERT_TRUE(s.Start()) << s.Stdout();
    auto c = SigTestClient::Make(SigTransport::Tcp);
    ASSERT_TRUE(c->Connect(s.TcpPort()));
    const std::string bad("\xff\xfe-not-utf8", 11);
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 400; ++i)
        ASSERT_TRUE(c->Send(Login(bad, i + 1)));
    // The server still serves a good login on the same connection.
    std::string pkt;
    ASSERT_TRUE(c->Send(Login("fine", 999)));
    ASSERT_TRUE(c->WaitCmd(0x8001, pkt, 5000));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(0, s.Stop());

    EXPECT_EQ(std::string::npos, s.Stdout().find("UTF-8")) << "nothing of it on standard error";
    int lines = 0;
    for (const auto& t : s.LogTexts())
        if (t.rfind("Protobuf: ", 0) == 0)
            ++lines;
    EXPECT_GE(lines, 1) << "the complaint is in the log";
    EXPECT_LE(lines, 5 * (static_cast<int>(seconds) + 2));
}

}  // namespace
