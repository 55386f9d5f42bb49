// One sender's burst to the real Visorra through its own server (see
// ProgramTestRelayBurst.h): the receiver stays logged in to its server all
// through (no "OnDisconnect"), a second sender's keep-alives are answered
// promptly, and the requests are all answered (so neither the receiver nor
// the flooder was cut).
#include <gtest/gtest.h>

#include <cstdio>

#include "ProgramTestRelayBurst.h"

namespace {

using namespace apptest;

class RelayBurst : public ProgramTest {};

TEST_F(RelayBurst, ABurstToTheReceiverNeverCutsItOffItsServer)
{
    Process* run = nullptr;
    const HeardReceiver heard = startAndHear(*m_receiver, &run);
    ASSERT_TRUE(heard.heard()) << "no announcement heard";
    ASSERT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
    const std::string& own = heard.id;

    CountedSender flooder;
    TimedSender bystander;
    ASSERT_EQ(0, connectToReceiver(flooder, heard, "flooder").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(bystander, heard, "bystander").value("code").toInt(-99));

    int round = 0;
    for (const BurstKind& kind : kBurstKinds) {
        SCOPED_TRACE(kind.name);
        const BurstFigures f =
            runBurst(flooder, "flooder", bystander, own, *m_receiver, 0, kind, "burst" + std::to_string(++round) + "-");
        std::printf("%s: %d messages, %zu bytes sent in %.0f ms; %zu answered, the last %.0f ms after; keep-alives %d "
                    "of %d answered, p50 %.1f ms, p99 %.1f ms, max %.1f ms; receiver disconnects %d\n",
                    kind.name, f.sent, f.bytes, f.sendingMs, f.answered, f.lastAnswerMs, f.keepAlivesAnswered,
                    f.keepAlivesSent, f.keepAlivePercentile(50), f.keepAlivePercentile(99), f.keepAliveMax(),
                    f.disconnects);
        EXPECT_EQ(kind.count, f.sent);
        EXPECT_GT(f.bytes, size_t(kind.channel == 1005 ? 1800000 : 5000000));
        EXPECT_EQ(0, f.disconnects) << "the receiver was cut off its own server";
        EXPECT_EQ(f.keepAlivesSent, f.keepAlivesAnswered);
        // Answered promptly: the receiver serves its senders in turns, so a
        // keep-alive waits behind one of the flooder's requests, not all of
        // them. On a quiet machine the p99 is a few ms to a few tens; with
        // every core busy each hop (the sender's, the server's and the
        // receiver's threads) waits for a core and a run now and then
        // reaches a few hundred ms: the bound leaves room for that (see
        // bench/flood/RESULTS.md for the figures). A receiver cut off its
        // server answers none for seconds.
        EXPECT_LT(f.keepAlivePercentile(99), 400.0);
        if (kind.channel == 1005) {
            EXPECT_EQ(size_t(f.sent), f.answered) << "the burst did not arrive whole";
        }
        // The receiver has drained: the flooder reads on, its next command
        // is answered at once rather than after a hold that never let go.
        const double next = nextCommandMs(flooder, own);
        std::printf("%s: the flooder's next command answered in %.1f ms\n", kind.name, next);
        EXPECT_GE(next, 0.0) << "the flooder's command after the burst was not answered";
        EXPECT_LT(next, 1000.0) << "the flooder was still held";
    }
    // The bystander is still served; the flooder was slowed, never cut.
    EXPECT_EQ(0, bystander.command(own, 1, QJsonObject(), kSenderIp).value("code").toInt(-99));
    EXPECT_EQ(0, flooder.cuts()) << "the flooder lost its server";
    flooder.close();
    bystander.close();
}

}  // namespace
