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
        kit.setSenders({{"u", "127.0.0.1"}, {"far", "10.9.9.9"}});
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
    kit.setSender("v", "127.0.0.1");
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
    kit.setSenders({{"u", "127.0.0.1"}});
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

// Names as a hostile sender spells them, every byte sent as it is: a NUL
// or any other control character makes a name unusable, so the name that
// is checked is the name that would be stored.
TEST_F(RyHttpServerTest, NamesWithNulOrControlCharactersAreRefused)
{
    using uploadkit::FormPart;
    const std::string nul(1, '\0');
    struct Case {
        const char* what;
        std::vector<FormPart> parts;
        const char* msg;
    };
    const Case cases[] = {
        {"the list file's name and a NUL", {{"f", "u.json" + nul, "list"}, {"userId", "", "u"}}, "filename is empty"},
        {"a NUL inside", {{"f", "x-nul" + nul + ".txt", "x"}, {"userId", "", "u"}}, "filename is empty"},
        {"only a NUL", {{"f", nul, "x"}, {"userId", "", "u"}}, "filename is empty"},
        {"a control character", {{"f", "bell\x07.txt", "x"}, {"userId", "", "u"}}, "filename is empty"},
        {"an escape", {{"f", "esc\x1b[2J.txt", "x"}, {"userId", "", "u"}}, "filename is empty"},
        {"DEL", {{"f", "del\x7f.txt", "x"}, {"userId", "", "u"}}, "filename is empty"},
        {"a tab", {{"f", "tab\t.txt", "x"}, {"userId", "", "u"}}, "filename is empty"},
        {"userId and a NUL", {{"f", "a.txt", "x"}, {"userId", "", "u" + nul}}, "userId is empty"},
        {"userId with a NUL inside", {{"f", "a.txt", "x"}, {"userId", "", "u" + nul + "v"}}, "userId is empty"},
        {"userId with a control character", {{"f", "a.txt", "x"}, {"userId", "", "u\x01"}}, "userId is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uploadkit::RawAnswer a = uploadkit::rawRequest(kit.port, uploadkit::multipartRequest(c.parts));
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(QByteArray::fromStdString(a.body), compact(QJsonObject{{"code", -1}, {"msg", c.msg}}));
        EXPECT_TRUE(stored("u").isEmpty()) << stored("u").join(", ").toStdString();
        EXPECT_EQ(kit.pendingTempFiles(), 0);
    }
    // A name of printable characters, Chinese ones too, is stored as sent.
    const uploadkit::RawAnswer ok = uploadkit::rawRequest(
        kit.port, uploadkit::multipartRequest({{"f", "作业 #1.txt", "fine"}, {"userId", "", "u"}}));
    EXPECT_EQ(json(QByteArray::fromStdString(ok.body))["data"].toArray()[0].toObject()["filename"].toString(),
              QString::fromUtf8("作业 #1.txt"));
    EXPECT_EQ(readFile(kit.filesDir + QString::fromUtf8("/u/作业 #1.txt")), "fine");
}

// The list file is not served, whatever the spelling of its path; nor is
// a served file reached by a name that the file system would read
// otherwise.
TEST_F(RyHttpServerTest, NoSpellingServesTheListFile)
{
    ASSERT_TRUE(QDir().mkpath(kit.filesDir + "/u"));
    ASSERT_TRUE(writeFile(kit.filesDir + "/u/u.json", "LIST-FILE-CONTENT"));
    ASSERT_TRUE(writeFile(kit.filesDir + "/u/ok.txt", "fine"));
    const char* const paths[] = {
        "/www/files/u/u.json",          "/www/files/u/u.json%00",        "/www/files/u/u.json%00.txt",
        "/www/files/u/u.json%2500",     "/www/files/u/U.JSON",           "/www/files/u/u.JSON",
        "/www/files//u//u.json",        "/www/files/./u/u.json",         "/www/files/u/./u.json",
        "/www/files/u/../u/u.json",     "/www/files/x/../u/u.json",      "/www/files/../files/u/u.json",
        "/www/files/u%2fu.json",        "/www/files/u%2Fu.json",         "/www/files/u/u.json/",
        "/www/files/u%5cu.json",        "/www/files/u\\u.json",          "/www/files/%75/%75%2e%6a%73%6f%6e",
        "/www/files/u/u%2ejson",        "/www/files/u/u.json?x=1",       "/www/files/u/%2e/u.json",
        "/www/files/u/u.json%0a",       "/www/files/u/u.json%0d%0a",     "/www/files/u/%2e%2e/u/u.json",
        "/www/files/u/%252e%252e/u/u.json", "/www/files/u/u.json%20",    "/www/files/u/u.json.",
        "/www/files/u/ok.txt%00",       "/www/files/u/ok.txt%00.json",   "/www/files/u/ok.txt%01",
    };
    for (const char* path : paths) {
        for (const char* method : {"GET", "HEAD"}) {
            SCOPED_TRACE(std::string(method) + " " + path);
            const uploadkit::RawAnswer a = uploadkit::rawRequest(
                kit.port, std::string(method) + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            EXPECT_GE(a.status, 400);
            EXPECT_EQ(a.body.find("LIST-FILE-CONTENT"), std::string::npos);
            EXPECT_EQ(a.body.find("fine"), std::string::npos);
        }
    }
    EXPECT_EQ(uploadkit::rawRequest(kit.port, "GET /www/files/u/ok.txt HTTP/1.1\r\nHost: x\r\n\r\n").body, "fine");
}

// Bodies that are not read: a declared body above the bounds is refused
// from its head alone, at once and whether or not the client waits for a
// go-ahead; the connection closes after the answer.
TEST_F(RyHttpServerTest, BodiesAboveTheBoundsAreRefusedUnread)
{
    const std::string big = std::to_string(256u << 20);
    struct Case {
        const char* what;
        std::string head;
        int status;
        std::string path;
    };
    const Case cases[] = {
        {"not a form", "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: " + big, 413,
         "/file"},
        {"not a form, waiting for a go-ahead",
         "POST /file HTTP/1.1\r\nHost: x\r\nContent-Length: " + big + "\r\nExpect: 100-continue", 413, "/file"},
        {"not a form, just above 1 MiB",
         "POST /file HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string((1 << 20) + 1), 413, "/file"},
        {"a form above the request bound",
         "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
             std::to_string((qint64(1) << 30) + 1),
         413, "/file"},
        {"another route", "POST /other HTTP/1.1\r\nHost: x\r\nContent-Length: " + big, 404, "/other"},
        {"another route, chunked", "PUT /file HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked", 404, "/file"},
        {"a download with a body", "GET /www/files/u/a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: " + big, 413,
         "/www/files/u/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = uploadkit::connectTo(kit.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(uploadkit::sendAll(fd, c.head + "\r\n\r\n"));
        const auto t = std::chrono::steady_clock::now();
        const uploadkit::RawAnswer a = uploadkit::readAnswer(fd, 5000);
        EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::seconds(2)) << "it waited for the body";
        EXPECT_EQ(a.status, c.status);
        const std::string method = c.head.substr(0, c.head.find(' '));
        EXPECT_EQ(a.body, "{\n    \"code\": -1,\n    \"msg\": \"param failed" + method + c.path + "\"\n}\n");
        EXPECT_TRUE(uploadkit::readAnswer(fd, 4000).closed) << "the connection stayed open";
        ::close(fd);
    }

    // Without a length, a body that is not a form is counted as it comes.
    const std::string chunk = std::string(65536, 'c');
    std::string chunked = "POST /file HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 17; ++i)
        chunked += "10000\r\n" + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_EQ(uploadkit::rawRequest(kit.port, chunked).status, 413);

    // A body of 1 MiB still comes back, and the connection serves on.
    const std::string mib(1 << 20, 'e');
    const int fd = uploadkit::connectTo(kit.port);
    ASSERT_TRUE(uploadkit::sendAll(fd, "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: " +
                                           std::to_string(mib.size()) + "\r\n\r\n" + mib +
                                           "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string rest;
    const uploadkit::RawAnswer echo = uploadkit::readAnswer(fd, rest, 5000);
    EXPECT_EQ(echo.status, 200);
    EXPECT_TRUE(echo.body == mib) << echo.body.size();
    EXPECT_EQ(uploadkit::readAnswer(fd, rest, 5000).status, 404);
    ::close(fd);
}

// Stored files are sent as they are read, one range of them too; several
// ranges get the whole file, a range outside it 416 with the error body.
TEST_F(RyHttpServerTest, DownloadsWithRangesAndTypes)
{
    ASSERT_TRUE(QDir().mkpath(kit.filesDir + "/u"));
    ASSERT_TRUE(writeFile(kit.filesDir + "/u/r.bin", "0123456789"));
    struct Case {
        const char* range;  // "" for none
        int status;
        const char* body;
        const char* contentRange;  // "" for none
    };
    const Case cases[] = {
        {"", 200, "0123456789", ""},
        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=8-", 206, "89", "bytes 8-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=0-", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=9-100", 206, "9", "bytes 9-9/10"},
        {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=0-1,4-5", 200, "0123456789", ""},
        {"bytes=20-30", 416, "{\n    \"code\": -1,\n    \"msg\": \"param failedGET/www/files/u/r.bin\"\n}\n",
         "bytes */10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        std::string request = "GET /www/files/u/r.bin HTTP/1.1\r\nHost: x\r\n";
        if (*c.range)
            request += std::string("Range: ") + c.range + "\r\n";
        const uploadkit::RawAnswer a = uploadkit::rawRequest(kit.port, request + "\r\n", 5000);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.body);
        const std::size_t at = a.head.find("Content-Range: ");
        EXPECT_EQ(at == std::string::npos ? std::string() : a.head.substr(at + 15, a.head.find("\r\n", at) - at - 15),
                  c.contentRange);
    }
    const uploadkit::RawAnswer head = uploadkit::rawRequest(kit.port, "HEAD /www/files/u/r.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_NE(head.head.find("Content-Length: 10\r\n"), std::string::npos) << head.head;
    EXPECT_EQ(head.body, "");

    const struct {
        const char* name;
        const char* type;
    } types[] = {{"a.mp4", "video/mp4"},      {"a.png", "image/png"},       {"a.jpg", "image/jpeg"},
                 {"a.pdf", "application/pdf"}, {"a.txt", "text/plain"},      {"a.MP4", "text/plain"},
                 {"a.docx", "text/plain"},     {"noextension", "text/plain"}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(writeFile(kit.filesDir + "/u/" + t.name, "x"));
        const CurlResult r = curl({kit.url(QString("/www/files/u/") + t.name)}, work);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, t.type);
        EXPECT_EQ(r.body, "x");
    }
}
