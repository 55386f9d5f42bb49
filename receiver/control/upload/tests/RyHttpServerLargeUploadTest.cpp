// A 200 MB upload goes to disk as it arrives: the process's peak memory
// grows by far less than the file. Its own binary, so that no other test
// has raised the peak first.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QProcess>

#include <fstream>
#include <memory>
#include <vector>
#include <random>
#include <string>

#include "RequireTool.h"
#include "UploadTestKit.h"

namespace {

// Peak resident memory of this process in kB (VmHWM).
long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stol(line.substr(6));
    return -1;
}

QByteArray sha1(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result();
}

// Runs the event loop (the server answers on this thread) until every run
// has ended, for at most ms.
void waitForAll(const std::vector<std::unique_ptr<QProcess>>& runs, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    auto running = [&] {
        for (const auto& p : runs)
            if (p->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    while (running() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (const auto& p : runs)
            p->waitForFinished(5);
    }
}

}  // namespace

TEST(RyHttpServerLargeUpload, StreamsToDisk)
{
    VISORRA_REQUIRE_TOOL(!uploadkit::curlPath().isEmpty(), "curl");
    uploadkit::ServerKit kit;
    ASSERT_TRUE(kit.start());
    kit.setSenders({{"u", "127.0.0.1"}});
    const QString work = kit.dir.path();

    // 200 MB of noise, written in 1 MB pieces.
    constexpr int kPieces = 200;
    {
        QFile f(work + "/big.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::mt19937 rng(7);
        QByteArray piece(1 << 20, '\0');
        for (int i = 0; i < kPieces; ++i) {
            for (int j = 0; j < piece.size(); j += 4) {
                const quint32 v = rng();
                memcpy(piece.data() + j, &v, 4);
            }
            ASSERT_EQ(f.write(piece), piece.size());
        }
    }

    const long before = peakRssKb();
    ASSERT_GT(before, 0);
    const uploadkit::CurlResult r =
        uploadkit::curl({"-F", "f=@big.bin", "-F", "userId=u", kit.url("/file")}, work, 60000);
    const long after = peakRssKb();
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.body).object()["data"].toArray()[0].toObject()["filename"].toString(),
              "big.bin");

    const QString storedPath = kit.filesDir + "/u/big.bin";
    EXPECT_EQ(QFile(storedPath).size(), qint64(kPieces) << 20);
    EXPECT_EQ(sha1(storedPath), sha1(work + "/big.bin"));
    // Holding the file would raise the peak by 200 MB or more.
    RecordProperty("peak_rss_rise_kb", static_cast<int>(after - before));
    EXPECT_LT(after - before, 48 * 1024) << "peak RSS rose from " << before << " kB to " << after << " kB";
}

// Four 256 MB bodies that are not forms, at once, sent right away or
// after waiting for a go-ahead: each is refused with 413 and the error
// body, and the peak memory hardly moves.
TEST(RyHttpServerLargeUpload, BodiesThatAreNotFormsAreNotHeld)
{
    VISORRA_REQUIRE_TOOL(!uploadkit::curlPath().isEmpty(), "curl");
    uploadkit::ServerKit kit;
    ASSERT_TRUE(kit.start());
    const QString work = kit.dir.path();
    {
        QFile f(work + "/big.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(256) << 20));  // sparse: read back as zeros
    }
    const long before = peakRssKb();
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 4; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(work);
        QStringList args{"-sS", "-o", QStringLiteral("body-%1").arg(i), "-w", "%{http_code}", "--data-binary",
                         "@big.bin", "-H", "Content-Type: application/octet-stream"};
        if (i % 2)
            args << "-H" << "Expect:";  // the body follows the head at once
        p->start(uploadkit::curlPath(), args << kit.url("/file"));
        runs.push_back(std::move(p));
    }
    waitForAll(runs);
    const long after = peakRssKb();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i]->readAllStandardOutput(), "413");
        EXPECT_EQ(uploadkit::readFile(work + QStringLiteral("/body-%1").arg(i)),
                  "{\n    \"code\": -1,\n    \"msg\": \"param failedPOST/file\"\n}\n");
    }
    RecordProperty("peak_rss_rise_kb", static_cast<int>(after - before));
    EXPECT_LT(after - before, 16 * 1024) << "peak RSS rose from " << before << " kB to " << after << " kB";
}

// A stored file of 200 MB fetched four times at once, whole and in
// ranges: every byte arrives, and the peak memory hardly moves.
TEST(RyHttpServerLargeUpload, DownloadsAreNotHeldWhole)
{
    VISORRA_REQUIRE_TOOL(!uploadkit::curlPath().isEmpty(), "curl");
    uploadkit::ServerKit kit;
    ASSERT_TRUE(kit.start());
    ASSERT_TRUE(QDir().mkpath(kit.filesDir + "/u"));
    {
        QFile f(kit.filesDir + "/u/big.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(200) << 20));
        ASSERT_TRUE(f.seek((qint64(200) << 20) - 4));
        ASSERT_EQ(f.write("tail"), 4);
    }
    const long before = peakRssKb();
    std::vector<std::unique_ptr<QProcess>> runs;
    const QStringList ranges{"", "", "100000000-100000099", "-4"};
    for (const QString& range : ranges) {
        auto p = std::make_unique<QProcess>();
        QStringList args{"-sS", "-o", "/dev/null", "-w", "%{http_code} %{size_download}"};
        if (!range.isEmpty())
            args << "-r" << range;
        p->start(uploadkit::curlPath(), args << kit.url("/www/files/u/big.bin"));
        runs.push_back(std::move(p));
    }
    waitForAll(runs);
    const long after = peakRssKb();
    EXPECT_EQ(runs[0]->readAllStandardOutput(), "200 209715200");
    EXPECT_EQ(runs[1]->readAllStandardOutput(), "200 209715200");
    EXPECT_EQ(runs[2]->readAllStandardOutput(), "206 100");
    EXPECT_EQ(runs[3]->readAllStandardOutput(), "206 4");
    EXPECT_EQ(uploadkit::curl({"-r", "-4", kit.url("/www/files/u/big.bin")}, kit.dir.path()).body, "tail");
    RecordProperty("peak_rss_rise_kb", static_cast<int>(after - before));
    EXPECT_LT(after - before, 16 * 1024) << "peak RSS rose from " << before << " kB to " << after << " kB";
}
