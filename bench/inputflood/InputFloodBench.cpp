// inputflood_bench: 20,000 pointer moves at 10,000 a second from the sender
// that holds the mouse, against the real Visorra program on a 1280 x 720
// screen, while a second sender sends a keep-alive every 20 ms. Prints, per
// run, how long after the last move the pointer stood at its point, the
// keep-alive round trips (p50, p99, max), a new sender's command 1
// afterwards, and what the receiver logged of its server meanwhile.
//
//   build/bin/inputflood_bench                      three runs of the built program
//   INPUTFLOOD_RUNS=5 build/bin/inputflood_bench    five runs
//   INPUTFLOOD_RATE=5000 INPUTFLOOD_MOVES=10000 build/bin/inputflood_bench
//                                                   another rate and count
//   VISORRA_PROGRAM_BIN_DIR=<dir> build/bin/inputflood_bench
//                                                   the Visorra and Signalling of <dir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ProgramTestInput.h"
#include "ProgramTestInputFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

QString ms(double v)
{
    return v < 0 ? QStringLiteral("never") : QString("%1 ms").arg(v, 0, 'f', 0);
}

class InputFloodBench : public ProgramTest {};

TEST_F(InputFloodBench, MovesFromTheMouseHolderWhileAnotherKeepsAlive)
{
    ASSERT_TRUE(switchOutputMode(1280, 720));
    InputFloodSetup setup;
    setup.moves = positiveEnv("INPUTFLOOD_MOVES", setup.moves);
    setup.perSecond = positiveEnv("INPUTFLOOD_RATE", setup.perSecond);
    setup.lastOnScreen = QPoint(setup.last.x() * 1280 / setup.pictureSize, setup.last.y() * 720 / setup.pictureSize);
    std::printf("%d moves at %d a second\n\n", setup.moves, setup.perSecond);
    std::printf("| run | sending | pointer at the last move's point after | keep-alives answered (flood) | max (flood) | "
                "keep-alives answered (all) | p50 | p99 | max | fresh command 1 | OnDisconnect / logins meanwhile | "
                "cursor reports |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    const int runs = positiveEnv("INPUTFLOOD_RUNS", 3);
    for (int run = 1; run <= runs; ++run) {
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->ok);
        Process* p = nullptr;
        const HeardReceiver heard = startAndHear(*m_receiver, &p);
        ASSERT_TRUE(heard.heard()) << "no announcement heard";
        ASSERT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
        const InputFloodFigures f = runInputFlood(heard, *m_receiver, 0, setup);
        ASSERT_TRUE(f.ready) << f.failure;
        std::printf("| %d | %d in %.0f ms | %s | %d of %d | %.1f ms | %d of %d | %.1f ms | %.1f ms | %.1f ms | %s | "
                    "%d / %d | %d |\n",
                    run, f.sent, f.sendingMs, qPrintable(ms(f.lastPositionMs)), f.floodKeepAlivesAnswered,
                    f.floodKeepAlivesSent, f.floodKeepAliveMaxMs, f.keepAlivesAnswered, f.keepAlivesSent,
                    f.keepAlivePercentile(50), f.keepAlivePercentile(99), f.keepAliveMax(),
                    f.freshConnectCode == 0 ? qPrintable(ms(f.freshConnectMs))
                                            : qPrintable(QString("code %1").arg(f.freshConnectCode)),
                    f.disconnects, f.logins, f.cursorReports);
        std::fflush(stdout);
        p->kill(SIGTERM);
        p->wait(120000);
    }
    EXPECT_TRUE(restoreOutput(3840, 2160, kScreenW, kScreenH));
}

}  // namespace
