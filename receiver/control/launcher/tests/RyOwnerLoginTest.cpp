// The receiver's owner login: the private file with its id and secret that
// its own server reads, which file configure.xml names, the token made of
// it, and the launcher's restart of a running server of ours that cannot
// know a secret written anew.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeProcessTable.h"
#include "RyOwnerLogin.h"
#include "RySignalServer.h"

using launchertest::FakeTable;
using launchertest::proc;

namespace {

const QString kId = QStringLiteral("3f6c1d2e-9a7b-4c11-8e2f-0b5d6a7c8e90");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& text, mode_t mode)
{
    QFile::remove(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    ASSERT_EQ(0, ::chmod(QFile::encodeName(path).constData(), mode));
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The secret line of a file as the receiver writes it.
QByteArray secretIn(const QByteArray& text)
{
    const QRegularExpression re(QStringLiteral("^UserId=([^\\n]*)\\nSecret=([0-9a-f]{64})\\n$"));
    const auto m = re.match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(2).toLatin1() : QByteArray();
}

// Every message the code under test logs.
class LogCapture {
public:
    LogCapture()
    {
        s_self = this;
        m_old = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_old);
        s_self = nullptr;
    }
    QString all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.join('\n');
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (s_self) {
            std::lock_guard<std::mutex> lock(s_self->m_mutex);
            s_self->m_lines << msg;
        }
    }
    static inline LogCapture* s_self = nullptr;
    QtMessageHandler m_old = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

TEST(RyOwnerLogin, TheTokenIsTheLowerCaseHexHmacOfTheIdUnderTheSecret)
{
    // RFC 4231 test case 2: the server's check computes the same.
    EXPECT_EQ(RyOwnerLogin::tokenFor("Jefe", QStringLiteral("what do ya want for nothing?")),
              QStringLiteral("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    EXPECT_TRUE(RyOwnerLogin::tokenFor(QByteArray(), kId).isEmpty());
    const QByteArray a = RyOwnerLogin::newSecret();
    const QByteArray b = RyOwnerLogin::newSecret();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(a)).hasMatch()) << a.constData();
    EXPECT_NE(a, b);
}

// What lies at the path before the receiver starts, and what it does.
struct FileCase {
    const char* name;
    enum Kind { Nothing, Plain, LinkToPrivate } kind;
    QByteArray text;  // "@secret" stands for a secret of the test's
    mode_t mode;
    bool kept;  // else written anew
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnerLoginFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(OwnerLoginFile, IsKeptWhenItIsOursAndRightElseWrittenPrivateWithANewSecret)
{
    const FileCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("owner-login.key");
    const QByteArray secret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    QByteArray text = c.text;
    text.replace("@secret", secret);
    const QString linkTarget = dir.filePath("elsewhere.key");
    if (c.kind == FileCase::Plain) {
        ASSERT_NO_FATAL_FAILURE(writeFile(path, text, c.mode));
    } else if (c.kind == FileCase::LinkToPrivate) {
        ASSERT_NO_FATAL_FAILURE(writeFile(linkTarget, text, c.mode));
        ASSERT_EQ(0, ::symlink(QFile::encodeName(linkTarget).constData(), QFile::encodeName(path).constData()));
    }

    LogCapture log;
    RyOwnerLogin owner;
    const RyOwnerLogin::Outcome outcome = owner.prepare(path, kId);
    const QByteArray after = readAll(path);
    if (c.kept) {
        EXPECT_EQ(outcome, RyOwnerLogin::Outcome::Kept);
        EXPECT_EQ(after, text) << "the file was changed";
        EXPECT_EQ(owner.token(), RyOwnerLogin::tokenFor(secret, kId));
    } else {
        ASSERT_EQ(outcome, RyOwnerLogin::Outcome::Written);
        const QByteArray written = secretIn(after);
        ASSERT_FALSE(written.isEmpty()) << after.constData();
        EXPECT_TRUE(after.startsWith("UserId=" + kId.toUtf8() + "\n"));
        EXPECT_NE(written, secret) << "a secret that was not private was used again";
        EXPECT_EQ(owner.token(), RyOwnerLogin::tokenFor(written, kId));
        EXPECT_EQ(modeOf(path), mode_t(S_IFREG | 0600)) << std::oct << modeOf(path);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("owner-login.key.").size(), 0)
            << "a temporary file was left";
        EXPECT_FALSE(log.all().contains(QString::fromLatin1(written)));
    }
    if (c.kind == FileCase::LinkToPrivate) {
        EXPECT_EQ(readAll(linkTarget), text) << "the file behind the link was written";
    }
    EXPECT_FALSE(log.all().contains(QString::fromLatin1(secret)));
    EXPECT_FALSE(log.all().contains(owner.token())) << "the token was logged";

    // A second start keeps what the first one left.
    RyOwnerLogin again;
    EXPECT_EQ(again.prepare(path, kId), RyOwnerLogin::Outcome::Kept);
    EXPECT_EQ(again.token(), owner.token());
}

INSTANTIATE_TEST_SUITE_P(
    Files, OwnerLoginFile,
    ::testing::Values(
        FileCase{"NoneYet", FileCase::Nothing, "", 0600, false},
        FileCase{"OursForThisId", FileCase::Plain, "UserId=" + kId.toUtf8() + "\nSecret=@secret\n", 0600, true},
        FileCase{"OursReadOnly", FileCase::Plain, "UserId=" + kId.toUtf8() + "\nSecret=@secret\n", 0400, true},
        FileCase{"WindowsLineEnds", FileCase::Plain, "UserId=" + kId.toUtf8() + "\r\nSecret=@secret\r\n", 0600,
                 true},
        FileCase{"ForAnotherId", FileCase::Plain, "UserId=someone-else\nSecret=@secret\n", 0600, false},
        FileCase{"ReadableByAll", FileCase::Plain, "UserId=" + kId.toUtf8() + "\nSecret=@secret\n", 0644, false},
        FileCase{"WritableByTheGroup", FileCase::Plain, "UserId=" + kId.toUtf8() + "\nSecret=@secret\n", 0620,
                 false},
        FileCase{"ALinkToAPrivateFile", FileCase::LinkToPrivate, "UserId=" + kId.toUtf8() + "\nSecret=@secret\n",
                 0600, false},
        FileCase{"NoSecretLine", FileCase::Plain, "UserId=" + kId.toUtf8() + "\n", 0600, false},
        FileCase{"EmptySecret", FileCase::Plain, "UserId=" + kId.toUtf8() + "\nSecret=\n", 0600, false},
        FileCase{"NulInTheSecret", FileCase::Plain,
                 QByteArray("UserId=") + kId.toUtf8() + QByteArray("\nSecret=ab\0cd\n", 14), 0600, false},
        FileCase{"Huge", FileCase::Plain,
                 "UserId=" + kId.toUtf8() + "\nSecret=@secret\n" + QByteArray(8000, '#'), 0600, false}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(RyOwnerLogin, WithoutAPlaceOrAUsableIdNothingIsWrittenAndNoTokenGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    struct Case {
        const char* what;
        QString path;
        QString id;
    };
    const std::vector<Case> cases = {
        {"no file named", QString(), kId},
        {"a folder at the path", dir.filePath("taken"), kId},
        {"the folder is missing", dir.filePath("missing/owner-login.key"), kId},
        {"an empty id", dir.filePath("a.key"), QString()},
        {"an id with a line end", dir.filePath("b.key"), kId + "\nSecret=abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RyOwnerLogin owner;
        EXPECT_EQ(owner.prepare(c.path, c.id), RyOwnerLogin::Outcome::Failed);
        EXPECT_TRUE(owner.token().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("a.key")));
    EXPECT_FALSE(QFile::exists(dir.filePath("b.key")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// Which file configure.xml names. Which element gives the key its value is
// the shared reader's (FrameConfConfigFileTest); here, what the receiver
// makes of it.
TEST(RySignalServerOwnerFile, IsTheFirstXmlconfigsKeyRelativeToTheProgramFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QByteArray shipped = readAll(QStringLiteral(VISORRA_SHIPPED_CONFIG));
    ASSERT_FALSE(shipped.isEmpty());
    struct Case {
        const char* what;
        QByteArray xml;
        QString want;  // "@/" stands for the program folder
    };
    const std::vector<Case> cases = {
        {"the shipped configuration", shipped, "@/owner-login.key"},
        {"in a subfolder", "<XMLCONFIG><OwnerLoginFile>keys/own.key</OwnerLoginFile></XMLCONFIG>", "@/keys/own.key"},
        {"absolute", "<XMLCONFIG><OwnerLoginFile>/var/lib/rx/own.key</OwnerLoginFile></XMLCONFIG>",
         "/var/lib/rx/own.key"},
        {"padded", "<XMLCONFIG><OwnerLoginFile>\t a.key \r\n</OwnerLoginFile></XMLCONFIG><LOGCONFIG/>", "@/a.key"},
        {"inner blanks run together, as the server reads them",
         "<XMLCONFIG><OwnerLoginFile>my  keys/a.key</OwnerLoginFile></XMLCONFIG>", "@/my keys/a.key"},
        {"empty", "<XMLCONFIG><OwnerLoginFile></OwnerLoginFile></XMLCONFIG>", ""},
        {"not there", "<XMLCONFIG><LoginSecret></LoginSecret></XMLCONFIG>", ""},
        {"not XML", "OwnerLoginFile=h.key", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(writeFile(folder + "/configure.xml", c.xml, 0644));
        RySignalServer server(folder, std::make_unique<FakeTable>());
        QString want = c.want;
        want.replace("@/", folder + "/");
        EXPECT_EQ(server.ownerLoginFile(), want);
    }
    QFile::remove(folder + "/configure.xml");
    EXPECT_EQ(RySignalServer(folder, std::make_unique<FakeTable>()).ownerLoginFile(), QString());
}

// A program folder of a receiver: configure.xml naming the owner file, and
// a process table the test makes up.
class OwnerRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path();
        ASSERT_NO_FATAL_FAILURE(writeFile(m_folder + "/configure.xml",
                                          "<XMLCONFIG><OwnerLoginFile>owner-login.key</OwnerLoginFile></XMLCONFIG>",
                                          0644));
    }
    // A launcher over a table with these processes; the table stays the
    // test's to look at.
    std::unique_ptr<RySignalServer> launcher(std::vector<platform::ProcessInfo> processes)
    {
        auto table = std::make_unique<FakeTable>();
        table->processes = std::move(processes);
        m_table = table.get();
        auto server = std::make_unique<RySignalServer>(m_folder, std::move(table));
        server->setWaitClock({[this] { return m_now; }, [this](int ms) { m_now += ms; }});
        return server;
    }
    std::string ours() const { return (m_folder + "/Signalling").toStdString(); }

    QTemporaryDir m_dir;
    QString m_folder;
    FakeTable* m_table = nullptr;
    qint64 m_now = 0;
};

TEST_F(OwnerRestart, AServerOfOursIsStartedAgainOnlyWhenTheFileWasWrittenAnew)
{
    struct Case {
        const char* what;
        bool fileThere;  // written by an earlier start already
        bool oursRuns;
        bool foreignRuns;
        bool started;
        bool oursTold;
    };
    const std::vector<Case> cases = {
        {"a crash left ours running with the same file", true, true, false, false, false},
        {"ours runs from before the file existed", false, true, false, true, true},
        {"only a foreign one runs", false, false, true, false, false},
        {"nothing runs", false, false, false, true, false},
        {"nothing runs, file from before", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = m_folder + "/owner-login.key";
        QFile::remove(key);
        if (c.fileThere) {
            auto earlier = launcher({});
            ASSERT_EQ(earlier->prepareOwnerLogin(kId), RyOwnerLogin::Outcome::Written);
        }
        const QByteArray before = readAll(key);
        std::vector<platform::ProcessInfo> running;
        if (c.oursRuns)
            running.push_back(proc(21, ours(), 1000));
        if (c.foreignRuns)
            running.push_back(proc(31, "/srv/other/Signalling", 1000));
        auto server = launcher(running);
        const auto outcome = server->prepareOwnerLogin(kId);
        EXPECT_EQ(outcome, c.fileThere ? RyOwnerLogin::Outcome::Kept : RyOwnerLogin::Outcome::Written);
        if (c.fileThere) {
            EXPECT_EQ(readAll(key), before);
        }
        EXPECT_EQ(server->startUnlessRunning(), c.started);
        EXPECT_EQ(m_table->told, c.oursTold ? std::vector<long>{21} : std::vector<long>{});
        // Once a server runs, a second look starts and ends nothing.
        m_table->told.clear();
        if (c.started)
            m_table->processes = {proc(22, ours(), 1000)};
        EXPECT_FALSE(server->startUnlessRunning());
        EXPECT_TRUE(m_table->told.empty());
    }
}

TEST_F(OwnerRestart, TheTokenGoesOnlyToAServerOfOurs)
{
    auto server = launcher({proc(31, "/srv/other/Signalling", 1000)});
    ASSERT_EQ(server->prepareOwnerLogin(kId), RyOwnerLogin::Outcome::Written);
    EXPECT_TRUE(server->ownerToken().isEmpty()) << "a foreign server was given our token";
    m_table->processes.push_back(proc(21, ours(), 1000));
    const QString token = server->ownerToken();
    const QByteArray secret = secretIn(readAll(m_folder + "/owner-login.key"));
    EXPECT_EQ(token, RyOwnerLogin::tokenFor(secret, kId));
    EXPECT_EQ(token.size(), 64);
}

TEST_F(OwnerRestart, EveryStartFindsTheFileInPlace)
{
    auto server = launcher({});
    ASSERT_EQ(server->prepareOwnerLogin(kId), RyOwnerLogin::Outcome::Written);
    const QString key = m_folder + "/owner-login.key";
    ASSERT_TRUE(QFile::remove(key));
    server->start();  // no program there: only the file is looked at
    ASSERT_TRUE(QFile::exists(key)) << "started without the file";
    EXPECT_EQ(modeOf(key), mode_t(S_IFREG | 0600));
    m_table->processes = {proc(21, ours(), 1000)};
    EXPECT_EQ(server->ownerToken(), RyOwnerLogin::tokenFor(secretIn(readAll(key)), kId));

    // Without a prepared owner a start writes nothing.
    ASSERT_TRUE(QFile::remove(key));
    launcher({})->start();
    EXPECT_FALSE(QFile::exists(key));
}

}  // namespace
