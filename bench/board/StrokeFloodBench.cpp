// stroke_flood_bench: the sender that holds the desktop session floods the
// real Visorra program's overlay with pen points (batches of 30, width 3,
// one colour, on a 1920 x 1080 board) while a second sender keeps alive
// every 20 ms. Prints, per run, the receiver's resident memory before the
// session, in it, after the flood, after command 7 and in the next session,
// and the bystander's keep-alive round trips during the flood.
//
//   build/bin/stroke_flood_bench                 three runs of 200,000 points
//   STROKE_FLOOD_RUNS=n                          n runs
//   STROKE_FLOOD_POINTS=n                        n points a run
//   STROKE_FLOOD_RATE=n                          n batches a second (0: as fast as they go)
//   STROKE_FLOOD_STROKE=n                        n points a stroke (1: every point a dot of its own)
//   STROKE_FLOOD_SCREEN=WxH                      the receiver's screen (default 1920x1080)
//   STROKE_FLOOD_WAIT_MS=n                       how long the last stroke may take to show (60 s)
//   STROKE_FLOOD_SHOT=<file.png>                 the screen after the flood, kept
//   VISORRA_PROGRAM_BIN_DIR=<dir>                the Visorra and Signalling of <dir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ProgramTestStrokeFlood.h"

namespace {

using namespace apptest;

long envNumber(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : fallback;
}

class StrokeFloodBench : public ProgramTest {};

TEST_F(StrokeFloodBench, PenPointsOfTheDesktopSenderWhileAnotherKeepsAlive)
{
    int w = 1920, h = 1080;
    if (const char* s = std::getenv("STROKE_FLOOD_SCREEN"))
        std::sscanf(s, "%dx%d", &w, &h);
    ASSERT_TRUE(resizeScreen(w, h));
    StrokeFloodSetup setup;
    setup.points = envNumber("STROKE_FLOOD_POINTS", 200000);
    setup.batchesPerSecond = int(envNumber("STROKE_FLOOD_RATE", 1000));
    setup.strokePoints = int(std::max(1L, envNumber("STROKE_FLOOD_STROKE", 300)));
    std::printf("%ld points, %d a batch, %d a stroke, %d batches a second, screen %dx%d, programs from %s\n",
                setup.points, setup.perBatch, setup.strokePoints, setup.batchesPerSecond, w, h,
                env().binFolder.c_str());
    std::printf("| run | sent in | drawn after the last batch | keep-alives answered | p50 | p99 | max | "
                "RSS before / in the session / after the flood / 5 s later / after 7 / next session |\n"
                "|---|---|---|---|---|---|---|---|\n");
    const long runs = std::max(1L, envNumber("STROKE_FLOOD_RUNS", 3));
    for (long run = 1; run <= runs; ++run) {
        Process* p = nullptr;
        HeardReceiver heard;
        TimedSender drawer, bystander;
        ASSERT_NO_FATAL_FAILURE(startWithDrawerAndBystander(m_receiver, &p, heard, drawer, bystander));
        pumpFor(2000);
        const double before = rssMiB(p->pid());
        ASSERT_EQ("", startDesktopSession(drawer, heard.id));
        pumpFor(2000);
        const double inSession = rssMiB(p->pid());
        const StrokeFloodFigures f =
            runStrokeFlood(drawer, bystander, heard.id, setup, int(envNumber("STROKE_FLOOD_WAIT_MS", 60000)));
        const double afterFlood = rssMiB(p->pid());
        if (const char* shot = std::getenv("STROKE_FLOOD_SHOT"))
            grabScreen().save(QString::fromLocal8Bit(shot));
        pumpFor(5000);
        const double later = rssMiB(p->pid());
        EXPECT_EQ(0, drawer.command(heard.id, 7, QJsonObject(), kSenderIp).value("code").toInt(-99));
        StrokeFloodDrawing drawing;
        pumpUntil([&] { return markShare(grabScreen(), drawing) < 0.1; }, 20000);
        pumpFor(3000);
        const double after7 = rssMiB(p->pid());
        EXPECT_EQ("", startDesktopSession(drawer, heard.id));
        pumpFor(3000);
        const double next = rssMiB(p->pid());
        std::printf("| %ld | %.0f ms | %s | %d of %d | %.1f ms | %.1f ms | %.1f ms | %.0f / %.0f / %.0f / %.0f / %.0f / "
                    "%.0f MiB |\n",
                    run, f.sendingMs,
                    f.drawnMs >= 0 ? qPrintable(QString("%1 ms").arg(f.drawnMs, 0, 'f', 0)) : f.failure.c_str(),
                    f.keepAlivesAnswered, f.keepAlivesSent, f.keepAlivePercentile(50), f.keepAlivePercentile(99),
                    f.keepAliveMax(), before, inSession, afterFlood, later, after7, next);
        std::fflush(stdout);
        drawer.close();
        bystander.close();
        p->kill(SIGTERM);
        p->wait(60000);
        p->kill(SIGKILL);
    }
}

}  // namespace
