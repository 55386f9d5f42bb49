// fresh_ids_bench: one machine of the senders' LAN comes back under N fresh
// user ids (each: login, command 1, an upload of a picture and 40 small
// documents, commands 10 of 28 entries up to its list's bound, command 2,
// leave), while a second sender stays connected with 300 pictures of its
// own. Prints, per run, the receiver's resident memory before the first id
// and after every STEP ids, at the end and 15 s later, the files folder on
// disk and its list files, and the rows the pictures grid was left with.
//
//   build/bin/fresh_ids_bench                   one run of 200 ids, figures every 50
//   FRESH_IDS=400 FRESH_STEP=100 build/bin/fresh_ids_bench
//   FRESH_RUNS=3 build/bin/fresh_ids_bench      three runs
//   VISORRA_PROGRAM_BIN_DIR=<dir> build/bin/fresh_ids_bench
//                                               the Visorra and Signalling of <dir>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

#include "ProgramTestFreshIds.h"
#include "ProgramTestLan.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

double mib(long kb)
{
    return double(kb) / 1024.0;
}

class FreshIdsBench : public ProgramTest {
protected:
    void SetUp() override { setUpNeeding("curl"); }
};

TEST_F(FreshIdsBench, FreshIdsWhileASenderStays)
{
    const int ids = positiveEnv("FRESH_IDS", 200);
    const int step = positiveEnv("FRESH_STEP", 50);
    const int runs = positiveEnv("FRESH_RUNS", 1);
    const QString tmp = makeTempDir("freshbench");
    ASSERT_FALSE(tmp.isEmpty());
    SendersLan lan;
    ASSERT_TRUE(lan.up(2));
    for (int run = 1; run <= runs; ++run) {
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->ok);
        Process* p = nullptr;
        HeardReceiver heard;
        hubtest::Sender stays;
        ASSERT_NO_FATAL_FAILURE(startShownAndConnect(*m_receiver, stays, heard, &p));
        ASSERT_TRUE(writeColourPicture(tmp + "/blue.png", Qt::blue));
        const QJsonObject up = uploadWithCurl("senderA", tmp + "/blue.png");
        for (int at = 0; at < 300; at += 25)
            stays.command(heard.id, 10, QJsonObject{{"pixs", pictureEntries(uploadedUrl(up), at, 25)}}, kSenderIp);
        pumpFor(2000);
        QStringList figures{QString("%1").arg(mib(memoryKb(p->pid(), "VmRSS")), 0, 'f', 0)};
        FreshIds setup;
        setup.ids = ids;
        setup.afterEach = [&](int id) {
            if ((id + 1) % step == 0)
                figures << QString("%1").arg(mib(memoryKb(p->pid(), "VmRSS")), 0, 'f', 0);
        };
        const FreshIdsFigures f = runFreshIds(lan, heard, tmp, setup);
        ASSERT_TRUE(f.ready) << f.failure;
        pumpFor(15000);
        const double later = mib(memoryKb(p->pid(), "VmRSS"));
        const double peak = mib(memoryKb(p->pid(), "VmHWM"));
        const FolderFigures disk = measureFolder(m_receiver->filesFolder());
        static const QRegularExpression rowsLine("picture rows ========== (\\d+)");
        int rows = -1;
        for (QRegularExpressionMatchIterator it = rowsLine.globalMatch(m_receiver->stderrOf(0)); it.hasNext();)
            rows = it.next().captured(1).toInt();
        if (rows < 0)  // a build without that line: every entry taken is a row
            rows = 300 + (m_receiver->stderrOf(0).count("current Name ===") - 12) * 28;
        std::printf("| %d | %d ids, %d refused | %s MiB | %.0f MiB | %.0f MiB | %.1f MB | %.1f MB | %d |\n", run, ids,
                    f.refused, qPrintable(figures.join(" / ")), later, peak, disk.diskBytes / 1e6,
                    disk.listBytes / 1e6, rows);
        std::fflush(stdout);
        p->kill(SIGTERM);
        p->wait(120000);
        stays.close();
        m_receiver.reset();
    }
    QDir(tmp).removeRecursively();
}

}  // namespace
