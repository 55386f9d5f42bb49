// The terminal of scripts/run-receiver.sh, the program part of run.sh, in
// the test's namespaces: started without a display it starts its own Xvfb
// and says so, shows the receiver's connection code and upload address,
// and after Ctrl-C how the receiver ended; nothing else. What else the
// receiver and its Signalling print goes to the log file it names. A
// second start while the receiver runs leaves that log as it is and says
// in one line that the receiver runs and was brought forward.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;

class Console : public ProgramTest {
protected:
    // The script's run with the receiver's program folder as its build
    // folder ($BUILD_DIR/bin/Visorra) and the log file named.
    Process* runScript(const QString& log, std::vector<std::string> extra = {})
    {
        Receiver& r = *m_receiver;
        const QString build = r.root() + "/build";
        if (!QFileInfo::exists(build + "/bin")) {
            EXPECT_TRUE(QDir().mkpath(build));
            EXPECT_TRUE(QFile::link(r.program(), build + "/bin"));
        }
        extra.insert(extra.end(), {"BUILD_DIR=" + build.toStdString(), "VISORRA_LOG=" + log.toStdString()});
        // Its own session, as a terminal's job: Ctrl-C reaches all of it.
        return r.start({"setsid", "bash", std::string(VISORRA_SOURCE_DIR) + "/scripts/run-receiver.sh"}, extra);
    }
};

TEST_F(Console, TheTerminalShowsTheDisplayTheCodeTheUploadAddressAndTheEndAndTheLogTheRest)
{
    Receiver& r = *m_receiver;
    // The script runs $BUILD_DIR/bin/Visorra: here the receiver's program folder.
    const QString build = r.root() + "/build";
    ASSERT_TRUE(QDir().mkpath(build));
    ASSERT_TRUE(QFile::link(r.program(), build + "/bin"));
    const QString log = r.root() + "/console.log";
    const std::string script = std::string(VISORRA_SOURCE_DIR) + "/scripts/run-receiver.sh";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(script)));

    // Its own session, as a terminal's job: Ctrl-C reaches all of it.
    Process* run = r.start({"setsid", "bash", script},
                           {"-DISPLAY", "-WAYLAND_DISPLAY", "BUILD_DIR=" + build.toStdString(),
                            "VISORRA_LOG=" + log.toStdString(), "VISORRA_SCREEN=1280x800x24"});
    ASSERT_TRUE(r.waitForOutput(0, "Upload address: ", 30000)) << qPrintable(r.stdoutOf(0));
    ::kill(-run->pid(), SIGINT);
    EXPECT_EQ(0, run->wait(20000));

    const QStringList lines = r.stdoutOf(0).split('\n', Qt::SkipEmptyParts);
    const QString expected[] = {
        "^No display found: started a virtual X display \\(Xvfb\\) on :\\d+ for Visorra\\.$",
        "^Starting " + QRegularExpression::escape(build) + "/bin/Visorra \\(Ctrl-C ends it\\); its messages go to " +
            QRegularExpression::escape(log) + "$",
        "^Connection code: \\d{6}$",
        QString("^Upload address: http://%1:1989/file$").arg(QRegularExpression::escape(kReceiverIp)),
        "^Visorra ended \\(exit code 0\\)\\.$",
    };
    ASSERT_EQ(lines.size(), int(std::size(expected))) << qPrintable(r.stdoutOf(0));
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(QRegularExpression(expected[i]).match(lines[i]).hasMatch())
            << "line " << i << ": " << qPrintable(lines[i]);
    EXPECT_EQ(r.stderrOf(0), QString()) << "the terminal's error output";

    // The receiver's diagnostic lines, its Signalling's start-up line and
    // the last line at its end are in the log, with the two addresses.
    const QString logged = readText(log);
    for (const char* line : {"interface ==========", "----- key : c", "listen_after_bind", "Connection code: ",
                             "Upload address: ", "stop signalling server =========="})
        EXPECT_TRUE(logged.contains(line)) << line << " is not in the log";
}

}  // namespace

namespace {

TEST_F(Console, ASecondStartLeavesTheRunningReceiversLogAndSaysInOneLineThatItRuns)
{
    Receiver& r = *m_receiver;
    const QString log = r.root() + "/console.log";
    Process* first = runScript(log);
    ASSERT_TRUE(r.waitForOutput(0, "Upload address: ", 30000)) << qPrintable(r.stdoutOf(0));
    // The log once the receiver is up: its lines so far, the addresses too.
    ASSERT_TRUE(pumpUntil([&] { return readText(log).contains("Upload address: "); }, 10000));
    const QString before = readText(log);
    ASSERT_GT(before.count('\n'), 10) << qPrintable(before);

    // The same script again, same user, same folder, same log.
    Process* second = runScript(log);
    EXPECT_EQ(0, second->wait(30000));
    const QString build = r.root() + "/build";
    const QStringList lines = r.stdoutOf(1).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << qPrintable(r.stdoutOf(1));
    EXPECT_EQ(lines[0].toStdString(),
              ("Starting " + build + "/bin/Visorra (Ctrl-C ends it); its messages go to " + log).toStdString());
    EXPECT_EQ(lines[1].toStdString(), "Visorra already runs (this program, this user): its window was brought forward.");
    EXPECT_EQ(r.stderrOf(1).toStdString(), "") << "the second terminal's error output";

    // The running receiver was asked to show its window, in its own log,
    // which still begins with everything it held before.
    EXPECT_TRUE(pumpUntil([&] { return readText(log).contains("messageReceived ========== \"show\""); }, 10000))
        << "the running receiver was not asked to show itself";
    const QString after = readText(log);
    EXPECT_TRUE(after.startsWith(before)) << "the log was not left as it was:\n" << qPrintable(after.left(2000));
    for (const char* line : {"already runs", "another instance runs", "Starting "})
        EXPECT_FALSE(after.contains(line)) << "the second start wrote \"" << line << "\" into the log";
    EXPECT_TRUE(first->running()) << "the running receiver ended";

    ::kill(-first->pid(), SIGINT);
    EXPECT_EQ(0, first->wait(20000));
    EXPECT_TRUE(readText(log).contains("stop signalling server ==========")) << "the first receiver's end is not logged";
}

}  // namespace
