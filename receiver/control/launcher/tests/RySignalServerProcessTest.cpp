// The launcher with real processes: the real Signalling started from a
// program folder and logged in to over KCP, the stop at exit, and the
// processes it must leave alone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LinuxProcessTable.h"
#include "RequireTool.h"
#include "RySignalClient.h"
#include "RySignalServer.h"
#include "SignallingConfig.h"

using platform::LinuxProcessTable;
using platform::ProcessInfo;

namespace {

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "RySignalServerProcessTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// The real process table seen only through processes whose program file
// lies under one of the test's folders, so that servers other tests run
// at the same time do not count.
class ScopedTable : public platform::ProcessTable {
public:
    explicit ScopedTable(std::vector<std::string> folders) : m_folders(std::move(folders)) {}
    bool snapshot(std::vector<ProcessInfo>& list) override
    {
        std::vector<ProcessInfo> all;
        if (!m_real.snapshot(all))
            return false;
        list.clear();
        for (auto& p : all)
            for (const auto& f : m_folders)
                if (p.path.compare(0, f.size() + 1, f + "/") == 0)
                    list.push_back(p);
        return true;
    }
    bool terminate(long pid) override { return m_real.terminate(pid); }
    long currentPid() const override { return m_real.currentPid(); }
    unsigned currentUid() const override { return m_real.currentUid(); }

private:
    LinuxProcessTable m_real;
    std::vector<std::string> m_folders;
};

std::vector<long> pidsRunning(const std::string& path)
{
    LinuxProcessTable table;
    std::vector<ProcessInfo> list;
    table.snapshot(list);
    std::vector<long> pids;
    for (const auto& p : list)
        if (p.path == path)
            pids.push_back(p.pid);
    return pids;
}

template <typename Pred>
bool waitFor(Pred pred, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (pred())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(20000);
    }
    return pred();
}

bool tcpAccepts(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string linkTarget(const std::string& link)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> commandLine(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string a;
    while (std::getline(f, a, '\0'))
        args.push_back(a);
    return args;
}

bool copyProgram(const QString& from, const QString& to)
{
    return QFile::copy(from, to) &&
           QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// A child running program with args, as uid when it is not negative.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int uid = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0))
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

bool childAlive(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

// How a child ended: the signal number, or -1 when it has not ended in 5 s.
int endSignal(pid_t pid)
{
    for (int i = 0; i < 250; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        usleep(20000);
    }
    return -1;
}

}  // namespace

TEST(RySignalServerProcess, StartsTheRealServerLogsInAndStopsOnlyItsOwn)
{
    app();
    const QString binary = QStringLiteral(SIGNALLING_BIN);
    VISORRA_REQUIRE_TOOL(QFile::exists(binary), "the built Signalling (" SIGNALLING_BIN ")");

    QTemporaryDir programDir, otherDir;
    ASSERT_TRUE(programDir.isValid() && otherDir.isValid());
    const QString folder = QDir(programDir.path()).canonicalPath();
    const QString other = QDir(otherDir.path()).canonicalPath();
    const std::string program = (folder + "/Signalling").toStdString();
    const std::string decoy = (other + "/Signalling").toStdString();
    ASSERT_TRUE(copyProgram(binary, folder + "/Signalling"));
    ASSERT_TRUE(copyProgram("/bin/sleep", other + "/Signalling"));

    const sigconf::Ports ports = sigconf::PickPorts();
    ASSERT_NE(ports.udp, 0);
    {
        std::ofstream conf((folder + "/configure.xml").toStdString());
        conf << sigconf::ConfigXml(sigconf::BaseKeys(ports), folder.toStdString(), "");
    }

    auto scoped = [&] { return std::make_unique<ScopedTable>(std::vector<std::string>{folder.toStdString(), other.toStdString()}); };
    RySignalServer launcher(folder, scoped());
    EXPECT_FALSE(launcher.isRunning());
    ASSERT_TRUE(launcher.startUnlessRunning());
    ASSERT_TRUE(waitFor([&] { return tcpAccepts(ports.tcp); })) << "the started server never listened";

    // Detached, from its folder, with the two arguments.
    std::vector<long> running = pidsRunning(program);
    ASSERT_EQ(running.size(), 1u);
    const long serverPid = running[0];
    EXPECT_EQ(linkTarget("/proc/" + std::to_string(serverPid) + "/cwd"), folder.toStdString());
    EXPECT_EQ(commandLine(serverPid), (std::vector<std::string>{program, "-c", "configure.xml"}));
    EXPECT_NE(getppid(), serverPid);
    EXPECT_EQ(waitpid(static_cast<pid_t>(serverPid), nullptr, WNOHANG), -1) << "not detached: it is our child";

    // The receiver's login over KCP to 127.0.0.1.
    {
        RySignalClient client;
        QSignalSpy login(&client, &RySignalChannel::loginResult);
        ASSERT_GE(client.init(), 0);
        ASSERT_GE(client.login("rx-self", "Receiver", "127.0.0.1", ports.udp), 0);
        ASSERT_TRUE(waitFor([&] { return login.count() > 0; }));
        EXPECT_TRUE(login.at(0).at(0).toBool()) << login.at(0).at(1).toString().toStdString();
    }

    // A second receiver start finds it and starts none.
    RySignalServer again(folder, scoped());
    EXPECT_TRUE(again.isRunning());
    EXPECT_FALSE(again.startUnlessRunning());
    usleep(300000);
    EXPECT_EQ(pidsRunning(program).size(), 1u);

    // The stop at exit ends the server and leaves the program of the same
    // name from another folder running.
    const pid_t unrelated = spawn(decoy, {"60"});
    ASSERT_GT(unrelated, 0);
    ASSERT_TRUE(waitFor([&] { return pidsRunning(decoy).size() == 1; }));
    EXPECT_EQ(launcher.stop(), 1);
    EXPECT_TRUE(waitFor([&] { return pidsRunning(program).empty(); })) << "server still runs";
    usleep(200000);
    EXPECT_TRUE(childAlive(unrelated));

    kill(unrelated, SIGKILL);
    waitpid(unrelated, nullptr, 0);
    for (long pid : pidsRunning(program))
        kill(static_cast<pid_t>(pid), SIGKILL);
}

// The same program file run by another user is not ours to end.
TEST(RySignalServerProcess, StopLeavesAnotherUsersInstance)
{
    app();
    VISORRA_REQUIRE_TOOL(getuid() == 0, "root (to run a process as another user)");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath();
    ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0755), 0);
    ASSERT_TRUE(copyProgram("/bin/sleep", folder + "/Signalling"));
    const std::string program = (folder + "/Signalling").toStdString();

    const pid_t mine = spawn(program, {"60"});
    const pid_t theirs = spawn(program, {"60"}, 65534);
    ASSERT_GT(mine, 0);
    ASSERT_GT(theirs, 0);
    ASSERT_TRUE(waitFor([&] { return pidsRunning(program).size() == 2; }));

    RySignalServer launcher(folder, std::make_unique<ScopedTable>(std::vector<std::string>{folder.toStdString()}));
    EXPECT_EQ(launcher.stop(), 1);
    EXPECT_EQ(endSignal(mine), SIGTERM);
    EXPECT_TRUE(childAlive(theirs));

    kill(theirs, SIGKILL);
    waitpid(theirs, nullptr, 0);
    kill(mine, SIGKILL);
    waitpid(mine, nullptr, 0);
}

// A server that takes its time to end after the stop's request: the stop
// returns only once it is gone, so a receiver started right afterwards
// finds none.
TEST(RySignalServerProcess, StopReturnsOnlyOnceASlowServerIsGone)
{
    app();
    VISORRA_REQUIRE_TOOL(QFile::exists("/bin/bash"), "bash");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath();
    ASSERT_TRUE(copyProgram("/bin/bash", folder + "/Signalling"));
    const std::string program = (folder + "/Signalling").toStdString();
    const pid_t slow = spawn(program, {"-c", "trap 'sleep 1; exit 0' TERM; while :; do sleep 0.05; done"});
    ASSERT_GT(slow, 0);
    ASSERT_TRUE(waitFor([&] { return pidsRunning(program).size() == 1; }));
    usleep(200000);  // the trap is set

    RySignalServer launcher(folder, std::make_unique<ScopedTable>(std::vector<std::string>{folder.toStdString()}));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(launcher.stop(), 1);
    const qint64 took = t.elapsed();
    EXPECT_TRUE(pidsRunning(program).empty()) << "stop returned while the server still ran";
    EXPECT_GE(took, 800);
    EXPECT_LT(took, RySignalServer::kStopWaitMs + 500);
    EXPECT_EQ(endSignal(slow), 0) << "it ended by itself, after its request";
}
