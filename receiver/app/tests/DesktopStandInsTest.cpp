// The desktop stand-ins: single instance over a local socket, the
// autostart entry, opening a document with xdg-open and finding a program
// by name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LocalSocketSingleInstance.h"
#include "ProcessByName.h"
#include "XdgAutoStart.h"
#include "XdgDocumentLauncher.h"

namespace {

using platform::LocalSocketSingleInstance;
using platform::ProcessInfo;
using platform::XdgAutoStart;

bool waitFor(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(SingleInstance, TheFirstRunsALaterOneFindsItAndHandsOverItsMessage)
{
    QTemporaryDir dir;
    LocalSocketSingleInstance first(QStringLiteral("/opt/visorra/Visorra"), dir.path());
    EXPECT_FALSE(first.isRunning());
    EXPECT_TRUE(first.isListening());
    QSignalSpy received(&first, &platform::SingleInstance::messageReceived);

    LocalSocketSingleInstance second(QStringLiteral("/opt/visorra/Visorra"), dir.path());
    // The message is read by the first on its event loop while the second
    // waits for the confirmation: run the second's send from a timer.
    bool sent = false;
    ASSERT_TRUE(second.isRunning());
    std::thread sender([&] {
        LocalSocketSingleInstance third(QStringLiteral("/opt/visorra/Visorra"), dir.path());
        sent = third.sendMessage(QStringLiteral("show"), 3000);
    });
    EXPECT_TRUE(waitFor([&] { return received.count() == 1; }));
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(1, received.count());
    EXPECT_EQ(QStringLiteral("show"), received.first().first().toString());
    EXPECT_FALSE(second.isListening());
}

TEST(SingleInstance, AnotherProgramFileOrALeftOverSocketDoesNotCount)
{
    QTemporaryDir dir;
    LocalSocketSingleInstance a(QStringLiteral("/a/Visorra"), dir.path());
    LocalSocketSingleInstance b(QStringLiteral("/b/Visorra"), dir.path());
    EXPECT_FALSE(a.isRunning());
    EXPECT_FALSE(b.isRunning()) << "ids of other program files do not meet";
    EXPECT_NE(a.socketPath(), b.socketPath());

    // A socket file whose owner is gone (a crash) is taken over.
    LocalSocketSingleInstance stale(QStringLiteral("/c/Visorra"), dir.path());
    QFile leftOver(stale.socketPath());
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();
    EXPECT_FALSE(stale.isRunning());
    EXPECT_TRUE(stale.isListening());
    // Nobody to hand a message to.
    LocalSocketSingleInstance lonely(QStringLiteral("/d/Visorra"), dir.path());
    EXPECT_FALSE(lonely.sendMessage(QStringLiteral("show"), 300));
}

TEST(SingleInstance, TheSocketGoesWithTheInstance)
{
    QTemporaryDir dir;
    QString path;
    {
        LocalSocketSingleInstance first(QStringLiteral("/e/Visorra"), dir.path());
        EXPECT_FALSE(first.isRunning());
        path = first.socketPath();
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(path));
    LocalSocketSingleInstance next(QStringLiteral("/e/Visorra"), dir.path());
    EXPECT_FALSE(next.isRunning()) << "after the first ended the next one runs";
}

TEST(XdgAutoStart, ExecQuotesThePathAsDesktopEntriesRequire)
{
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/opt/visorra/Visorra", R"("/opt/visorra/Visorra" AutoRun)"},
        {"/opt/my receiver/Visorra", R"("/opt/my receiver/Visorra" AutoRun)"},
        {"/opt/a\"b/Visorra", R"("/opt/a\\"b/Visorra" AutoRun)"},
        {"/opt/$HOME/`x`", R"("/opt/\\$HOME/\\`x\\`" AutoRun)"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash" AutoRun)"},
        {"/opt/100%/Visorra", R"("/opt/100%%/Visorra" AutoRun)"},
        {"/opt/line\nbreak", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.exec), XdgAutoStart::execValue(QString::fromUtf8(c.path), "AutoRun"))
            << c.path;
}

TEST(XdgAutoStart, TheEntryAppearsAndGoes)
{
    QTemporaryDir dir;
    XdgAutoStart entry(QStringLiteral("Visorra"), dir.path());
    EXPECT_EQ(dir.path() + "/autostart/Visorra.desktop", entry.entryPath());
    EXPECT_FALSE(entry.isRegistered());
    EXPECT_TRUE(entry.unregister()) << "removing what is not there is no failure";

    ASSERT_TRUE(entry.registerProgram(QStringLiteral("/opt/visorra/Visorra"), QStringLiteral("AutoRun")));
    EXPECT_TRUE(entry.isRegistered());
    EXPECT_EQ(QStringLiteral("\"/opt/visorra/Visorra\" AutoRun"), entry.command());
    QFile file(entry.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    file.close();

    ASSERT_TRUE(entry.unregister());
    EXPECT_FALSE(QFile::exists(entry.entryPath()));
    EXPECT_FALSE(entry.isRegistered());
}

TEST(XdgAutoStart, AnEntrySwitchedOffByTheDesktopDoesNotCount)
{
    QTemporaryDir dir;
    XdgAutoStart entry(QStringLiteral("Visorra"), dir.path());
    ASSERT_TRUE(entry.registerProgram(QStringLiteral("/opt/Visorra"), QStringLiteral("AutoRun")));
    QFile file(entry.entryPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(entry.isRegistered());
}

TEST(XdgAutoStart, TheUsersConfigFolderComesFromXdgConfigHome)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const XdgAutoStart entry(QStringLiteral("Visorra"));
    qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(dir.path() + "/autostart/Visorra.desktop", entry.entryPath());
}

// A process table of the test's own.
class FakeTable : public platform::ProcessTable {
public:
    bool snapshot(std::vector<ProcessInfo>& list) override
    {
        list = ok ? processes : std::vector<ProcessInfo>();
        return ok;
    }
    bool terminate(long pid) override
    {
        ended.push_back(pid);
        return true;
    }
    long currentPid() const override { return 100; }
    unsigned currentUid() const override { return 1000; }

    bool ok = true;
    std::vector<ProcessInfo> processes;
    std::vector<long> ended;
};

ProcessInfo proc(long pid, const char* name, unsigned uid)
{
    ProcessInfo p;
    p.pid = pid;
    p.name = name;
    p.path = std::string("/opt/") + name;
    p.uid = uid;
    return p;
}

TEST(ProcessByName, OnlyTheExactNameCountsAndOnlyOurOwnAreEnded)
{
    FakeTable table;
    table.processes = {proc(100, "ZuZirOzodov", 1000),  // this process itself
                       proc(201, "zuzirozodov", 1000), proc(202, "ZuZirOzodov.sh", 1000)};
    EXPECT_FALSE(platform::isProcessRunning(table, "ZuZirOzodov"));
    EXPECT_EQ(0, platform::endProcessesNamed(table, "ZuZirOzodov"));

    table.processes.push_back(proc(301, "ZuZirOzodov", 0));     // another user's
    EXPECT_TRUE(platform::isProcessRunning(table, "ZuZirOzodov"));
    EXPECT_EQ(0, platform::endProcessesNamed(table, "ZuZirOzodov"));
    EXPECT_TRUE(table.ended.empty()) << "another user's program is left alone";

    table.processes.push_back(proc(302, "ZuZirOzodov", 1000));
    table.processes.push_back(proc(303, "ZuZirOzodov", 1000));
    EXPECT_EQ(2, platform::endProcessesNamed(table, "ZuZirOzodov"));
    EXPECT_EQ((std::vector<long>{302, 303}), table.ended);

    table.ok = false;
    EXPECT_FALSE(platform::isProcessRunning(table, "ZuZirOzodov")) << "a failed snapshot counts as none";
}

}  // namespace

namespace {

// How an xdg-open on the PATH answers decides how opening ended: its exit
// code while it answers (3: no application for the type), a failure when
// there is none to start, opened once it has had its time; always once.
TEST(DocumentLauncher, XdgOpensExitCodeTellsWhetherTheFileCouldNotBeOpened)
{
    using Kind = platform::DocumentLauncher::Outcome::Kind;
    struct Case {
        const char* what;
        const char* script;  // empty: no xdg-open at all
        int decideMs;
        Kind kind;
    } cases[] = {
        {"opened", "exit 0", 15000, Kind::Opened},
        {"no method available", "echo 'xdg-open: no method available' >&2; exit 3", 15000, Kind::NoApplication},
        {"file missing", "exit 2", 15000, Kind::Failed},
        {"the application failed", "exit 4", 15000, Kind::Failed},
        {"no xdg-open", "", 15000, Kind::Failed},
        // It stayed with the application, which ended later with an error.
        {"an end after the answer time", "read line; exit 1", 0, Kind::Opened},
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tools;
        ASSERT_TRUE(tools.isValid());
        const QString ran = tools.path() + "/ran";
        if (*c.script) {
            QFile opener(tools.path() + "/xdg-open");
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            opener.write(QByteArray("#!/bin/sh\necho \"$1\" > '") + ran.toUtf8() + "'\n" + c.script + "\n");
            opener.close();
            opener.setPermissions(opener.permissions() | QFile::ExeOwner);
        }
        // Only the tools folder: no xdg-open of the machine is found (it is
        // in /bin on a merged /usr). The stand-ins use only the shell's own
        // commands.
        qputenv("PATH", tools.path().toLocal8Bit());
        int calls = 0;
        QString why;
        Kind kind = Kind::Opened;
        platform::XdgDocumentLauncher launcher(c.decideMs);
        launcher.open("/files/u1/report 100%.pdf", [&](const platform::DocumentLauncher::Outcome& o) {
            ++calls;
            kind = o.kind;
            why = o.why;
        });
        qputenv("PATH", path);
        // Done when the launcher's process is gone.
        EXPECT_TRUE(waitFor([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1) << "answered once";
        EXPECT_EQ(kind, c.kind) << qPrintable(why);
        if (*c.script) {
            QFile f(ran);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The file as a URL with its name escaped.
            EXPECT_EQ(f.readAll(), QByteArray("file:///files/u1/report%20100%25.pdf\n"));
        }
    }
}

// An xdg-open that stays with the viewer it started: the open is answered
// once its time is up, and the end is told only when the process has gone,
// once, after the answer; one that cannot start is answered and ended.
TEST(DocumentLauncher, AWatchedOpenTellsWhenTheProgramItStayedWithHasGone)
{
    struct Case {
        const char* what;
        bool tool;
    } cases[] = {{"stays until the viewer closes", true}, {"no xdg-open", false}};
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tools;
        ASSERT_TRUE(tools.isValid());
        const QString closed = tools.path() + "/closed";
        if (c.tool) {
            QFile opener(tools.path() + "/xdg-open");
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            // Bounded: it gives up after 20 s.
            opener.write("#!/bin/sh\ni=0\nwhile [ ! -e '" + closed.toUtf8() +
                         "' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\nexit 0\n");
            opener.close();
            opener.setPermissions(opener.permissions() | QFile::ExeOwner);
        }
        // Without the tool, only the tools folder: the machine's own
        // xdg-open (in /bin on a merged /usr) must not be found instead.
        // The stand-in itself needs /bin for its sleep.
        qputenv("PATH", tools.path().toLocal8Bit() + (c.tool ? ":/bin" : ""));
        std::vector<std::string> told;
        platform::XdgDocumentLauncher launcher(300);
        launcher.openWatched(
            "/files/u1/a.pdf",
            [&](const platform::DocumentLauncher::Outcome& o) { told.push_back(o.kind == o.Opened ? "opened" : "failed"); },
            [&] { told.push_back("ended"); });
        qputenv("PATH", path);
        if (c.tool) {
            ASSERT_TRUE(waitFor([&] { return !told.empty(); }, 10000));
            EXPECT_EQ(told, std::vector<std::string>({"opened"}));
            // Still running a while later: not ended.
            waitFor([] { return false; }, 500);
            EXPECT_EQ(told, std::vector<std::string>({"opened"}));
            QFile marker(closed);
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
            marker.close();
        }
        EXPECT_TRUE(waitFor([&] { return told.size() >= 2; }, 10000));
        EXPECT_TRUE(waitFor([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(told, std::vector<std::string>({c.tool ? "opened" : "failed", "ended"}));
    }
}

}  // namespace
