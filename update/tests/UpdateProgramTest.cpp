// The programs update and Quietfetch, run as processes from a scratch
// program folder against a local update service, and their log records.
#include "RequireTool.h"
#include "UpdateInstall.h"
#include "UpdateMain.h"
#include "UpdaterLog.h"
#include "UpdateTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

using namespace updtest;

namespace {

const QByteArray kNewA = "a, as version 5 has it";
const QByteArray kNewLib = "library of version 5";

class UpdaterProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(!opensslPath().isEmpty(), "openssl");
        ASSERT_TRUE(prog.isValid() && keys.isValid() && server.running());
        key = makeSigningKey(keys.path());
        ASSERT_TRUE(key.ok);
        writeFile(prog.path() + "/config/update-key.pem", key.publicPem);
        for (const char* program : {UPDATE_PROGRAM, QUIETFETCH_PROGRAM}) {
            const QString to = prog.path() + "/" + QFileInfo(QString::fromUtf8(program)).fileName();
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(program), to));
        }
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(FAKE_CLIENT_PROGRAM), prog.path() + "/Visorra"));
        writeFile(prog.path() + "/a.txt", "old a");
        writeFile(prog.path() + "/old.dll", "old");
        writeFile(prog.path() + "/.client", "--room \"Room 7\"");
        server.setFile("a.txt", kNewA);
        server.setFile("lib/v.so", kNewLib);
        checker.setConfigDir(prog.path());
    }

    void TearDown() override
    {
        // Every client the tests or the updater started ends with them.
        for (const QByteArray& line : readFile(prog.path() + "/client-runs.txt").split('\n')) {
            const long pid = line.split('|').value(0).toLong();
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
    }

    QJsonObject reply() const
    {
        return QJsonObject{{"version_name", "V5"},
                           {"version_code", 5},
                           {"version_min_code", 0},
                           {"version_content", "five"},
                           {"url_file_root", server.fileRoot()},
                           {"total_size", double(kNewA.size() + kNewLib.size())},
                           {"compare", QJsonObject{{"a.txt", fileNode(kNewA)},
                                                   {"lib", folderNode(QJsonObject{{"v.so", fileNode(kNewLib)}})},
                                                   {"old.dll", fileNode("", 2)}}}};
    }

    // The receiver's check, made here in the test process.
    void offer(const QByteArray& signature = "sign")
    {
        const QByteArray body = toJson(reply());
        server.setReply(body, signature == "sign" ? signWith(key, body, keys.path()) : signature);
        QSignalSpy spy(&checker, &UpdateMain::checkState);
        checker.requestUpdateInfo("12", 2, server.base(), QString());
        ASSERT_TRUE(spy.wait(10000));
        ASSERT_EQ(spy.first().at(0).toInt(), 1);
    }

    int run(const QString& program, int msec = 30000)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(prog.path() + "/" + program, QStringList());
        if (!p.waitForFinished(msec)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    QByteArray logs() const
    {
        QByteArray all;
        for (const QString& f : QDir(prog.path() + "/logs").entryList({"update_*.txt"}, QDir::Files, QDir::Name))
            all += readFile(prog.path() + "/logs/" + f);
        return all;
    }

    bool waitForLog(const QByteArray& text, int msec = 15000)
    {
        return waitFor([&] { return logs().contains(text); }, msec);
    }

    QStringList clientRuns() const
    {
        QStringList runs;
        for (const QByteArray& line : readFile(prog.path() + "/client-runs.txt").split('\n'))
            if (!line.isEmpty())
                runs << QString::fromUtf8(line.mid(line.indexOf('|') + 1));
        return runs;
    }

    QVariant ini(const QString& key) const
    {
        QSettings s(prog.path() + "/config/update.ini", QSettings::IniFormat);
        return s.value(key);
    }

    QTemporaryDir prog, keys;
    SigningKey key;
    UpdateServer server;
    UpdateMain checker;
};

}  // namespace

TEST_F(UpdaterProgramTest, QuietfetchDownloadsThenUpdateInstallsAndRestartsTheClient)
{
    offer();
    QProcess client;
    client.start(prog.path() + "/Visorra", {"first", "run"});
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return clientRuns().size() == 1; }));

    ASSERT_EQ(run("Quietfetch"), 0);
    EXPECT_EQ(ini("update/need").toInt(), 1);
    EXPECT_TRUE(ini("update/move").toBool());
    EXPECT_TRUE(ini("update/back").toBool());
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), QByteArray("old a"));   // only downloaded

    ASSERT_EQ(run("update"), 0);
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), kNewA);
    EXPECT_EQ(readFile(prog.path() + "/lib/v.so"), kNewLib);
    EXPECT_FALSE(QFileInfo::exists(prog.path() + "/old.dll"));
    EXPECT_EQ(readFile(prog.path() + "/" + UpdateInstall::backupFolderName() + "/old.dll"), QByteArray("old"));
    EXPECT_EQ(ini("update/need").toInt(), 0);
    EXPECT_FALSE(ini("update/move").toBool());

    // The old client was stopped and the program folder's client restarted
    // with the parameters of .client.
    EXPECT_TRUE(client.waitForFinished(5000));
    ASSERT_TRUE(waitFor([&] { return clientRuns().size() == 2; }));
    EXPECT_EQ(clientRuns(), QStringList({"first|run", "--room|Room 7"}));

    // Both runs logged in the record format, each record ending CR LF LF.
    const QByteArray text = logs();
    EXPECT_TRUE(text.contains("] start update " + prog.path().toUtf8()));   // Quietfetch
    EXPECT_TRUE(text.contains("] start update\r\n\n"));                      // update
    EXPECT_TRUE(text.contains("install done"));
    const QRegularExpression record(
        R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\](\[(Debug|Warning|Critical|Fatal)\])?\[[^\]]*\]\[\d+\]\[[^\r]*\] [^\r]*$)");
    int records = 0;
    for (const QByteArray& r : text.split('\n')) {
        if (r.isEmpty())
            continue;
        ASSERT_TRUE(r.endsWith('\r')) << r.constData();
        const QString line = QString::fromUtf8(r.left(r.size() - 1));
        if (line.startsWith('['))
            ++records;
        EXPECT_TRUE(record.match(line).hasMatch() || !line.startsWith('[')) << line.toStdString();
    }
    EXPECT_GT(records, 5);
    QSettings upload(prog.path() + "/config/upload.ini", QSettings::IniFormat);
    const QStringList files = upload.value("system/logfiles").toStringList();
    ASSERT_EQ(files.size(), 2);
    for (const QString& f : files)
        EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(prog.path()) +
                                       R"(/logs/update_\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.txt)")
                        .match(f)
                        .hasMatch())
            << f.toStdString();
}

TEST_F(UpdaterProgramTest, UpdateShowsItsDialogAndASecondStartEndsAtOnce)
{
    offer();
    QProcess first;
    first.start(prog.path() + "/update", QStringList());
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitForLog("show update dialog"));
    const int startsBefore = logs().count("] start update");

    EXPECT_EQ(run("update", 10000), 0);
    EXPECT_EQ(logs().count("] start update"), startsBefore);
    QSettings upload(prog.path() + "/config/upload.ini", QSettings::IniFormat);
    EXPECT_EQ(upload.value("system/logfiles").toStringList().size(), 1);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), QByteArray("old a"));
}

TEST_F(UpdaterProgramTest, TamperedReplyIsNeitherDownloadedNorInstalled)
{
    offer(signWith(key, "a different body", keys.path()));
    EXPECT_EQ(run("Quietfetch"), 1);
    EXPECT_TRUE(logs().contains("update not allowed: the update reply's signature does not verify"));
    EXPECT_TRUE(server.fetched().isEmpty());
    EXPECT_FALSE(ini("update/move").toBool());

    // Even with the install marked as pending, update refuses and says why.
    checker.setNeedUpdate(true, true);
    QProcess update;
    update.start(prog.path() + "/update", QStringList());
    ASSERT_TRUE(update.waitForStarted());
    EXPECT_TRUE(waitForLog("install refused: the update reply's signature does not verify"));
    update.terminate();
    update.waitForFinished(5000);
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), QByteArray("old a"));
    EXPECT_TRUE(QFileInfo::exists(prog.path() + "/old.dll"));
}

// With nobody to close a box, a failed background download is logged and
// Quietfetch ends with a failure code, its lock released for the next run.
TEST_F(UpdaterProgramTest, QuietfetchEndsWithAFailureCodeAfterAFailedDownload)
{
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* logged;
    } cases[] = {
        {"a file beyond its signed size", [this] { server.setEndlessFile("lib/v.so"); }, "failed lib/v.so: "},
        {"a file with another digest",
         [this] { server.setFile("lib/v.so", QByteArray(kNewLib).replace("5", "6")); },
         "failed 下载的文件与已签名的列表不符"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        offer();
        c.spoil();
        const int failuresBefore = logs().count("[Warning]");
        EXPECT_EQ(run("Quietfetch", 20000), 1);
        EXPECT_EQ(run("Quietfetch", 20000), 1) << "the first run kept its lock";
        EXPECT_EQ(logs().count("[Warning]") - failuresBefore, 2);
        EXPECT_TRUE(logs().contains(QByteArray("[Warning]") ) && logs().contains(QByteArray(c.logged)))
            << logs().right(600).constData();
        EXPECT_FALSE(ini("update/move").toBool());
    }
}

TEST(UpdaterLogRecords, FormatByMessageType)
{
    const QDateTime at(QDate(2021, 11, 4), QTime(11, 14, 14, 123));
    const QMessageLogContext ctx("main.cpp", 123, "int main()", "default");
    const QMessageLogContext bare;
    struct Case {
        QtMsgType type;
        const QMessageLogContext* ctx;
        const char* text;
        const char* record;
    } cases[] = {
        {QtDebugMsg, &ctx, "hello", "[2021-11-04 11:14:14][Debug][main.cpp][123][int main()] hello\r\n"},
        {QtInfoMsg, &ctx, "info", "[2021-11-04 11:14:14][main.cpp][123][int main()] info\r\n"},
        {QtWarningMsg, &ctx, "w", "[2021-11-04 11:14:14][Warning][main.cpp][123][int main()] w\r\n"},
        {QtCriticalMsg, &bare, "c", "[2021-11-04 11:14:14][Critical][][0][] c\r\n"},
        {QtWarningMsg, &ctx, "libpng warning: iCCP", ""},
        {QtDebugMsg, &ctx, "libpng is fine here", "[2021-11-04 11:14:14][Debug][main.cpp][123][int main()] libpng is fine here\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdaterLog::formatRecord(c.type, *c.ctx, c.text, at), QString::fromUtf8(c.record)) << c.text;
}

TEST(UpdaterLogRecords, FileIsNamedByTheStartAndKeepsEarlierRunsOfTheSameSecond)
{
    QTemporaryDir dir;
    UpdaterLog::setProgramDir(dir.path());
    UpdaterLog::setClock([] { return QDateTime(QDate(2021, 11, 4), QTime(11, 14, 14)); });
    const QtMessageHandler previous = qInstallMessageHandler(updaterMessageHandler);
    UpdaterLog::reset();
    qDebug("first run");
    UpdaterLog::reset();   // a second run in the same second
    qInfo("second run");
    qInstallMessageHandler(previous);
    UpdaterLog::reset();
    UpdaterLog::setClock(nullptr);
    UpdaterLog::setProgramDir(QString());

    const QString path = dir.path() + "/logs/update_2021-11-04-11-14-14.txt";
    const QByteArray text = readFile(path);
    EXPECT_TRUE(text.startsWith("[2021-11-04 11:14:14][Debug]["));
    EXPECT_TRUE(text.contains("] first run\r\n\n[2021-11-04 11:14:14]["));
    EXPECT_TRUE(text.endsWith("] second run\r\n\n"));
    QSettings upload(dir.path() + "/config/upload.ini", QSettings::IniFormat);
    EXPECT_EQ(upload.value("system/logfiles").toStringList(), QStringList({path, path}));
}
