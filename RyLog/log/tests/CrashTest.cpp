// Crashes of a program that uses the log library, each in a child process
// of its own, copied into a temporary folder so that "logs/crashes" beside
// the program is the test's own.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildRun {
    bool ok = false;
    int signal = 0;
    int exitCode = -1;
};

// Starts the child program from folder with the given arguments, working
// folder folder, no core files; waits at most 20 s.
ChildRun runChild(const QString& folder, const QStringList& args)
{
    const QString program = folder + QStringLiteral("/crashchild");
    QFile::remove(program);
    if (!QFile::copy(QStringLiteral(RYLOG_CRASH_CHILD), program))
        return {};
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<QByteArray> argv8{QFile::encodeName(program)};
    for (const QString& a : args)
        argv8.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (auto& a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray cwd = QFile::encodeName(folder);

    const pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        if (chdir(cwd.constData()) != 0)
            _exit(120);
        execv(argv[0], argv.data());
        _exit(121);
    }
    if (pid < 0)
        return {};
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ChildRun r;
            r.ok = true;
            r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return r;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return {};
}

QStringList reports(const QString& folder)
{
    return QDir(folder + QStringLiteral("/logs/crashes")).entryList(QDir::Files);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Crash, EachCrashLeavesAReportAndStillKillsTheProcess)
{
    struct Case {
        const char* how;
        bool app;
        int signal;
        const char* name;
    };
    const Case cases[] = {
        {"segv", true, SIGSEGV, "SIGSEGV"},
        {"segv", false, SIGSEGV, "SIGSEGV"},
        {"overflow", true, SIGSEGV, "SIGSEGV"},
        {"abort", true, SIGABRT, "SIGABRT"},
        {"trap", true, SIGILL, "SIGILL"},
        {"fpe", true, SIGFPE, "SIGFPE"},
        {"bus", true, SIGBUS, "SIGBUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.app ? " with app" : " without app"));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QStringList args{QString::fromLatin1(c.how)};
        if (c.app)
            args << QStringLiteral("--app");
        const ChildRun r = runChild(dir.path(), args);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.signal, c.signal) << "exit code " << r.exitCode;
        const QStringList files = reports(dir.path());
        ASSERT_EQ(files.size(), 1);
        const QByteArray text = read(dir.path() + "/logs/crashes/" + files[0]);
        EXPECT_TRUE(text.startsWith(QByteArray("Crash: signal ") + QByteArray::number(c.signal) + " (" + c.name + ")\n"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("\nTime: ")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nBacktrace:\n")) << text.toStdString();
        // backtrace_symbols_fd names the loaded objects, among them ours.
        EXPECT_TRUE(text.contains("libRyLog.so")) << text.toStdString();
    }
}

TEST(Crash, FatalMessageIsWrittenBeforeTheProcessEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ChildRun r = runChild(dir.path(), {QStringLiteral("fatal"), QStringLiteral("--app")});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.signal, SIGABRT);
    const QByteArray log = read(dir.filePath("log.txt"));
    EXPECT_TRUE(log.startsWith("[Fatal][")) << log.toStdString();
    EXPECT_TRUE(log.endsWith("]fatal from the child\r\n\n")) << log.toStdString();
    EXPECT_EQ(reports(dir.path()).size(), 1);
}

TEST(Crash, WithoutAReportFolderTheProcessStillDiesOfItsSignal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file where the folder would go: it cannot be made.
    QFile blocker(dir.filePath("logs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ChildRun r = runChild(dir.path(), {QStringLiteral("segv"), QStringLiteral("--app")});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_FALSE(QFileInfo(dir.filePath("logs")).isDir());
}

} // namespace
