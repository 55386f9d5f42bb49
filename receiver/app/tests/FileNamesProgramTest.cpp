// File names of every kind against the real Visorra program: Chinese names,
// spaces, "%", "#", "+" and emoji go from the upload reply through the list
// file to the files page, the pictures page (with a thumbnail written), the
// opened document, and names that escape the sender's folder stay refused.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;

class FileNamesProgram : public UploadProgramTest {};

TEST_F(FileNamesProgram, EveryNameASenderUploadsRoundTrips)
{
    Receiver& r = *m_receiver;
    hubtest::Sender sender;
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startShownAndConnect(r, sender, heard));

    const QString tmp = makeTempDir("names");
    ASSERT_FALSE(tmp.isEmpty());
    const QString sent = r.filesFolder() + "/senderA/";

    // Documents, then command 16 with the URLs the replies gave.
    const QStringList documents = {QString::fromUtf8("作业.pdf"), QString::fromUtf8("教学计划第三周.docx"),
                                   "plan 100% #2+3.pdf", QString::fromUtf8("\xF0\x9F\x93\x9A notes.docx")};
    QJsonArray docs;
    for (const QString& name : documents) {
        writeText(tmp + "/" + name, "%PDF-1.4 " + name.toUtf8());
        const QJsonObject up = uploadWithCurl("senderA", tmp + "/" + name);
        ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
        const QString url = uploadedUrl(up);
        EXPECT_FALSE(url.contains(' ') || url.contains('#')) << "the reply's url stays escaped: " << url.toStdString();
        ASSERT_TRUE(QFile::exists(sent + name)) << name.toStdString();
        docs.append(QJsonObject{{"url", url}, {"name", name}});
    }
    EXPECT_EQ(0, sender.command(heard.id, 16, QJsonObject{{"docs", docs}}, kSenderIp).value("code").toInt(-99));

    // A picture of a colour nothing else on the screen has, then command 10.
    const QString pictureName = QString::fromUtf8("风景照片.jpg");
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 230));
    ASSERT_TRUE(picture.save(tmp + "/" + pictureName, "JPG", 95));
    const QJsonObject up = uploadWithCurl("senderA", tmp + "/" + pictureName);
    ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
    auto bluePixels = [] {
        return countPixels(grabScreen(), kMainWindow, [](QRgb c) { return near(c, 30, 90, 230, 30); });
    };
    EXPECT_LT(bluePixels(), 100) << "blue before the picture was announced";
    const QJsonObject pixs{{"pixs", QJsonArray{QJsonObject{{"url", uploadedUrl(up)}, {"name", pictureName}}}}};
    EXPECT_EQ(0, sender.command(heard.id, 10, pixs, kSenderIp).value("code").toInt(-99));

    // The pictures page draws its thumbnail, written beside the picture.
    EXPECT_TRUE(pumpUntil([&] { return bluePixels() > 3000; }, 10000))
        << "the pictures page shows no picture: " << bluePixels();
    EXPECT_TRUE(pumpUntil([&] { return QFile::exists(sent + QString::fromUtf8("风景照片_ryp.jpg")); }, 10000))
        << "no thumbnail written";

    // The list file names the files as they lie on disk.
    QStringList paths;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QJsonObject list = QJsonDocument::fromJson(readText(sent + "senderA.json").toUtf8()).object();
            paths.clear();
            for (const QJsonValue& e : list.value("data").toArray())
                paths << e.toObject().value("path").toString();
            return paths.size() == documents.size() + 1;
        },
        5000))
        << paths.join(", ").toStdString();
    for (const QString& path : paths)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();

    // The files page's rows carry the sender's names of its files.
    for (const QString& name : documents)
        EXPECT_TRUE(pumpUntil(
            [&] {
                return r.stderrOf(0).contains(QString("loadedFiles ============= \"%1\" \"%2\"").arg(name, sent + name));
            },
            5000))
            << "no row named " << name.toStdString();

    // Command 17 opens the document with its name.
    EXPECT_EQ(0, sender.command(heard.id, 17, QJsonObject{{"url", docs.at(0).toObject().value("url")}}, kSenderIp)
                     .value("code")
                     .toInt(-99));
    // The desktop gets it as a file URL, which escapes the name again.
    auto openedFile = [&] { return QUrl(readText(r.opened()).trimmed()).toLocalFile(); };
    EXPECT_TRUE(pumpUntil([&] { return openedFile() == sent + documents.at(0); }, 5000))
        << "opened: " << readText(r.opened()).toStdString();

    // Escapes that leave the folder or hide a NUL open nothing. The
    // receiver deals with a command before it replies, and logs a document
    // it hands to the desktop before it asks the desktop.
    const QString base = QString("http://%1:1989/www/files/senderA/").arg(kReceiverIp);
    for (const char* bad : {"..%2F..%2Fsettings.pdf", "senderA.json%00.pdf", "%2E%2E"})
        EXPECT_EQ(0, sender.command(heard.id, 17, QJsonObject{{"url", base + bad}}, kSenderIp).value("code").toInt(-99));
    EXPECT_EQ(1, r.stderrOf(0).count("openDocument =========")) << "an escaping name was handed to the desktop";
    // Another document after them (the same one asked for again so soon
    // would be left out): once the desktop has it, the desktop has had
    // nothing but the two.
    EXPECT_EQ(0, sender.command(heard.id, 17, QJsonObject{{"url", docs.at(2).toObject().value("url")}}, kSenderIp)
                     .value("code")
                     .toInt(-99));
    EXPECT_TRUE(pumpUntil([&] { return readText(r.opened()).count('\n') >= 2; }, 5000))
        << "the second document was not opened: " << readText(r.opened()).toStdString();
    QStringList opened;
    for (const QString& line : readText(r.opened()).split('\n', Qt::SkipEmptyParts))
        opened << QUrl(line.trimmed()).toLocalFile();
    EXPECT_EQ((QStringList{sent + documents.at(0), sent + documents.at(2)}), opened) << opened.join(", ").toStdString();
    QDir(tmp).removeRecursively();
}

}  // namespace
