// sender_flood_bench: four senders send media controls (channel 9, 3 kB of
// one-element arrays each, no cell playing for them) at up to 4,000 a
// second each for 10 s against the real Visorra program, while an observer
// keeps alive every 20 ms. Prints, per run, the receiver's resident memory
// (idle, highest, when the flooders' next requests were answered, 15 s
// later), the observer's keep-alive round trips (p50, p99, max) and how
// long after the flood each flooder's next request was answered.
//
//   build/bin/sender_flood_bench                 three runs of the built program
//   FLOOD_RUNS=5 build/bin/sender_flood_bench    five runs
//   VISORRA_PROGRAM_BIN_DIR=<dir> build/bin/sender_flood_bench
//                                                the Visorra and Signalling of <dir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ProgramTestMediaFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

int runs()
{
    const char* n = std::getenv("FLOOD_RUNS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 3;
}

class SenderFloodBench : public ProgramTest {};

TEST_F(SenderFloodBench, MediaControlsFromFourSendersWhileAnObserverKeepsAlive)
{
    std::printf("| run | sent | RSS idle / highest / at the answers / 15 s later | keep-alives sent during the flood: "
                "answered | p50 | p99 | max | all keep-alives: answered, p99 | next requests after the flood (worst) "
                "|\n|---|---|---|---|---|---|---|---|---|\n");
    for (int run = 1; run <= runs(); ++run) {
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->ok);
        Process* p = nullptr;
        const HeardReceiver heard = startAndHear(*m_receiver, &p);
        ASSERT_TRUE(heard.heard()) << "no announcement heard";
        ASSERT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
        pumpFor(2000);
        MediaFloodSetup setup;
        setup.floodMs = 10000;
        const MediaFloodFigures f = runMediaFlood(heard, p->pid(), setup);
        ASSERT_TRUE(f.ready) << f.failure;
        pumpFor(15000);
        const double later = rssMiB(p->pid());
        p->kill(SIGTERM);
        p->wait(120000);
        const KeepAliveFigures& d = f.duringFlood;
        std::printf("| %d | %ld (%.0f MB) | %.0f / %.0f / %.0f / %.0f MiB | %d of %d | %.1f ms | %.1f ms | %.1f ms | "
                    "%d of %d, %.1f ms | %.0f ms |\n",
                    run, f.sent, double(f.sentBytes) / 1e6, f.idleMiB, f.peakMiB, f.afterMiB, later,
                    d.keepAlivesAnswered, d.keepAlivesSent, d.keepAlivePercentile(50), d.keepAlivePercentile(99),
                    d.keepAliveMax(), f.keepAlivesAnswered, f.keepAlivesSent, f.keepAlivePercentile(99),
                    f.worstNextAnswerMs());
        std::fflush(stdout);
    }
}

}  // namespace
