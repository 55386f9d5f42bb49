// Names from senders, the per-sender list file of commands 10 and 16, and
// the paths of commands 12, 13 and 17.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "HttpFixture.h"
#include "PlainName.h"
#include "RyListFileWriter.h"

#include <unistd.h>

namespace {

struct NameCase {
    const char* name;
    QString text;
    bool plain;
};

class RyAirHttpPlainNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(RyAirHttpPlainNames, OnePlainComponent)
{
    EXPECT_EQ(ryair::isPlainPathComponent(GetParam().text), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RyAirHttpPlainNames,
    ::testing::Values(NameCase{"File", "a.png", true}, NameCase{"ThreeDots", "...", true},
                      NameCase{"Chinese", QString::fromUtf8("课件 1.pptx"), true}, NameCase{"Empty", "", false},
                      NameCase{"Dot", ".", false}, NameCase{"DotDot", "..", false},
                      NameCase{"Slash", "a/b", false}, NameCase{"Backslash", "a\\b", false},
                      NameCase{"Nul", QString("a") + QChar(0) + "b", false}, NameCase{"Tab", "a\tb", false},
                      NameCase{"Newline", "a.png\n", false}, NameCase{"Delete", QString(QChar(0x7f)), false},
                      NameCase{"NulAtTheEnd", QString("u1.json") + QChar(0), false},
                      NameCase{"Escape", QString("a") + QChar(0x1b) + "b", false},
                      NameCase{"UnitSeparator", QString(QChar(0x1f)), false},
                      NameCase{"NextLine", QString("a") + QChar(0x85), false},
                      NameCase{"LastC1", QString("a") + QChar(0x9f), false},
                      NameCase{"NoBreakSpace", QString("a") + QChar(0xa0) + "b", true},
                      NameCase{"Spaces", " a b ", true}, NameCase{"PercentHashPlus", "100% #1+2.txt", true},
                      NameCase{"Emoji", QString::fromUtf8("\xF0\x9F\x98\x80.png"), true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(RyAirHttpPlainNames, LastPartOfAUrl)
{
    EXPECT_EQ(ryair::lastPathPart("http://10.0.0.2:1989/www/files/u1/a.png"), "a.png");
    EXPECT_EQ(ryair::lastPathPart("a.png"), "a.png");
    EXPECT_EQ(ryair::lastPathPart("http://h/dir/"), "");
}

struct UrlCase {
    const char* name;
    const char* url;
    QString file;
};

class RyAirHttpUrlNames : public ::testing::TestWithParam<UrlCase> {};

TEST_P(RyAirHttpUrlNames, TheFileAUrlNames)
{
    EXPECT_EQ(ryair::fileNameFromUrl(QString::fromUtf8(GetParam().url)), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, RyAirHttpUrlNames,
    ::testing::Values(
        UrlCase{"Plain", "http://10.0.0.2:1989/www/files/u1/a.png", "a.png"},
        UrlCase{"Chinese", "http://h/www/files/u1/%E4%BD%9C%E4%B8%9A.pdf", QString::fromUtf8("作业.pdf")},
        UrlCase{"ChineseUnescaped", "http://h/www/files/u1/风景照片.jpg", QString::fromUtf8("风景照片.jpg")},
        UrlCase{"Space", "http://h/u1/a%20b.txt", "a b.txt"},
        UrlCase{"PercentHashQuestion", "http://h/u1/100%25%20%231%3F.txt", "100% #1?.txt"},
        UrlCase{"PlusStays", "http://h/u1/1+2.txt", "1+2.txt"},
        UrlCase{"Emoji", "http://h/u1/%F0%9F%98%80.png", QString::fromUtf8("\xF0\x9F\x98\x80.png")},
        UrlCase{"LonePercentStays", "http://h/u1/100%.txt", "100%.txt"},
        UrlCase{"EscapedSlash", "http://h/u1/..%2F..%2Fx.png", "../../x.png"},
        UrlCase{"EscapedNul", "http://h/u1/u1.json%00", QString("u1.json") + QChar(0)},
        UrlCase{"EndsInSlash", "http://h/u1/", ""}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

class RyAirHttpLists : public HttpFixture {
protected:
    void SetUp() override
    {
        HttpFixture::SetUp();
        connectSender("u1");
        QDir().mkpath(filesDir + "/u1");
    }
    QString listPath() const { return filesDir + "/u1/u1.json"; }
    QJsonObject readList() const
    {
        http->flushReceivedLists();
        QFile f(listPath());
        if (!f.open(QIODevice::ReadOnly))
            return QJsonObject();
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains("\n    ")) << "written indented";
        return QJsonDocument::fromJson(text).object();
    }
    QJsonObject entry(const QString& url, const QString& name, qint64 time) const
    {
        return QJsonObject{{"url", url}, {"name", name}, {"path", filesDir + "/u1/" + name}, {"time", time}};
    }
};

const char* const kOk10 = R"({"code":0,"data":{},"id":"p","msg":"ok","type":10})";
const char* const kOk16 = R"({"code":0,"data":{},"id":"p","msg":"ok","type":16})";

TEST_F(RyAirHttpLists, PicturesThenDocumentsGrowOneList)
{
    const qint64 t1 = now / 1000;
    EXPECT_EQ(call(R"({"type":10,"userId":"u1","id":"p","data":{"pixs":[)"
                   R"({"url":"http://10.0.0.2:1989/www/files/u1/a.png","name":"a.png"},)"
                   R"({"url":"http://10.0.0.2:1989/www/files/u1/b.jpg","name":"b.jpg"}]}})"),
              QByteArray(kOk10));
    now += 5000;
    EXPECT_EQ(call(R"({"type":16,"userId":"u1","id":"p","data":{"docs":[)"
                   R"({"url":"http://10.0.0.2:1989/www/files/u1/r.pdf","name":"r.pdf"}]}})"),
              QByteArray(kOk16));

    const QJsonObject list = readList();
    EXPECT_EQ(list.value("size").toInt(), 3);
    const QJsonArray want{entry("http://10.0.0.2:1989/www/files/u1/a.png", "a.png", t1),
                          entry("http://10.0.0.2:1989/www/files/u1/b.jpg", "b.jpg", t1),
                          entry("http://10.0.0.2:1989/www/files/u1/r.pdf", "r.pdf", t1 + 5)};
    EXPECT_EQ(list.value("data").toArray(), want);
    EXPECT_EQ(events, QStringList({"startUploadFiles", "airPixmap:u1::2", "startUploadFiles",
                                   "airDocuments:u1::1"}));
}

TEST_F(RyAirHttpLists, TheSignalCarriesTheRecordedEntries)
{
    QVariantList got;
    QObject::connect(http.get(), &RyAirHttp::airPixmap, http.get(), [&](QString, QString, QVariantList info) { got = info; });
    call(R"({"type":10,"userId":"u1","data":{"pixs":[{"url":"http://h/u1/a.png","w":3}]}})");
    ASSERT_EQ(got.size(), 1);
    const QVariantMap e = got[0].toMap();
    EXPECT_EQ(e.value("path").toString(), filesDir + "/u1/a.png");
    EXPECT_EQ(e.value("time").toLongLong(), now / 1000);
    EXPECT_EQ(e.value("w").toInt(), 3) << "the sender's own keys stay";
}

TEST_F(RyAirHttpLists, NamesThatLeaveTheFolderAreSkipped)
{
    call(R"({"type":10,"userId":"u1","id":"p","data":{"pixs":[)"
         R"({"url":"http://h/u1/"},{"url":"http://h/u1/.."},{"url":"..\\..\\evil.png"},)"
         R"({"url":"http://h/u1/ctl\u0001.png"},{"name":"no url"},5,{"url":"http://h/u1/ok.png"}]}})");
    const QJsonObject list = readList();
    EXPECT_EQ(list.value("size").toInt(), 1);
    EXPECT_EQ(list.value("data").toArray()[0].toObject().value("path").toString(), filesDir + "/u1/ok.png");
    EXPECT_EQ(events, QStringList({"startUploadFiles", "airPixmap:u1::1"}));
}

// Upload replies escape the name in the URL; the path names the file on
// disk. Names that decode to something that is no plain name are skipped.
TEST_F(RyAirHttpLists, EscapedNamesAreRecordedAsTheFilesOnDisk)
{
    call(R"({"type":16,"userId":"u1","data":{"docs":[)"
         R"({"url":"http://h/www/files/u1/%E4%BD%9C%E4%B8%9A.pdf"},)"
         R"({"url":"http://h/www/files/u1/%E6%95%99%E5%AD%A6%E8%AE%A1%E5%88%92%E7%AC%AC%E4%B8%89%E5%91%A8.docx"},)"
         R"({"url":"http://h/www/files/u1/a%20%25%23%2B.txt"},)"
         R"({"url":"http://h/www/files/u1/..%2F..%2Fevil.pdf"},{"url":"http://h/www/files/u1/u1.json%00"},)"
         R"({"url":"http://h/www/files/u1/%2E%2E"}]}})");
    const QJsonArray data = readList().value("data").toArray();
    QStringList paths;
    for (const QJsonValue& e : data)
        paths << e.toObject().value("path").toString();
    EXPECT_EQ(paths, QStringList({filesDir + QString::fromUtf8("/u1/作业.pdf"),
                                  filesDir + QString::fromUtf8("/u1/教学计划第三周.docx"),
                                  filesDir + "/u1/a %#+.txt"}));
    EXPECT_EQ(data[0].toObject().value("url").toString(), "http://h/www/files/u1/%E4%BD%9C%E4%B8%9A.pdf")
        << "the sender's url stays as it came";
}

TEST_F(RyAirHttpLists, OpenDocumentDecodesTheName)
{
    call(R"({"type":17,"userId":"u1","nickName":"T","data":{"url":"http://h/www/files/u1/%E4%BD%9C%E4%B8%9A.pdf"}})");
    call(R"({"type":17,"userId":"u1","nickName":"T","data":{"url":"http://h/www/files/u1/..%2Fu2%2Fx.pdf"}})");
    EXPECT_EQ(events, QStringList({"airOpenDocument:u1:T:" + filesDir + QString::fromUtf8("/u1/作业.pdf")}));
}

// Whoever serves a request to open a document decides its answer before
// the reply goes: a line with no place for it refuses it with its own code
// and text, without "data"; the next request starts without that answer.
TEST_F(RyAirHttpLists, TheAnswerToOpenADocumentIsTheServersDecision)
{
    QObject::connect(http.get(), &RyAirHttp::airOpenDocument, http.get(),
                     [this](const QString&, const QString&, const QString& file) {
                         if (file.endsWith("busy.pdf"))
                             http->setOpenDocumentBusy(true);
                     });
    struct Case {
        const char* url;
        QByteArray reply;
    } cases[] = {
        {"http://h/www/files/u1/a.pdf", R"({"code":0,"data":{},"id":"o","msg":"ok","type":17})"},
        {"http://h/www/files/u1/busy.pdf",
         R"({"code":-1008,"id":"o","msg":"The room is busy opening documents, please try again later","type":17})"},
        {"http://h/www/files/u1/b.pdf", R"({"code":0,"data":{},"id":"o","msg":"ok","type":17})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QByteArray request =
            QJsonDocument(QJsonObject{{"type", 17}, {"userId", "u1"}, {"id", "o"}, {"data", QJsonObject{{"url", c.url}}}})
                .toJson(QJsonDocument::Compact);
        EXPECT_EQ(call(request), c.reply);
    }
}

// A flood of commands writes the list a few times, not once per command;
// the list takes entries up to its bound, in order, and every command past
// it is refused whole with its own code and text.
TEST_F(RyAirHttpLists, AFloodIsHeldToTheBoundWrittenCoalescedAndWhole)
{
    QJsonArray pixs;
    for (int i = 0; i < 28; ++i)
        pixs.append(QJsonObject{{"url", QString("http://h/u1/p%1.png").arg(i)}});
    const QByteArray request =
        QJsonDocument(QJsonObject{{"type", 10}, {"userId", "u1"}, {"id", "f"}, {"data", QJsonObject{{"pixs", pixs}}}})
            .toJson(QJsonDocument::Compact);
    const int fit = RyListFileWriter::kMaxEntries / 28;
    QElapsedTimer t;
    t.start();
    int accepted = 0;
    for (int i = 0; i < 500; ++i) {
        const QByteArray reply = call(request);
        if (i < fit) {
            accepted += reply == R"({"code":0,"data":{},"id":"f","msg":"ok","type":10})" ? 1 : 0;
        } else {
            ASSERT_EQ(reply, QByteArray(R"({"code":-1007,"id":"f",)"
                                        R"("msg":"The number of received files has reached the upper limit",)"
                                        R"("type":10})"))
                << "command " << i;
        }
    }
    const qint64 sentMs = t.elapsed();
    EXPECT_EQ(accepted, fit);
    EXPECT_EQ(events.count("airPixmap:u1::28"), fit) << "refused commands raise no signal";
    EXPECT_EQ(events.count("startUploadFiles"), fit);
    const QJsonObject list = readList();
    ASSERT_EQ(list.value("size").toInt(), fit * 28);
    const QJsonArray data = list.value("data").toArray();
    ASSERT_EQ(data.size(), fit * 28);
    for (int i = 0; i < data.size(); i += 97)
        EXPECT_EQ(data[i].toObject().value("path").toString(), filesDir + QString("/u1/p%1.png").arg(i % 28));
    // One write per interval while the commands came, and the last one.
    EXPECT_LE(http->listFileWrites(), int(sentMs / RyListFileWriter::kIntervalMs) + 2);
}

// The lists of all senders share one budget on disk: the list of a sender
// no longer in the sender table (command 2) gives way when a present
// sender's command takes them beyond, though a present sender's list is
// older; the present senders' lists stay whole.
TEST_F(RyAirHttpLists, ListsOfSendersThatLeftGiveWayToThePresentOnes)
{
    // Two lists of half the budget each, the present sender's an hour older.
    const auto bigList = [&](const QString& id, int ageS) {
        QDir().mkpath(filesDir + "/" + id);
        QJsonArray data;
        const QString pad(1000, QLatin1Char('x'));
        for (qint64 bytes = 0; bytes < RyListFileWriter::kBudgetBytes / 2 + 4096; bytes += pad.size() + 20)
            data.append(QJsonObject{{"url", "http://h/" + id + "/a.png"}, {"pad", pad}});
        QFile f(filesDir + "/" + id + "/" + id + ".json");
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QJsonDocument(QJsonObject{{"data", data}, {"size", data.size()}}).toJson());
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageS), QFileDevice::FileModificationTime));
        return data.size();
    };
    connectSender("gone");
    connectSender("stay");
    bigList("gone", 0);
    const int stayEntries = bigList("stay", 3600);
    call(R"({"type":2,"userId":"gone","nickName":"G"})", "gone");
    connectSender("u1");
    QDir().mkpath(filesDir + "/u1");
    EXPECT_EQ(call(R"({"type":10,"userId":"u1","id":"a","data":{"pixs":[{"url":"http://h/u1/a.png"}]}})"),
              QByteArray(R"({"code":0,"data":{},"id":"a","msg":"ok","type":10})"));
    EXPECT_EQ(readList().value("size").toInt(), 1);
    EXPECT_FALSE(QFile::exists(filesDir + "/gone/gone.json")) << "the list of the sender that left stayed";
    QFile stay(filesDir + "/stay/stay.json");
    ASSERT_TRUE(stay.open(QIODevice::ReadOnly)) << "the present sender's list went";
    EXPECT_EQ(QJsonDocument::fromJson(stay.readAll()).object().value("size").toInt(), stayEntries);
}

struct BoundCase {
    const char* name;
    int before;  // entries the sender's list holds
    int sent;    // entries of the next command
    bool taken;
};

class RyAirHttpListBound : public RyAirHttpLists, public ::testing::WithParamInterface<BoundCase> {};

QByteArray pictures(int n, const QString& prefix)
{
    QJsonArray pixs;
    for (int i = 0; i < n; ++i)
        pixs.append(QJsonObject{{"url", QString("http://h/u1/%1%2.png").arg(prefix).arg(i)}});
    return QJsonDocument(QJsonObject{{"type", 10}, {"userId", "u1"}, {"id", "p"}, {"data", QJsonObject{{"pixs", pixs}}}})
        .toJson(QJsonDocument::Compact);
}

// The list as an earlier run left it holds entries of its own; the next
// command is taken whole or refused whole, and a refused one leaves the
// list and the other senders as they were.
TEST_P(RyAirHttpListBound, TakenWholeOrRefusedWhole)
{
    const BoundCase& c = GetParam();
    QJsonArray earlier;
    for (int i = 0; i < c.before; ++i)
        earlier.append(QJsonObject{{"url", QString("http://h/u1/old%1.png").arg(i)}, {"path", "x"}, {"time", 1}});
    {
        QFile f(listPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"data", earlier}, {"size", earlier.size()}}).toJson());
    }
    const QByteArray reply = call(pictures(c.sent, "new"));
    if (c.taken) {
        EXPECT_EQ(reply, QByteArray(kOk10));
        EXPECT_EQ(readList().value("size").toInt(), c.before + c.sent);
        EXPECT_EQ(events, QStringList({"startUploadFiles", QString("airPixmap:u1::%1").arg(c.sent)}));
    } else {
        EXPECT_EQ(QJsonDocument::fromJson(reply).object().value("code").toInt(), -1007) << reply.toStdString();
        EXPECT_FALSE(QJsonDocument::fromJson(reply).object().contains("data"));
        EXPECT_EQ(readList().value("size").toInt(), c.before);
        EXPECT_TRUE(events.isEmpty()) << events.join(",").toStdString();
        // Another sender's list is its own.
        connectSender("u2");
        QDir().mkpath(filesDir + "/u2");
        EXPECT_EQ(call(R"({"type":16,"userId":"u2","id":"p","data":{"docs":[{"url":"http://h/u2/r.pdf"}]}})", "u2"),
                  QByteArray(kOk16));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bound, RyAirHttpListBound,
    ::testing::Values(BoundCase{"EmptyListTakesAFullList", 0, RyListFileWriter::kMaxEntries, true},
                      BoundCase{"OneTooMany", 0, RyListFileWriter::kMaxEntries + 1, false},
                      BoundCase{"ReachesTheBound", RyListFileWriter::kMaxEntries - 5, 5, true},
                      BoundCase{"PartlyFitsIsRefusedWhole", RyListFileWriter::kMaxEntries - 5, 6, false},
                      BoundCase{"FullListTakesNoMore", RyListFileWriter::kMaxEntries, 1, false},
                      BoundCase{"FullListTakesAnEmptyCommand", RyListFileWriter::kMaxEntries, 0, true},
                      BoundCase{"ListOfAnEarlierVersionBeyondTheBound", RyListFileWriter::kMaxEntries + 300, 1, false}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// A sender whose folder is missing (nothing can be written) is held to the
// same bound: its entries still go to the pictures page.
TEST_F(RyAirHttpLists, ASenderWhoseListCannotBeWrittenIsHeldToTheBoundToo)
{
    connectSender("u2");
    QJsonArray pixs;
    for (int i = 0; i < 100; ++i)
        pixs.append(QJsonObject{{"url", QString("http://h/u2/p%1.png").arg(i)}});
    const QByteArray request =
        QJsonDocument(QJsonObject{{"type", 10}, {"userId", "u2"}, {"id", "p"}, {"data", QJsonObject{{"pixs", pixs}}}})
            .toJson(QJsonDocument::Compact);
    int refused = 0;
    for (int i = 0; i < 30; ++i) {
        refused += QJsonDocument::fromJson(call(request, "u2")).object().value("code").toInt() == -1007 ? 1 : 0;
        http->flushReceivedLists();
    }
    EXPECT_EQ(refused, 30 - RyListFileWriter::kMaxEntries / 100);
    EXPECT_FALSE(QFile::exists(filesDir + "/u2"));
}

TEST_F(RyAirHttpLists, AListDeletedMeanwhileStartsOver)
{
    call(R"({"type":10,"userId":"u1","data":{"pixs":[{"url":"http://h/u1/a.png"}]}})");
    EXPECT_EQ(readList().value("size").toInt(), 1);
    ASSERT_TRUE(QFile::remove(listPath()));
    call(R"({"type":10,"userId":"u1","data":{"pixs":[{"url":"http://h/u1/b.png"}]}})");
    const QJsonObject list = readList();
    EXPECT_EQ(list.value("size").toInt(), 1);
    EXPECT_EQ(list.value("data").toArray()[0].toObject().value("path").toString(), filesDir + "/u1/b.png");
}

TEST_F(RyAirHttpLists, WhatWaitsIsWrittenWhenTheReceiverEnds)
{
    for (int i = 0; i < 50; ++i)
        call(QString(R"({"type":10,"userId":"u1","data":{"pixs":[{"url":"http://h/u1/%1.png"}]}})").arg(i).toUtf8());
    http.reset();
    QFile f(listPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(f.readAll()).object().value("size").toInt(), 50);
}

TEST_F(RyAirHttpLists, AListThatIsNoJsonStartsOver)
{
    {
        QFile f(listPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{broken");
    }
    call(R"({"type":16,"userId":"u1","data":{"docs":[{"url":"http://h/u1/r.pdf"}]}})");
    EXPECT_EQ(readList().value("size").toInt(), 1);
}

TEST_F(RyAirHttpLists, WithoutTheSendersFolderNothingIsWrittenButTheSignalGoes)
{
    connectSender("u2");
    EXPECT_EQ(call(R"({"type":10,"userId":"u2","id":"p","data":{"pixs":[{"url":"http://h/u2/a.png"}]}})", "u2"),
              QByteArray(kOk10));
    http->flushReceivedLists();
    EXPECT_FALSE(QFile::exists(filesDir + "/u2/u2.json"));
    EXPECT_FALSE(QFile::exists(filesDir + "/u2"));
    EXPECT_EQ(events, QStringList({"startUploadFiles", "airPixmap:u2::1"}));
}

TEST_F(RyAirHttpLists, ASenderIdThatIsNoPlainNameTouchesNoFile)
{
    const char* const refused = R"({"code":-1,"msg":"not contains type or userId"})";
    for (const QString& sender : {QString(".."), QString("../x"), QString("a\\b")}) {
        connectSender(sender);
        for (int type : {10, 16, 17}) {
            const QString request = QString(R"({"type":%1,"userId":"%2","data":{"pixs":[{"url":"a.png"}],)"
                                            R"("docs":[{"url":"a.png"}],"url":"a.png"}})")
                                        .arg(type)
                                        .arg(QString(sender).replace("\\", "\\\\"));
            EXPECT_EQ(call(request.toUtf8(), sender), QByteArray(refused)) << request.toStdString();
        }
    }
    EXPECT_TRUE(events.isEmpty()) << events.join(" ").toStdString();
    EXPECT_FALSE(QFile::exists(dir.path() + "/...json"));
    EXPECT_FALSE(QFile::exists(filesDir + "/x.json"));
}

struct PathCase {
    const char* name;
    int type;
    const char* value;   // "url" for 17, "path" for 12 and 13; $F is the received-files folder
    QString event;       // "" when nothing is opened or played
};

class RyAirHttpPaths : public HttpFixture, public ::testing::WithParamInterface<PathCase> {
protected:
    void SetUp() override
    {
        HttpFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(filesDir + "/u1/sub"));
        ASSERT_TRUE(QDir().mkpath(filesDir + "/u2"));
        for (const char* name : {"/u1/clip.mp4", "/u1/sub/song.mp3", "/u2/other.mp4"}) {
            QFile f(filesDir + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(filesDir + "/u1/link.mp4").constData()), 0);
    }
};

// Commands 12 and 13 play only what the wall's cells may play (a sender's
// own received file or its own upload URL) and refuse the rest, so no
// empty cell takes a place; command 17 opens only a plain name.
TEST_P(RyAirHttpPaths, OpenedOrPlayedOnlyWhenTheSenderMay)
{
    connectSender("u1");
    const PathCase& c = GetParam();
    QJsonObject data{{c.type == 17 ? "url" : "path", QString::fromUtf8(c.value).replace("$F", filesDir)}};
    QJsonObject request{{"type", c.type}, {"userId", "u1"}, {"nickName", "T"}, {"id", "o"}, {"data", data}};
    const bool refused = c.type != 17 && c.event.isEmpty();
    EXPECT_EQ(call(QJsonDocument(request).toJson(QJsonDocument::Compact)),
              refused ? QString(R"({"code":-1,"id":"o","msg":"path is not a received file of this sender","type":%1})")
                            .arg(c.type)
                            .toUtf8()
                      : QString(R"({"code":0,"data":{},"id":"o","msg":"ok","type":%1})").arg(c.type).toUtf8());
    const QStringList want = c.event.isEmpty() ? QStringList() : QStringList({QString(c.event).replace("$F", filesDir)});
    EXPECT_EQ(events, want);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RyAirHttpPaths,
    ::testing::Values(
        PathCase{"OpenDocument", 17, "http://10.0.0.2:1989/www/files/u1/r.pdf", "airOpenDocument:u1:T:$F/u1/r.pdf"},
        PathCase{"OpenBareName", 17, "r.pdf", "airOpenDocument:u1:T:$F/u1/r.pdf"},
        PathCase{"OpenFolder", 17, "http://h/u1/", ""},
        PathCase{"OpenUp", 17, "http://h/u1/..", ""},
        PathCase{"OpenBackslash", 17, "..\\..\\x.pdf", ""},
        PathCase{"PlayOwnFile", 13, "$F/u1/clip.mp4", "airVideo:u1:T:$F/u1/clip.mp4:true"},
        PathCase{"PlayOwnFileUrl", 13, "file://$F/u1/clip.mp4", "airVideo:u1:T:file://$F/u1/clip.mp4:true"},
        PathCase{"PlaySoundBelowOwnFolder", 12, "$F/u1/sub/song.mp3", "airVideo:u1:T:$F/u1/sub/song.mp3:false"},
        PathCase{"PlayOwnUploadUrl", 13, "http://127.0.0.1:1989/www/files/u1/clip.mp4",
                 "airVideo:u1:T:http://127.0.0.1:1989/www/files/u1/clip.mp4:true"},
        PathCase{"PlaySystemFile", 13, "/etc/passwd", ""},
        PathCase{"PlaySystemFileAsUrl", 12, "file:///etc/passwd", ""},
        PathCase{"PlayOtherSendersFile", 13, "$F/u2/other.mp4", ""},
        PathCase{"PlayThroughParent", 13, "$F/u1/../u2/other.mp4", ""},
        PathCase{"PlayLink", 13, "$F/u1/link.mp4", ""},
        PathCase{"PlayFolder", 12, "$F/u1/sub", ""},
        PathCase{"PlayMissing", 13, "$F/u1/gone.mp4", ""},
        PathCase{"PlayBareName", 12, "clip.mp4", ""},
        PathCase{"PlayForeignUrl", 13, "http://10.0.0.7:8080/m/clip.mp4", ""},
        PathCase{"PlayOtherSendersUploadUrl", 13, "http://127.0.0.1:1989/www/files/u2/other.mp4", ""},
        PathCase{"PlayUploadUrlWithQuery", 13, "http://127.0.0.1:1989/www/files/u1/clip.mp4?x=1", ""},
        PathCase{"PlayWindowsPath", 13, "C:\\Users\\t\\clip.mp4", ""},
        PathCase{"PlayNothing", 13, "", ""},
        PathCase{"PlayControlCharacter", 13, "$F/u1/clip\n.mp4", ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
