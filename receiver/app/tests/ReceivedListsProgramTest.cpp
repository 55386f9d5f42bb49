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

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The received-files folder on a disk of its own, 40 MiB (a tmpfs in the
// tests' mount namespace).
class UploadsInTotalProgram : public UploadProgramTest {
protected:
    static constexpr qint64 kDisk = 40LL << 20;
    void SetUp() override
    {
        UploadProgramTest::SetUp();
        if (setUpStopped())
            return;
        m_tmp = makeTempDir("uploads");
        ASSERT_FALSE(m_tmp.isEmpty());
        ASSERT_TRUE(m_lan.up(3)) << "no senders' LAN";
        m_folder = m_receiver->filesFolder();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_EQ(0, ::mount("tmpfs", m_folder.toLocal8Bit().constData(), "tmpfs", 0,
                             QString("size=%1").arg(kDisk).toLatin1().constData()))
            << "cannot mount a small disk: " << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        if (m_mounted)
            ::umount2(m_folder.toLocal8Bit().constData(), MNT_DETACH);
        QDir(m_tmp).removeRecursively();
    }
    qint64 freeOnDisk() const
    {
        struct statvfs st {};
        return ::statvfs(m_folder.toLocal8Bit().constData(), &st) == 0 ? qint64(st.f_bavail) * st.f_frsize : -1;
    }
    // Every entry of every list file names a file that is there; the
    // entries that name one that is not.
    QStringList danglingEntries() const
    {
        QStringList out;
        for (const QString& id : QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QJsonObject list =
                QJsonDocument::fromJson(readText(m_folder + "/" + id + "/" + id + ".json").toUtf8()).object();
            for (const QJsonValue& e : list.value("data").toArray())
                if (!QFileInfo::exists(e.toObject().value("path").toString()))
                    out << e.toObject().value("path").toString();
        }
        return out;
    }
    int picturesOnDisk(const QString& prefix) const
    {
        int n = 0;
        QDirIterator it(m_folder, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            n += QFileInfo(it.next()).path().section('/', -1).startsWith(prefix) && !it.fileName().contains("_ryp");
        return n;
    }

    SendersLan m_lan;
    QString m_tmp;
    QString m_folder;
    bool m_mounted = false;
};

// A picture of noise of about bytes that does not shrink when stored.
bool writeNoisePicture(const QString& path, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(quint32(qHash(path)));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image.save(path);
}

// Twenty-four ids from one machine of the LAN each upload two pictures of
// about a megabyte, name them with command 10, and leave: the disk would
// be full after eighteen of them. The files of those that left make room,
// the oldest first, so every upload and the present sender's next one are
// taken; a second present sender's upload that cannot fit is refused as
// room storage full and takes nothing of the first's; the disk keeps its
// reserve; the list files and the pictures grid name no removed file.
TEST_F(UploadsInTotalProgram, ACrowdThatLeftMakesRoomAndWhatTheRoomShowsStaysConsistent)
{
    Receiver& r = *m_receiver;
    HeardReceiver heard;
    hubtest::Sender stays;
    ASSERT_NO_FATAL_FAILURE(startShownAndConnect(r, stays, heard));
    ASSERT_TRUE(writeColourPicture(m_tmp + "/blue.png", Qt::blue));
    const QJsonObject blueUp = uploadWithCurl("senderA", m_tmp + "/blue.png");
    ASSERT_EQ(0, blueUp.value("code").toInt(-99)) << text(blueUp);
    ASSERT_EQ(0, stays.command(heard.id, 10, QJsonObject{{"pixs", pictureEntries(uploadedUrl(blueUp), 0, 1)}}, kSenderIp)
                     .value("code")
                     .toInt(-99));

    const QStringList crowdFiles{m_tmp + "/n1.png", m_tmp + "/n2.png"};
    for (const QString& f : crowdFiles)
        ASSERT_TRUE(writeNoisePicture(f, 600));
    ASSERT_GT(QFileInfo(crowdFiles.first()).size(), 1000000);
    const std::string crowdIp = SendersLan::address(2);
    const std::string room = heard.room.toStdString();
    constexpr int kCrowd = 24;
    QElapsedTimer took;
    took.start();
    for (int id = 0; id < kCrowd; ++id) {
        const QString user = QString("crowd%1").arg(id);
        hubtest::Sender fresh;
        ASSERT_TRUE(enterRoom(fresh, heard, user.toStdString())) << id;
        ASSERT_EQ(0, fresh.command(heard.id, 1, QJsonObject(), QString::fromStdString(crowdIp)).value("code").toInt(-99));
        const QJsonObject up = m_lan.upload(crowdIp, user, crowdFiles);
        ASSERT_EQ(0, up.value("code").toInt(-99)) << id << ": " << text(up);
        QJsonArray pixs;
        for (const QJsonValue& f : up.value("data").toArray())
            pixs.append(QJsonObject{{"url", f.toObject().value("url")}, {"name", f.toObject().value("filename")}});
        ASSERT_EQ(0, fresh.command(heard.id, 10, QJsonObject{{"pixs", pixs}}, QString::fromStdString(crowdIp))
                         .value("code")
                         .toInt(-99));
        fresh.command(heard.id, 2, QJsonObject(), QString::fromStdString(crowdIp));
        fresh.leaveAndLogOut(room);
        fresh.close();
        EXPECT_GE(freeOnDisk(), 0) << "the disk is full after " << id;
    }
    const qint64 crowdMs = took.elapsed();
    EXPECT_LT(picturesOnDisk("crowd"), 2 * kCrowd) << "nothing of the senders that left was removed";
    EXPECT_TRUE(r.stderrOf(0).contains("received files over their budget ========== removed of senders that left"));

    // The present sender sends another 200 kB: taken, and its first
    // picture is still there.
    writeText(m_tmp + "/more.pdf", "%PDF-1.4 " + QByteArray(200000, 'm'));
    const QJsonObject more = uploadWithCurl("senderA", m_tmp + "/more.pdf");
    EXPECT_EQ(0, more.value("code").toInt(-99)) << text(more);
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/senderA/blue.png"));

    // A second present sender asks for more than the disk has: refused as
    // the room's storage full, and nothing of the first sender goes.
    hubtest::Sender second;
    ASSERT_TRUE(enterRoom(second, heard, "senderB"));
    const std::string secondIp = SendersLan::address(3);
    ASSERT_EQ(0, second.command(heard.id, 1, QJsonObject(), QString::fromStdString(secondIp)).value("code").toInt(-99));
    writeText(m_tmp + "/huge.pdf", "%PDF-1.4 " + QByteArray(int(kDisk), 'h'));
    const int crowdKept = picturesOnDisk("crowd");
    const QJsonObject huge = m_lan.upload(secondIp, "senderB", QStringList{m_tmp + "/huge.pdf"});
    EXPECT_EQ(huge, (QJsonObject{{"code", -1}, {"msg", "room storage is full"}})) << text(huge);
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/senderA/blue.png"));
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/senderA/more.pdf"));
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/senderB/huge.pdf"));
    EXPECT_EQ(picturesOnDisk("crowd"), crowdKept) << "files removed for an upload that could not fit anyway";
    // ... and a file of a sensible size is still taken from it.
    writeText(m_tmp + "/small.pdf", "%PDF-1.4 " + QByteArray(200000, 's'));
    const QJsonObject small = m_lan.upload(secondIp, "senderB", QStringList{m_tmp + "/small.pdf"});
    EXPECT_EQ(0, small.value("code").toInt(-99)) << text(small);

    // The disk keeps its reserve (a tenth of it); the lists and the grid
    // name no file that is gone.
    EXPECT_GE(freeOnDisk(), kDisk / 10 - (1 << 20));
    QStringList dangling;
    EXPECT_TRUE(pumpUntil(
        [&] {
            dangling = danglingEntries();
            return dangling.isEmpty();
        },
        10000))
        << "list entries name removed files: " << dangling.size() << " " << dangling.value(0).toStdString();
    static const QRegularExpression removedRows("picture rows of removed files ========== (\\d+) removed, (\\d+) left");
    int gridLeft = -1;
    const int shownOnDisk = picturesOnDisk("crowd") + 1;
    EXPECT_TRUE(pumpUntil(
        [&] {
            QRegularExpressionMatchIterator it = removedRows.globalMatch(r.stderrOf(0));
            while (it.hasNext())
                gridLeft = it.next().captured(2).toInt();
            return gridLeft == shownOnDisk;
        },
        10000))
        << "the pictures grid shows " << gridLeft << " rows, " << shownOnDisk << " pictures are on disk; "
        << r.stderrOf(0).count("picture rows") << " lines of rows";
    std::printf("%d ids of two %.2f MB pictures in %lld ms; %d of their pictures kept; %.1f MB free of %.0f MB\n",
                kCrowd, QFileInfo(crowdFiles.first()).size() / 1e6, crowdMs, picturesOnDisk("crowd"),
                freeOnDisk() / 1e6, kDisk / 1e6);
}

}  // namespace
