// The upload server with real curl: storing, answering, serving back,
// refusing, and the error body.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "RequireTool.h"
#include "UploadTestKit.h"

using uploadkit::curl;
using uploadkit::CurlResult;
using uploadkit::readFile;
using uploadkit::ServerKit;
using uploadkit::writeFile;

namespace {

QJsonObject json(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

class RyHttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(!uploadkit::curlPath().isEmpty(), "curl");
        ASSERT_TRUE(kit.start());
        kit.senders = {{"u", "127.0.0.1"}, {"far", "10.9.9.9"}};
        work = kit.dir.path();
        ASSERT_TRUE(writeFile(work + "/a.txt", "alpha\n"));
        ASSERT_TRUE(writeFile(work + "/b.txt", "bravo\n"));
    }

    CurlResult upload(const QStringList& fields) const
    {
        QStringList args;
        for (const QString& f : fields)
            args << "-F" << f;
        return curl(args << kit.url("/file"), work);
    }

    QStringList stored(const QString& userId) const
    {
        return QDir(kit.filesDir + "/" + userId).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    ServerKit kit;
    QString work;
};

}  // namespace

TEST_F(RyHttpServerTest, StoresFilesAnswersInNameOrderAndServesThemBack)
{
    const CurlResult r = upload({"f=@b.txt", "userId=u", "g=@a.txt"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/json");
    const QString base = kit.url("/www/files/u/");
    const QByteArray want = compact(QJsonObject{
        {"code", 0},
        {"data", QJsonArray{QJsonObject{{"filename", "a.txt"}, {"url", base + "a.txt"}},
                            QJsonObject{{"filename", "b.txt"}, {"url", base + "b.txt"}}}}});
    EXPECT_EQ(r.body, want);
    EXPECT_EQ(stored("u"), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(readFile(kit.filesDir + "/u/a.txt"), "alpha\n");
    EXPECT_EQ(kit.pendingTempFiles(), 0);

    for (const auto& v : json(r.body)["data"].toArray()) {
        const QString name = v.toObject()["filename"].toString();
        const CurlResult got = curl({v.toObject()["url"].toString()}, work);
        EXPECT_EQ(got.status, 200) << name.toStdString();
        EXPECT_EQ(got.body, readFile(work + "/" + name));
    }
}

TEST_F(RyHttpServerTest, RefusesAndKeepsNothing)
{
    struct Case {
        const char* what;
        QStringList fields;
        const char* msg;
    };
    const Case cases[] = {
        {"no userId", {"f=@a.txt"}, "userId is empty"},
        {"empty userId", {"f=@a.txt", "userId="}, "userId is empty"},
        {"userId that is a path", {"f=@a.txt", "userId=../u"}, "userId is empty"},
        {"userId ..", {"f=@a.txt", "userId=.."}, "userId is empty"},
        {"not a connected sender", {"f=@a.txt", "userId=stranger"}, "sender is not connected"},
        {"connected sender, other address", {"f=@a.txt", "userId=far"}, "sender address does not match"},
        {"last userId counts", {"f=@a.txt", "userId=u", "userId=stranger"}, "sender is not connected"},
        {"empty file name", {"f=@a.txt;filename=", "userId=u"}, "filename is empty"},
        {"file name with a slash", {"f=@a.txt;filename=x/y.txt", "userId=u"}, "filename is empty"},
        {"file name ..", {"f=@a.txt;filename=..", "userId=u"}, "filename is empty"},
        {"one bad name among good ones", {"f=@a.txt", "g=@b.txt;filename=/b.txt", "userId=u"}, "filename is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CurlResult r = upload(c.fields);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "application/json");
        EXPECT_EQ(r.body, compact(QJsonObject{{"code", -1}, {"msg", c.msg}}));
        EXPECT_TRUE(stored("u").isEmpty());
        EXPECT_FALSE(QFile::exists(kit.filesDir + "/x"));
        EXPECT_EQ(kit.pendingTempFiles(), 0);
    }
    // Nothing but the private temporary folder was made.
    EXPECT_EQ(QDir(kit.filesDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

TEST_F(RyHttpServerTest, TextBodyIsEchoed)
{
    const CurlResult r =
        curl({"--data-binary", "hello, upload", "-H", "Content-Type: text/plain", kit.url("/file")}, work);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/plain");
    EXPECT_EQ(r.body, "hello, upload");
}

TEST_F(RyHttpServerTest, ErrorBodyOnEveryFailedRequest)
{
    ASSERT_TRUE(QDir().mkpath(kit.filesDir + "/u/.hidden"));
    ASSERT_TRUE(writeFile(kit.filesDir + "/u/u.json", "{\"pixs\": []}"));
    ASSERT_TRUE(writeFile(kit.filesDir + "/u/.secret", "s"));
    ASSERT_TRUE(writeFile(kit.filesDir + "/u/.hidden/x.txt", "x"));
    ASSERT_TRUE(writeFile(kit.dir.path() + "/outside.txt", "outside"));
    ASSERT_TRUE(QFile::link(kit.dir.path() + "/outside.txt", kit.filesDir + "/u/escape.txt"));
    ASSERT_TRUE(QFile::link(kit.filesDir + "/u/u.json", kit.filesDir + "/u/list.txt"));
    ASSERT_TRUE(writeFile(kit.filesDir + "/u/ok.txt", "fine"));

    struct Case {
        const char* what;
        QStringList args;  // before the URL
        QString path;      // as sent
        QString method;
        QString shownPath; // as the message names it
    };
    const Case cases[] = {
        {"missing file under the mount", {}, "/www/files/u/missing.txt", "GET", "/www/files/u/missing.txt"},
        {"unknown route", {}, "/nothing", "GET", "/nothing"},
        {"POST elsewhere", {"-d", "x"}, "/other", "POST", "/other"},
        {"the sender's list file", {}, "/www/files/u/u.json", "GET", "/www/files/u/u.json"},
        {"a hidden file", {}, "/www/files/u/.secret", "GET", "/www/files/u/.secret"},
        {"inside a hidden folder", {}, "/www/files/u/.hidden/x.txt", "GET", "/www/files/u/.hidden/x.txt"},
        {"a link leading outside", {}, "/www/files/u/escape.txt", "GET", "/www/files/u/escape.txt"},
        {"a link to the list file", {}, "/www/files/u/list.txt", "GET", "/www/files/u/list.txt"},
        {"climbing out", {"--path-as-is"}, "/www/files/../outside.txt", "GET", "/www/files/../outside.txt"},
        {"climbing out, encoded", {"--path-as-is"}, "/www/files/%2e%2e/outside.txt", "GET",
         "/www/files/../outside.txt"},
        {"the private temporary folder", {}, "/www/files/" + QDir(kit.filesDir).entryList({".upload-*"}, QDir::Dirs | QDir::Hidden).value(0),
         "GET", "/www/files/" + QDir(kit.filesDir).entryList({".upload-*"}, QDir::Dirs | QDir::Hidden).value(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CurlResult r = curl(QStringList(c.args) << kit.url(c.path), work);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.contentType, "application/json");
        const QByteArray want = "{\n    \"code\": -1,\n    \"msg\": \"param failed" + c.method.toUtf8() +
                                c.shownPath.toUtf8() + "\"\n}\n";
        EXPECT_EQ(r.body, want);
    }
    // What may be served still is.
    const CurlResult ok = curl({kit.url("/www/files/u/ok.txt")}, work);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "fine");
}

TEST_F(RyHttpServerTest, NameClashStoresUnderAFreeName)
{
    ASSERT_TRUE(writeFile(work + "/second.txt", "second\n"));
    ASSERT_EQ(upload({"f=@a.txt;filename=my file.txt", "userId=u"}).status, 200);
    const CurlResult r = upload({"f=@second.txt;filename=my file.txt", "userId=u"});
    const QJsonArray data = json(r.body)["data"].toArray();
    ASSERT_EQ(data.size(), 1) << r.body.toStdString();
    EXPECT_EQ(data[0].toObject()["filename"].toString(), "my file (1).txt");
    EXPECT_EQ(data[0].toObject()["url"].toString(), kit.url("/www/files/u/my%20file%20%281%29.txt"));
    EXPECT_EQ(readFile(kit.filesDir + "/u/my file.txt"), "alpha\n");
    EXPECT_EQ(readFile(kit.filesDir + "/u/my file (1).txt"), "second\n");
    EXPECT_EQ(curl({data[0].toObject()["url"].toString()}, work).body, "second\n");

    // The list file's name is never taken, even before the list exists.
    const CurlResult list = upload({"f=@a.txt;filename=u.json", "userId=u"});
    EXPECT_EQ(json(list.body)["data"].toArray()[0].toObject()["filename"].toString(), "u (1).json");
    EXPECT_FALSE(QFile::exists(kit.filesDir + "/u/u.json"));

    // Within one request the later part of a name wins.
    const CurlResult twice = upload({"f=@a.txt;filename=twice.txt", "g=@b.txt;filename=twice.txt", "userId=u"});
    EXPECT_EQ(json(twice.body)["data"].toArray().size(), 1);
    EXPECT_EQ(readFile(kit.filesDir + "/u/twice.txt"), "bravo\n");
    EXPECT_EQ(kit.pendingTempFiles(), 0);
}

TEST_F(RyHttpServerTest, ConcurrentUploadsOfOneNameKeepBoth)
{
    QByteArray one(300000, 'x'), two(300000, 'y');
    ASSERT_TRUE(writeFile(work + "/one.bin", one));
    ASSERT_TRUE(writeFile(work + "/two.bin", two));
    QProcess p1, p2;
    const QString c = uploadkit::curlPath();
    p1.setWorkingDirectory(work);
    p2.setWorkingDirectory(work);
    p1.start(c, {"-sS", "-F", "f=@one.bin;filename=same.bin", "-F", "userId=u", kit.url("/file")});
    p2.start(c, {"-sS", "-F", "f=@two.bin;filename=same.bin", "-F", "userId=u", kit.url("/file")});
    QElapsedTimer t;
    t.start();
    while ((p1.state() != QProcess::NotRunning || p2.state() != QProcess::NotRunning) && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p1.waitForFinished(10);
        p2.waitForFinished(10);
    }
    EXPECT_EQ(stored("u"), (QStringList{"same (1).bin", "same.bin"}));
    const QByteArray a = readFile(kit.filesDir + "/u/same.bin");
    const QByteArray b = readFile(kit.filesDir + "/u/same (1).bin");
    EXPECT_TRUE((a == one && b == two) || (a == two && b == one));
}

TEST_F(RyHttpServerTest, FailedMoveIsAnErrorAndLeavesNothing)
{
    // The sender's folder lies on another file system: the rename fails.
    QTemporaryDir elsewhere("/dev/shm/upload-test-XXXXXX");
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(QDir().mkpath(kit.filesDir));
    ASSERT_TRUE(QFile::link(elsewhere.path(), kit.filesDir + "/u"));
    const CurlResult r = upload({"f=@a.txt", "g=@b.txt", "userId=u"});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "{\n    \"code\": -1,\n    \"msg\": \"param failedPOST/file\"\n}\n");
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(kit.pendingTempFiles(), 0);

    // A sender folder that cannot be made.
    ASSERT_TRUE(writeFile(kit.filesDir + "/v", "a file, not a folder"));
    kit.senders["v"] = "127.0.0.1";
    EXPECT_EQ(upload({"f=@a.txt", "userId=v"}).status, 500);
    EXPECT_EQ(kit.pendingTempFiles(), 0);
}

TEST_F(RyHttpServerTest, AddressChangeShowsInLaterUrls)
{
    kit.server->setIp("10.1.2.3");
    const CurlResult r = upload({"f=@a.txt", "userId=u"});
    EXPECT_EQ(json(r.body)["data"].toArray()[0].toObject()["url"].toString(),
              QStringLiteral("http://10.1.2.3:%1/www/files/u/a.txt").arg(kit.port));
}

TEST(RyHttpServerLimit, LargerRequestIsRefusedWith413)
{
    VISORRA_REQUIRE_TOOL(!uploadkit::curlPath().isEmpty(), "curl");
    ServerKit kit;
    ASSERT_TRUE(kit.start(4096));
    kit.senders = {{"u", "127.0.0.1"}};
    const QString work = kit.dir.path();
    ASSERT_TRUE(writeFile(work + "/big.bin", QByteArray(10000, 'z')));
    ASSERT_TRUE(writeFile(work + "/small.bin", QByteArray(100, 's')));
    const QByteArray errorBody = "{\n    \"code\": -1,\n    \"msg\": \"param failedPOST/file\"\n}\n";

    struct Case {
        const char* what;
        QStringList args;
    };
    const Case cases[] = {
        {"with a length", {"-F", "f=@big.bin", "-F", "userId=u"}},
        {"chunked", {"-H", "Transfer-Encoding: chunked", "-F", "f=@big.bin", "-F", "userId=u"}},
        {"text body", {"--data-binary", "@big.bin", "-H", "Content-Type: text/plain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CurlResult r = curl(QStringList(c.args) << kit.url("/file"), work);
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.body, errorBody);
        EXPECT_FALSE(QFile::exists(kit.filesDir + "/u/big.bin"));
        EXPECT_EQ(kit.pendingTempFiles(), 0);
    }
    const CurlResult small = curl({"-F", "f=@small.bin", "-F", "userId=u", kit.url("/file")}, work);
    EXPECT_EQ(small.status, 200);
    EXPECT_TRUE(QFile::exists(kit.filesDir + "/u/small.bin"));
}

TEST(RyHttpServerLifecycle, TakenPortEndsTheThreadAndDestructionReturns)
{
    uploadkit::app();
    QTemporaryDir dir;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = sigconf::Ipv4(INADDR_ANY, 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    {
        RyHttpServer server;
        server.start(ntohs(a.sin_port), dir.path() + "/files", "/www/files");
        EXPECT_TRUE(server.wait(5000)) << "the thread should end when the bind fails";
        EXPECT_FALSE(server.isListening());
        EXPECT_TRUE(QDir(dir.path() + "/files").exists());
    }
    close(fd);
    // Destroyed right after start, before or while it binds.
    for (int i = 0; i < 20; ++i) {
        RyHttpServer server;
        server.start(sigconf::FreePort(SOCK_STREAM), dir.path() + "/files", "/www/files");
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(i));
    }
    // Its private temporary folders went with it.
    EXPECT_TRUE(QDir(dir.path() + "/files").entryList({".upload-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}
