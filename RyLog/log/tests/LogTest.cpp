#include "CLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the event loop until the file holds n lines (or 5 s passed).
QList<QByteArray> waitForLines(const QString& path, int n)
{
    QElapsedTimer t;
    t.start();
    QList<QByteArray> lines;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QByteArray all = readAll(path);
        lines = all.split('\n');
        lines.removeAll(QByteArray());
    } while (lines.size() < n && t.elapsed() < 5000);
    return lines;
}

// Standard error of this process into a file for the lifetime of the object.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path)
        : m_path(path)
    {
        fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QByteArray take()
    {
        restore();
        return readAll(m_path);
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }
    QString m_path;
    int m_saved = -1;
};

class Log : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "rylogtest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("out/run.log");
        CLog::instance()->setShowLog(false);
        CLog::instance()->installLog(path);
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        CLog::instance()->closeLog();
    }
    QTemporaryDir dir;
    QString path;
};

const QRegularExpression kTime(QStringLiteral("^\\[(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}-\\d{1,3})\\]"));

TEST_F(Log, EachTypeBecomesOneFormattedLine)
{
    struct Case {
        QtMsgType type;
        const char* tag;
    };
    const Case cases[] = {{QtDebugMsg, "[Debug]"},
                          {QtInfoMsg, ""},
                          {QtWarningMsg, "[Warning]"},
                          {QtCriticalMsg, "[Critical]"}};
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    for (const Case& c : cases) {
        QMessageLogger logger("main.cpp", 42, "int main()");
        switch (c.type) {
        case QtDebugMsg: logger.debug("hello %s", "world"); break;
        case QtInfoMsg: logger.info("hello %s", "world"); break;
        case QtWarningMsg: logger.warning("hello %s", "world"); break;
        default: logger.critical("hello %s", "world"); break;
        }
    }
    EXPECT_EQ(readAll(path), QByteArray()) << "nothing is written before the event loop runs";
    const QList<QByteArray> lines = waitForLines(path, 4);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);

    const QByteArray all = readAll(path);
    EXPECT_EQ(all.count("\r\n\n"), 4) << "every line ends CR LF, then one more LF in the file";
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QString line = QString::fromUtf8(lines[i]);
        ASSERT_TRUE(line.startsWith(QLatin1String(cases[i].tag))) << line.toStdString();
        line = line.mid(int(strlen(cases[i].tag)));
        const auto m = kTime.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss-z"));
        EXPECT_TRUE(at.isValid());
        EXPECT_GE(at.toMSecsSinceEpoch(), before.toMSecsSinceEpoch() - 1);
        EXPECT_LE(at.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
        EXPECT_EQ(line.mid(m.capturedLength()), QStringLiteral("[main.cpp][42][int main()]hello world\r"));
    }
}

TEST_F(Log, ContextFromTheMacrosAndMissingContext)
{
    const int line = __LINE__ + 1;
    qDebug() << "from the macro";
    QMessageLogger(nullptr, 0, nullptr).debug("no context");
    const QList<QByteArray> lines = waitForLines(path, 2);
    ASSERT_EQ(lines.size(), 2);
    const QString first = QString::fromUtf8(lines[0]);
    EXPECT_TRUE(first.contains(QStringLiteral("][%1][%2][").arg(QString::fromUtf8(__FILE__)).arg(line)))
        << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("]from the macro\r"))) << first.toStdString();
    const QString second = QString::fromUtf8(lines[1]);
    EXPECT_TRUE(second.endsWith(QStringLiteral("][][0][]no context\r"))) << second.toStdString();
}

TEST_F(Log, NoisyMessagesAreDropped)
{
    struct Case {
        QtMsgType type;
        const char* text;
        bool kept;
    };
    const Case cases[] = {
        {QtWarningMsg, "libpng warning: iCCP: known incorrect sRGB profile", false},
        {QtDebugMsg, "libpng is only mentioned", true},
        {QtWarningMsg, "LIBPNG in capitals", true},
        {QtWarningMsg, "QPainter::setRenderHint: Painter must be active to set rendering hints", false},
        {QtDebugMsg, "about QPainter::setRenderHint", false},
        {QtCriticalMsg, "x QPainter::setRenderHint", false},
        {QtInfoMsg, "QPainter::setRenderHint", false},
        {QtWarningMsg, "QPainter::setRenderHints is another text", false},
        {QtWarningMsg, "an ordinary warning", true},
    };
    QStringList expected;
    for (const Case& c : cases) {
        QMessageLogger logger("f", 1, "g");
        switch (c.type) {
        case QtDebugMsg: logger.debug("%s", c.text); break;
        case QtInfoMsg: logger.info("%s", c.text); break;
        case QtWarningMsg: logger.warning("%s", c.text); break;
        default: logger.critical("%s", c.text); break;
        }
        if (c.kept)
            expected << QString::fromUtf8(c.text);
    }
    qDebug("last");
    expected << QStringLiteral("last");
    const QList<QByteArray> lines = waitForLines(path, expected.size());
    ASSERT_EQ(lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(QString::fromUtf8(lines[i]).endsWith(expected[i] + QLatin1Char('\r'))) << lines[i].toStdString();
}

TEST_F(Log, MessagesFromSeveralThreadsKeepEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                qDebug("thread %d message %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    const QList<QByteArray> lines = waitForLines(path, kThreads * kEach);
    ASSERT_EQ(lines.size(), kThreads * kEach);
    int next[kThreads] = {};
    const QRegularExpression re(QStringLiteral("\\]thread (\\d) message (\\d+)\\r$"));
    for (const QByteArray& l : lines) {
        const auto m = re.match(QString::fromUtf8(l));
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++) << "thread " << t;
        EXPECT_TRUE(l.startsWith("[Debug][")) << l.toStdString();
    }
}

TEST_F(Log, InstallMakesFoldersAppendsAndSwitchesFiles)
{
    const QString nested = dir.filePath("a/b/c/first.log");
    {
        QDir().mkpath(dir.filePath("a/b/c"));
        QFile f(nested);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept\n");
    }
    CLog::instance()->installLog(nested);
    qDebug("one");
    waitForLines(nested, 2);
    const QString deeper = dir.filePath("x/y/second.log");
    CLog::instance()->installLog(deeper);
    qDebug("two");
    waitForLines(deeper, 1);

    const QByteArray first = readAll(nested);
    EXPECT_TRUE(first.startsWith("kept\n[Debug][")) << first.toStdString();
    EXPECT_TRUE(first.endsWith("]one\r\n\n")) << first.toStdString();
    EXPECT_FALSE(first.contains("two"));
    EXPECT_TRUE(readAll(deeper).endsWith("]two\r\n\n"));
}

TEST_F(Log, DebuggerOutputAndClosing)
{
    const QString errPath = dir.filePath("stderr.txt");
    {
        StderrCapture capture(errPath);
        CLog::instance()->setShowLog(true);
        qWarning("shown");
        waitForLines(path, 1);
        const QByteArray err = capture.take();
        EXPECT_TRUE(err.startsWith("[Warning][")) << err.toStdString();
        EXPECT_TRUE(err.endsWith("]shown\r\n")) << "the debugger gets CR LF only: " << err.toStdString();
    }
    {
        StderrCapture capture(errPath);
        CLog::instance()->setShowLog(false);
        CLog::instance()->closeLog();
        qWarning("gone");
        CLog::instance()->log("a", "b", "c");
        QCoreApplication::processEvents();
        QThread::msleep(20);
        QCoreApplication::processEvents();
        EXPECT_EQ(capture.take(), QByteArray()) << "no trace with show off and the file closed";
        EXPECT_FALSE(readAll(path).contains("gone"));
    }
    {
        StderrCapture capture(errPath);
        CLog::instance()->setShowLog(true);
        qWarning("after close");
        QCoreApplication::processEvents();
        EXPECT_TRUE(capture.take().endsWith("]after close\r\n"));
        EXPECT_FALSE(readAll(path).contains("after close")) << "a closed file gets nothing";
    }
}

TEST_F(Log, DirectCallWritesTheJoinedParts)
{
    CLog::instance()->log("A", "B", "C", 0);
    CLog::instance()->log("x", "y", "z");
    EXPECT_EQ(readAll(path), QByteArray("ABC\r\n\nxyz\r\n\n"));
}

TEST(LogBeforeInstall, ReachesOnlyTheDebuggerOutput)
{
    QTemporaryDir dir;
    CLog own;
    StderrCapture capture(dir.filePath("err"));
    own.log("[Debug][t]", "[f][1][g]", "early");
    EXPECT_EQ(capture.take(), QByteArray("[Debug][t][f][1][g]early\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"err"});
}

// Every logging thread asks for the instance; in a fresh process the first
// of them makes it. All get the same object and none writes what the others
// read (the ThreadSanitizer run of these tests checks the latter).
TEST(LogInstance, FirstUseFromSeveralThreadsAtOnce)
{
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<CLog*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 100; ++i)
                seen[t] = CLog::instance();
        });
    go.store(true);
    for (auto& th : threads)
        th.join();
    for (CLog* p : seen)
        EXPECT_EQ(p, CLog::instance());
}

} // namespace
