// relay_burst_bench: one sender's bursts to the real Visorra program through
// its own server, 1,000 messages of about 3 KB each of three kinds (requests
// on channel 5, cursor shapes on channel 1, board batches on channel 2), each
// burst written as fast as the library takes it, while a second sender
// keeps alive every 20 ms. Prints, per run and kind, the bytes and how long
// the sender took to write them, the requests answered and when the last
// answer came, the keep-alive round trips (p50, p99, max, answered of sent)
// how often the receiver lost its own server ("OnDisconnect"), and the round
// trip of the flooder's next command after each burst.
//
//   build/bin/relay_burst_bench                 three runs of the built program
//   RELAY_BURST_RUNS=5 build/bin/relay_burst_bench
//   VISORRA_PROGRAM_BIN_DIR=<dir> build/bin/relay_burst_bench
//                                               the Visorra and Signalling of <dir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ProgramTestRelayBurst.h"

namespace {

using namespace apptest;

int runs()
{
    const char* n = std::getenv("RELAY_BURST_RUNS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 3;
}

class RelayBurstBench : public ProgramTest {};

TEST_F(RelayBurstBench, BurstsOfThreeKindsWhileAnotherSenderKeepsAlive)
{
    std::printf("| run | kind | bytes | written in | answered | last answer after | keep-alives answered | p50 | p99 | "
                "max | receiver lost its server | flooder lost its server | flooder's next command |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int run = 1; run <= runs(); ++run) {
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->ok);
        Process* p = nullptr;
        const HeardReceiver heard = startAndHear(*m_receiver, &p);
        ASSERT_TRUE(heard.heard()) << "no announcement heard";
        ASSERT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
        CountedSender flooder;
        TimedSender bystander;
        ASSERT_EQ(0, connectToReceiver(flooder, heard, "flooder").value("code").toInt(-99));
        ASSERT_EQ(0, connectToReceiver(bystander, heard, "bystander").value("code").toInt(-99));
        int round = 0;
        for (const BurstKind& kind : kBurstKinds) {
            const BurstFigures f = runBurst(flooder, "flooder", bystander, heard.id, *m_receiver, 0, kind,
                                            "burst" + std::to_string(++round) + "-");
            const double next = nextCommandMs(flooder, heard.id);
            std::printf("| %d | %s | %zu | %.0f ms | %s | %s | %d of %d | %.1f ms | %.1f ms | %.1f ms | %d | %d | %s |\n",
                        run,
                        kind.name, f.bytes, f.sendingMs,
                        kind.channel == 1005 ? qPrintable(QString("%1 of %2").arg(f.answered).arg(f.sent)) : "-",
                        kind.channel == 1005 ? qPrintable(QString("%1 ms").arg(f.lastAnswerMs, 0, 'f', 0)) : "-",
                        f.keepAlivesAnswered, f.keepAlivesSent, f.keepAlivePercentile(50),
                        f.keepAlivePercentile(99), f.keepAliveMax(), f.disconnects, flooder.cuts(),
                        next < 0 ? "**not answered**" : qPrintable(QString("%1 ms").arg(next, 0, 'f', 1)));
            std::fflush(stdout);
        }
        flooder.close();
        bystander.close();
        p->kill(SIGTERM);
        p->wait(120000);
    }
}

}  // namespace
