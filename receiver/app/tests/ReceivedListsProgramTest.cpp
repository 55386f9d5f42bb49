// The real Visorra program against a sender that comes back under ever new
// user ids, each with a full list of pictures and a folder of documents:
// the pictures page, the files page and the list files on disk stay within
// their bounds, the receiver's memory stays where it was, and a sender that
// stays connected keeps its rows, its list and its files on the pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

#include "HubTestSupport.h"
#include "ProgramTestFreshIds.h"
#include "ProgramTestLan.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

// The bounds of the receiver, as a room sees them.
constexpr int kPageRows = 2000;                    // rows of the pictures grid, of the files page
constexpr qint64 kListBudget = 8LL * 1024 * 1024;  // the list files together

class ReceivedListsProgram : public UploadProgramTest {
protected:
    void SetUp() override
    {
        UploadProgramTest::SetUp();
        if (setUpStopped())
            return;
        m_tmp = makeTempDir("lists");
        ASSERT_FALSE(m_tmp.isEmpty());
        ASSERT_TRUE(m_lan.up(2)) << "no senders' LAN";
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        QDir(m_tmp).removeRecursively();
    }

    SendersLan m_lan;
    QString m_tmp;
};

// The last "picture rows" line of the receiver's log: rows of the grid and
// of the sender named; -1 when there is none.
std::pair<int, int> lastPictureRows(const QString& log, const QString& sender)
{
    static const QRegularExpression line("picture rows ========== (\\d+) \"([^\"]*)\" (\\d+)");
    std::pair<int, int> found{-1, -1};
    QRegularExpressionMatchIterator it = line.globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2) == sender)
            found = {m.captured(1).toInt(), m.captured(3).toInt()};
    }
    return found;
}

// Sixty ids from one machine of the LAN, each: login, command 1, an upload
// of a picture and forty documents, commands 10 of 28 entries up to its
// list's bound (980 entries, then -1007), command 2, leave. Meanwhile a sender stays connected with
// its own pictures and document. Afterwards the pages and the folder are
// held to their bounds, the memory to what the first ids took, and that
// sender's rows, names and list are all there.
TEST_F(ReceivedListsProgram, FreshIdsCostTheRoomNoMoreThanTheBounds)
{
    Receiver& r = *m_receiver;
    Process* run = nullptr;
    HeardReceiver heard;
    hubtest::Sender stays;
    ASSERT_NO_FATAL_FAILURE(startShownAndConnect(r, stays, heard, &run));

    // The sender that stays: 300 blue pictures and one document.
    ASSERT_TRUE(writeColourPicture(m_tmp + "/blue.png", Qt::blue));
    const QJsonObject blueUp = uploadWithCurl("senderA", m_tmp + "/blue.png");
    ASSERT_EQ(0, blueUp.value("code").toInt(-99)) << text(blueUp);
    for (int at = 0; at < 300; at += 25)
        ASSERT_EQ(0, stays.command(heard.id, 10, QJsonObject{{"pixs", pictureEntries(uploadedUrl(blueUp), at, 25)}}, kSenderIp)
                         .value("code")
                         .toInt(-99));
    writeText(m_tmp + "/notes.pdf", "%PDF-1.4 notes");
    const QJsonObject docUp = uploadWithCurl("senderA", m_tmp + "/notes.pdf");
    ASSERT_EQ(0, docUp.value("code").toInt(-99)) << text(docUp);
    const QJsonObject doc{{"docs", QJsonArray{QJsonObject{{"url", uploadedUrl(docUp)}, {"name", "Notes of A.pdf"}}}}};
    ASSERT_EQ(0, stays.command(heard.id, 16, doc, kSenderIp).value("code").toInt(-99));

    long rssWarm = 0;
    FreshIds setup;
    // The first ids fill the pages to their bounds; from then on the
    // memory has what it needs.
    setup.afterEach = [&](int id) {
        if (id == 4)
            rssWarm = memoryKb(run->pid(), "VmRSS");
    };
    const FreshIdsFigures flood = runFreshIds(m_lan, heard, m_tmp, setup);
    ASSERT_TRUE(flood.ready) << flood.failure;
    EXPECT_EQ(flood.refused, setup.ids) << "a list past its bound taken";

    // The sender that stayed sends more: taken, and its rows are all there.
    ASSERT_EQ(0, stays.command(heard.id, 10, QJsonObject{{"pixs", pictureEntries(uploadedUrl(blueUp), 300, 10)}}, kSenderIp)
                     .value("code")
                     .toInt(-99));
    std::pair<int, int> rows;
    EXPECT_TRUE(pumpUntil(
        [&] {
            rows = lastPictureRows(r.stderrOf(0), "senderA");
            return rows.second == 310;
        },
        10000))
        << "rows of the sender that stayed: " << rows.second;
    EXPECT_LE(rows.first, kPageRows) << "the pictures grid beyond its bound";
    const long rssAfter = memoryKb(run->pid(), "VmRSS");
    // Its blue thumbnails lead the grid.
    const auto bluePixels = [] {
        return countPixels(grabScreen(), kMainWindow, [](QRgb c) { return near(c, 0, 0, 255, 40); });
    };
    EXPECT_TRUE(pumpUntil([&] { return bluePixels() > 20000; }, 10000))
        << "the grid does not show the sender that stayed: " << bluePixels() << " blue pixels";

    // Its document reloads the files page: a page's worth of rows, its own
    // among them with its name.
    const int logged = r.stderrOf(0).size();
    ASSERT_EQ(0, stays.command(heard.id, 16, doc, kSenderIp).value("code").toInt(-99));
    const QString own = r.filesFolder() + "/senderA/notes.pdf";
    const QString row = QString("loadedFiles ============= \"Notes of A.pdf\" \"%1\"").arg(own);
    EXPECT_TRUE(pumpUntil([&] { return r.stderrOf(0).mid(logged).contains("infoList.count ====="); }, 20000));
    const QString reload = r.stderrOf(0).mid(logged);
    EXPECT_TRUE(reload.contains(row)) << "the files page lost the sender that stayed";
    EXPECT_TRUE(reload.contains(QString("infoList.count ===== %1").arg(kPageRows)))
        << "the files page not at its bound of rows";

    // Disk: the lists of all ids within their budget, the one that stayed
    // whole (310 pictures and the document twice) once the writer is done.
    const auto ownList = [&] {
        return QJsonDocument::fromJson(readText(r.filesFolder() + "/senderA/senderA.json").toUtf8()).object();
    };
    pumpUntil([&] { return ownList().value("size").toInt() == 312; }, 10000);
    const QJsonObject list = ownList();
    const FolderFigures disk = measureFolder(r.filesFolder());
    std::printf("after %d fresh ids: RSS %ld kB after five, %ld kB at the end; files folder %.1f MB on disk, "
                "list files %.1f MB; grid %d rows\n",
                setup.ids, rssWarm, rssAfter, disk.diskBytes / 1e6, disk.listBytes / 1e6, rows.first);
    EXPECT_LE(disk.listBytes, kListBudget + kListBudget / 16) << "list files beyond their budget";
    EXPECT_EQ(list.value("size").toInt(), 312) << "the list of the sender that stayed was cut";
    // Fifty-five more ids (53,900 rows and some 14 MB of lists without a bound)
    // cost no more than a few megabytes of noise.
    EXPECT_LT(rssAfter - rssWarm, 12 * 1024) << "RSS grew by " << (rssAfter - rssWarm) / 1024 << " MB";

    run->kill(SIGTERM);
    EXPECT_EQ(0, run->wait(30000)) << "Visorra did not end in order";
}

}  // namespace
