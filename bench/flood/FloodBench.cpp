// flood_bench: 1,000 commands 10 of 28 entries at 200 a second from one
// sender against the real Visorra program, while a second sender sends a
// keep-alive every 20 ms. Prints, per run, the keep-alive round trips
// (p50, p99, max), the commands answered and how long after the last one
// was sent the last answer came, those refused for a full list, the rows
// the pictures page got, the list file left, and a new sender's command 1
// afterwards.
//
//   build/bin/flood_bench                       three runs of the built program
//   FLOOD_RUNS=5 build/bin/flood_bench          five runs
//   VISORRA_PROGRAM_BIN_DIR=<dir> build/bin/flood_bench
//                                               the Visorra and Signalling of <dir>
//   FLOOD_COMMAND=16 build/bin/flood_bench      commands 16 (documents) instead
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

#include "ProgramTestFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

int runs()
{
    const char* n = std::getenv("FLOOD_RUNS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 3;
}

class FloodBench : public ProgramTest {};

TEST_F(FloodBench, PicturesFromOneSenderWhileAnotherKeepsAlive)
{
    std::printf("| run | answered | refused (list full) | rows on the pictures page | list file | last answer after the "
                "last command | keep-alives answered | p50 | p99 | max | fresh command 1 | RSS before / after / 15 s "
                "later |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int run = 1; run <= runs(); ++run) {
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->ok);
        Process* p = nullptr;
        const HeardReceiver heard = startAndHear(*m_receiver, &p);
        ASSERT_TRUE(heard.heard()) << "no announcement heard";
        pumpFor(2000);
        const double rssBefore = rssMiB(p->pid());
        FloodSetup setup;
        if (const char* command = std::getenv("FLOOD_COMMAND"))
            setup.command = std::atoi(command) == 16 ? 16 : 10;
        const FloodFigures f = runFlood(heard, setup);
        ASSERT_TRUE(f.ready) << f.failure;
        const double rssAfter = rssMiB(p->pid());
        pumpFor(15000);
        const double rssLater = rssMiB(p->pid());
        p->kill(SIGTERM);
        p->wait(120000);
        // Each command the page took brought it 28 rows.
        const int rows = m_receiver->stderrOf(0).count("current Name ===") * 28;
        const QString listPath = m_receiver->filesFolder() + "/flooder/flooder.json";
        const QJsonObject list = QJsonDocument::fromJson(readText(listPath).toUtf8()).object();
        std::printf("| %d | %d of %d | %d (%d) | %d | %d entries, %.0f KiB | %.0f ms | %d of %d | %.1f ms | %.1f ms | "
                    "%.1f ms | %s | %.0f / %.0f / %.0f MiB |\n",
                    run, f.answered, f.sent, f.refused, f.listFull, rows, list.value("size").toInt(),
                    double(QFileInfo(listPath).size()) / 1024.0, f.lastAnswerMs, f.keepAlivesAnswered, f.keepAlivesSent,
                    f.keepAlivePercentile(50), f.keepAlivePercentile(99), f.keepAliveMax(),
                    f.freshConnectCode == 0 ? qPrintable(QString("%1 ms").arg(f.freshConnectMs, 0, 'f', 0))
                                            : qPrintable(QString("code %1").arg(f.freshConnectCode)),
                    rssBefore, rssAfter, rssLater);
        std::fflush(stdout);
    }
}

}  // namespace
