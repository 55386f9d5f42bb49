// A 200 MB upload goes to disk as it arrives: the process's peak memory
// grows by far less than the file. Its own binary, so that no other test
// has raised the peak first.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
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

}  // namespace

TEST(RyHttpServerLargeUpload, StreamsToDisk)
{
    VISORRA_REQUIRE_TOOL(!uploadkit::curlPath().isEmpty(), "curl");
    uploadkit::ServerKit kit;
    ASSERT_TRUE(kit.start());
    kit.senders = {{"u", "127.0.0.1"}};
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
