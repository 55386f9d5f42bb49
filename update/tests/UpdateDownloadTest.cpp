// One download into a file or into memory, its failures, the MD5 check
// thread, and the progress arithmetic.
#include "Md5Check.h"
#include "UpdateDownloader.h"
#include "UpdateProgress.h"
#include "UpdateTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace updtest;

namespace {

struct Result {
    bool done = false;
    QByteArray data;
    QString error;
    int count = 0;
    qint64 lastReceived = -1;
};

Result fetch(UpdateDownloader& d, const QString& url, const QString& target, bool toFolder)
{
    Result r;
    QObject::connect(&d, &UpdateDownloader::finished, [&r](QByteArray data, QString error) {
        r.done = true;
        ++r.count;
        r.data = data;
        r.error = error;
    });
    QObject::connect(&d, &UpdateDownloader::downloadProgress, [&r](qint64 got, qint64) { r.lastReceived = got; });
    d.download(url, target, toFolder);
    waitFor([&] { return r.done; });
    waitFor([] { return false; }, 50);  // nothing more arrives
    return r;
}

class UpdateDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.running()); }
    QTemporaryDir dir;
    UpdateServer server;
};

}  // namespace

TEST_F(UpdateDownloaderTest, WritesTheFileReplacingOneThatExists)
{
    const QByteArray body(70000, 'q');
    server.setFile("a.bin", body);
    struct Case {
        const char* what;
        QString target;
        bool existing;
    } cases[] = {
        {"existing file", dir.path() + "/a.bin", true},
        {"missing folders", dir.path() + "/new/deeper/a.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.existing)
            writeFile(c.target, "old content that is longer than nothing");
        UpdateDownloader d;
        const Result r = fetch(d, server.fileRoot() + "a.bin", c.target, false);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_TRUE(r.data.isEmpty());
        EXPECT_EQ(readFile(c.target), body);
        EXPECT_EQ(r.lastReceived, body.size());
        EXPECT_EQ(d.localPath(), c.target);
    }
}

TEST_F(UpdateDownloaderTest, FolderTargetTakesTheNameFromTheUrl)
{
    server.setFile("pkg/setup.exe", "installer");
    UpdateDownloader d;
    const QString folder = dir.path() + "/T";
    const Result r = fetch(d, server.fileRoot() + "pkg/setup.exe", folder, true);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(readFile(folder + "/setup.exe"), QByteArray("installer"));
}

TEST_F(UpdateDownloaderTest, FailuresAreReportedOnce)
{
    writeFile(dir.path() + "/plainfile", "x");
    server.setFile("moved", "<a href=elsewhere>", 302);
    server.setFile("ok", "fine");
    struct Case {
        const char* what;
        QString url, target;
        QString errorHas;
    } cases[] = {
        {"not found", server.fileRoot() + "missing", dir.path() + "/m.bin", "Not Found"},
        {"redirect not followed", server.fileRoot() + "moved", dir.path() + "/r.bin", "302"},
        {"cannot write", server.fileRoot() + "ok", dir.path() + "/plainfile/sub/x.bin", "plainfile/sub/x.bin"},
        {"nobody listening", "http://127.0.0.1:1/files/ok", dir.path() + "/n.bin", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateDownloader d;
        const Result r = fetch(d, c.url, c.target, false);
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(r.data.isEmpty());
        EXPECT_TRUE(r.error.contains(c.errorHas, Qt::CaseInsensitive)) << r.error.toStdString();
    }
}

TEST_F(UpdateDownloaderTest, InMemoryDownloadReportsTheBodyWithAnErrorText)
{
    server.setFile("mem", "kept in memory");
    UpdateDownloader d;
    const Result r = fetch(d, server.fileRoot() + "mem", QString(), false);
    EXPECT_EQ(r.data, QByteArray("kept in memory"));
    EXPECT_EQ(r.error, "local file is empty");
}

// A body larger than allowed stops as soon as that shows (its announced
// length, or the bytes that came), fails, and leaves nothing behind; one
// of exactly the allowed size goes through.
TEST_F(UpdateDownloaderTest, BodyBeyondItsLimitStopsAtOnceAndLeavesNoFile)
{
    server.setEndlessFile("endless");
    server.setEndlessFile("announced", 400LL * 1000 * 1000);
    server.setFile("exact", QByteArray(1000, 'x'));
    server.setFile("one-over", QByteArray(1001, 'x'));
    struct Case {
        const char* what;
        const char* name;
        bool toMemory;
        bool fails;
    } cases[] = {
        {"no length, no end", "endless", false, true},
        {"no length, no end, in memory", "endless", true, true},
        {"announced length above the limit", "announced", false, true},
        {"one byte over", "one-over", false, true},
        {"exactly the limit", "exact", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = c.toMemory ? QString() : dir.path() + "/" + c.name + ".bin";
        if (!target.isEmpty())
            writeFile(target, "an older copy");
        const qint64 sentBefore = server.endlessBytesSent();
        UpdateDownloader d;
        d.setMaxBytes(1000);
        const Result r = fetch(d, server.fileRoot() + c.name, target, false);
        EXPECT_EQ(r.count, 1);
        if (!c.fails) {
            EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
            EXPECT_EQ(readFile(target), QByteArray(1000, 'x'));
            continue;
        }
        EXPECT_TRUE(r.error.contains("larger than the 1000 bytes")) << r.error.toStdString();
        EXPECT_TRUE(r.data.isEmpty());
        if (!target.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(target));
        }
        // Stopped early: far less than the service would have sent.
        EXPECT_LT(server.endlessBytesSent() - sentBefore, 64LL << 20);
    }
}

TEST_F(UpdateDownloaderTest, StalledTransferTimesOutAndAbortEnds)
{
    server.setFile("stall", "late", 0);
    {
        UpdateDownloader d;
        d.setTransferTimeout(300);
        const Result r = fetch(d, server.fileRoot() + "stall", dir.path() + "/s.bin", false);
        EXPECT_EQ(r.count, 1);
        EXPECT_FALSE(r.error.isEmpty());
    }
    {
        UpdateDownloader d;
        Result r;
        QObject::connect(&d, &UpdateDownloader::finished, [&r](QByteArray, QString e) {
            r.done = true;
            r.error = e;
        });
        d.download(server.fileRoot() + "stall", dir.path() + "/t.bin", false);
        waitFor([] { return false; }, 100);
        d.abort();
        ASSERT_TRUE(waitFor([&] { return r.done; }, 2000));
        EXPECT_FALSE(r.error.isEmpty());
    }
}

TEST(UpdateMd5Check, ReadsInMebibytePiecesAndComparesExactly)
{
    QTemporaryDir dir;
    QByteArray big(3 * 1024 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeFile(dir.path() + "/big", big);
    writeFile(dir.path() + "/empty", QByteArray());
    const QString md5 = QString::fromLatin1(md5Hex(big));

    struct Case {
        const char* what;
        QString path, expected;
        bool result;
        int pieces;
    } cases[] = {
        {"right digest", dir.path() + "/big", md5, true, 3},
        {"upper case digest", dir.path() + "/big", md5.toUpper(), false, 3},
        {"empty file", dir.path() + "/empty", "d41d8cd98f00b204e9800998ecf8427e", true, 0},
        {"missing file", dir.path() + "/none", md5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Md5Check check;
        check.setFile(c.path, c.expected);
        QSignalSpy progress(&check, &Md5Check::checkProgress);
        QSignalSpy finished(&check, &Md5Check::checkedFinished);
        check.start();
        ASSERT_TRUE(finished.wait(10000));
        check.wait();
        EXPECT_EQ(finished.first().at(0).toBool(), c.result);
        ASSERT_EQ(progress.size(), c.pieces);
        if (c.pieces) {
            EXPECT_EQ(progress.first().at(0).toLongLong(), 1024 * 1024);
            EXPECT_EQ(progress.last().at(0).toLongLong(), big.size());
            EXPECT_EQ(progress.last().at(1).toLongLong(), big.size());
        }
    }
}

TEST(UpdateProgress, SixtyFourBitArithmeticAboveTwoGibibytes)
{
    const qint64 GiB = qint64(1) << 30;
    EXPECT_EQ(fileListProgressTotal(1000), 1100);
    EXPECT_EQ(fileListProgressTotal(5 * GiB), 5 * GiB + GiB / 2);
    EXPECT_EQ(checkProgressValue(0, 4 * GiB), static_cast<qint64>(4 * GiB * 0.9));
    EXPECT_EQ(checkProgressValue(4 * GiB, 4 * GiB), 4 * GiB);

    struct Case {
        qint64 cur, total;
        int permille;
        qint64 percent;
    } cases[] = {
        {3 * GiB, 5 * GiB, 600, 60},
        {GiB * 5 / 2, 3 * GiB, 833, 83},
        {5 * GiB, 5 * GiB, 1000, 100},
        {1, 6 * GiB, 0, 0},
        {0, 0, 0, 0},
        {5, -1, 0, 0},
        {qint64(9e17), qint64(1e18), 900, 90},
        {512, 1024, 500, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressPermille(c.cur, c.total), c.permille) << c.cur << "/" << c.total;
        EXPECT_EQ(progressPercent(c.cur, c.total), c.percent) << c.cur << "/" << c.total;
    }
}
