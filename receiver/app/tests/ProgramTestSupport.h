#pragma once
// What the program tests share: the surroundings ProgramTestMain.cpp sets
// up, a run of the real Visorra binary from a program folder of its own
// with a home folder of its own, screenshots of the X display, clicks
// through XTest and uploads through curl.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QtPump.h"
#include "RequireTool.h"
#include "TestSurroundings.h"

namespace apptest {

// The veth pair ProgramTestMain.cpp makes inside the test's namespace.
inline const char* const kReceiverIp = "10.66.0.1";
inline const char* const kSenderIp = "10.66.0.2";

struct Env : rytest::Surroundings {
    std::string display;
    std::string binFolder;  // where the built Visorra and Signalling are
};

inline Env& env()
{
    static Env e;
    return e;
}

using rytest::haveProgram;
using rytest::pumpFor;
using rytest::pumpUntil;

// A new folder of its own under the temporary folder. (Every run of the
// tests is process 1 of its own process namespace: pids name nothing.)
// A positive whole number from the environment variable name; fallback when
// it is unset, not a number or not above 0 (for the benches' settings).
inline int positiveEnv(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

inline QString makeTempDir(const char* tag)
{
    QByteArray t = (QDir::tempPath() + "/ryapp-" + tag + "-XXXXXX").toLocal8Bit();
    return ::mkdtemp(t.data()) ? QString::fromLocal8Bit(t) : QString();
}

inline QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

// A program started by fork and exec with extra environment, its output
// into files, ended by its pid.
class Process {
public:
    ~Process() { kill(SIGKILL); }

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& out, const std::string& err)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            // "NAME=value" sets, "-NAME" removes.
            for (const std::string& e : environment) {
                if (!e.empty() && e[0] == '-') {
                    ::unsetenv(e.c_str() + 1);
                    continue;
                }
                const auto eq = e.find('=');
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int r = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o >= 0)
                ::dup2(o, STDOUT_FILENO);
            if (r >= 0)
                ::dup2(r, STDERR_FILENO);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return m_pid > 0;
    }
    // Its exit code; -1 when it did not end within ms (or was killed).
    int wait(int ms)
    {
        int code = -1;
        pumpUntil(
            [&] {
                if (m_pid <= 0)
                    return true;
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
                    return false;
                m_pid = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            },
            ms);
        return code;
    }
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }
    void kill(int signal)
    {
        if (m_pid > 0) {
            ::kill(m_pid, signal);
            if (signal == SIGKILL) {
                ::waitpid(m_pid, nullptr, 0);
                m_pid = -1;
            }
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// The pids of live processes running the program file path.
inline std::vector<long> pidsOf(const std::string& path)
{
    std::vector<long> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code e2;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", e2);
        if (e2 || exe != path)
            continue;
        std::string stat;
        {
            QFile f(QString::fromStdString((entry.path() / "stat").string()));
            if (f.open(QIODevice::ReadOnly))
                stat = f.readAll().toStdString();
        }
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue;
        pids.push_back(std::stol(name));
    }
    return pids;
}

// One receiver: a program folder with copies of the built Visorra and
// Signalling (configure.xml and the settings seed beside them) and a home
// of its own, so that settings, received files, the autostart entry and
// the single-instance socket all land in the test's folders. Documents
// the receiver opens are recorded by an xdg-open of the test's own.
class Receiver {
public:
    Receiver()
    {
        m_root = makeTempDir("receiver");
        QDir().mkpath(program());
        QDir().mkpath(home() + "/run");
        ::chmod((home() + "/run").toLocal8Bit().constData(), 0700);
        QDir().mkpath(m_root + "/tools");
        const std::string bin = env().binFolder;
        ok = copy(bin + "/Visorra", "Visorra") && copy(bin + "/Signalling", "Signalling") &&
             copy(bin + "/configure.xml", "configure.xml") && copy(bin + "/config/setting.ini", "config/setting.ini");
        // The desktop's "open this document", as the receiver finds it.
        writeText(m_root + "/tools/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + opened().toUtf8() + "\"\n");
        ::chmod((m_root + "/tools/xdg-open").toLocal8Bit().constData(), 0755);
    }
    ~Receiver()
    {
        for (Process* p : m_processes)
            delete p;
        for (long pid : pidsOf(signalling().toStdString()))
            ::kill(pid_t(pid), SIGKILL);
        QDir(m_root).removeRecursively();
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    QString root() const { return m_root; }
    QString program() const { return m_root + "/program"; }
    QString binary() const { return program() + "/Visorra"; }
    QString signalling() const { return program() + "/Signalling"; }
    QString home() const { return m_root + "/home"; }
    QString settingsFile() const { return home() + "/.local/share/Visorra/config/setting.ini"; }
    QString filesFolder() const { return home() + "/.local/share/Visorra/files"; }
    QString autostartEntry() const { return home() + "/.config/autostart/Visorra.desktop"; }
    QString opened() const { return m_root + "/opened.txt"; }

    // Starts one more run of the program (or of argv with the receiver's
    // environment and extra); run n writes out<n>.txt and err<n>.txt.
    Process* start(std::vector<std::string> argv = {}, const std::vector<std::string>& extra = {})
    {
        const int n = int(m_processes.size());
        auto* p = new Process();
        m_processes.push_back(p);
        if (argv.empty())
            argv = {binary().toStdString()};
        const std::string h = home().toStdString();
        std::vector<std::string> environment = {
            "HOME=" + h,
            "XDG_CONFIG_HOME=" + h + "/.config",
            "XDG_DATA_HOME=" + h + "/.local/share",
            "XDG_CACHE_HOME=" + h + "/.cache",
            "XDG_RUNTIME_DIR=" + h + "/run",
            "PATH=" + (m_root + "/tools").toStdString() + ":" + std::string(std::getenv("PATH")),
            "QT_QPA_PLATFORM=xcb",
            "DISPLAY=" + env().display,
        };
        environment.insert(environment.end(), extra.begin(), extra.end());
        p->start(argv, environment, out(n).toStdString(), err(n).toStdString());
        return p;
    }
    QString out(int n) const { return m_root + QString("/out%1.txt").arg(n); }
    QString err(int n) const { return m_root + QString("/err%1.txt").arg(n); }
    QString stdoutOf(int n) const { return readText(out(n)); }
    QString stderrOf(int n) const { return readText(err(n)); }
    bool waitForOutput(int n, const QString& text, int ms = 15000) const
    {
        return pumpUntil([&] { return stdoutOf(n).contains(text); }, ms);
    }
    bool waitForLog(int n, const QString& text, int ms = 15000) const
    {
        return pumpUntil([&] { return stderrOf(n).contains(text); }, ms);
    }

    bool ok = false;

private:
    bool copy(const std::string& from, const QString& to)
    {
        QDir().mkpath(QFileInfo(program() + "/" + to).absolutePath());
        return QFile::copy(QString::fromStdString(from), program() + "/" + to);
    }

    QString m_root;
    std::vector<Process*> m_processes;
};

// ---- the screen ----

// The X screen's size as a new client sees it (ProgramTestX11.cpp).
QSize screenSize();

inline QImage grabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screenSize();
    return screen ? screen->grabWindow(0, 0, 0, size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32)
                  : QImage();
}

// The screen once it has stopped changing: the first of two grabs, 250 ms
// apart, that are the same (a window still painting its last parts, under
// load, is not yet what it shows); the last grab when it goes on changing
// for ms.
inline QImage settledScreen(int ms = 5000)
{
    QImage last = grabScreen();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        pumpFor(250);
        QImage now = grabScreen();
        if (now == last)
            return now;
        last = std::move(now);
    }
    return last;
}

// Whether holds is true of each of grabs consecutive grabs of the screen,
// a quarter second apart (the last one grabbed in *last). For what must
// stay on the screen once the receiver has dealt with a request, where no
// event tells that the screen has been painted anew since: a change that
// comes late shows in one of the grabs.
inline bool holdsOverConsecutiveGrabs(const std::function<bool(const QImage&)>& holds, int grabs = 8,
                                      QImage* last = nullptr)
{
    for (int i = 0; i < grabs; ++i) {
        if (i > 0)
            pumpFor(250);
        const QImage screen = grabScreen();
        if (last)
            *last = screen;
        if (!holds(screen))
            return false;
    }
    return true;
}

// Pixels of image within rect for which match(colour) holds.
inline int countPixels(const QImage& image, const QRect& rect, const std::function<bool(QRgb)>& match)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            n += match(line[x]) ? 1 : 0;
    }
    return n;
}

inline bool near(QRgb c, int r, int g, int b, int tolerance = 24)
{
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

// How many of the six saturated colours of the test pattern (red, green,
// blue, yellow, cyan, magenta) each cover at least minPixels of rect.
inline int patternColours(const QImage& screen, const QRect& rect, int minPixels)
{
    const int targets[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    int found = 0;
    for (const auto& c : targets)
        if (countPixels(screen, rect, [&](QRgb p) { return near(p, c[0], c[1], c[2], 70); }) >= minPixels)
            ++found;
    return found;
}

// Resizes the X screen (the Xvfb was started at its largest size).
inline bool resizeScreen(int width, int height)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // xrandr also reports the output it could not resize; the screen
    // follows all the same, as new clients see.
    (void)std::system(("DISPLAY=" + env().display + " xrandr --fb " + size + " >/dev/null 2>&1").c_str());
    return pumpUntil([&] { return screenSize() == QSize(width, height); }, 5000);
}

// A left click at (x, y) of the screen through XTest (ProgramTestX11.cpp).
void click(int x, int y);

// Runs a program to its end; its exit code and standard output.
inline int runProgram(const std::vector<std::string>& argv, QByteArray* output = nullptr, int ms = 20000)
{
    const QString dir = makeTempDir("run");
    const QString file = dir + "/out.txt";
    Process p;
    p.start(argv, {}, file.toStdString(), "/dev/null");
    const int code = p.wait(ms);
    if (code == -1)
        p.kill(SIGKILL);
    if (output) {
        QFile f(file);
        *output = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QDir(dir).removeRecursively();
    return code;
}

// Every QR code zbarimg reads in the image, one text each.
inline QStringList qrTextsOf(const QImage& image)
{
    const QString dir = makeTempDir("qr");
    const QString file = dir + "/code.png";
    image.save(file);
    QByteArray out;
    runProgram({"zbarimg", "--raw", "-q", file.toStdString()}, &out);
    QDir(dir).removeRecursively();
    QStringList texts;
    for (const QString& line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts))
        texts << line.trimmed();
    return texts;
}

// ---- the fixture of a program test ----

// The screen the receiver runs on in these tests, and where its main
// window opens on it (in the middle).
inline constexpr int kScreenW = 1280;
inline constexpr int kScreenH = 800;
inline const QRect kMainWindow((kScreenW - 820) / 2, (kScreenH - 620) / 2, 820, 620);
inline const QRect kTitleBar(kMainWindow.x() + 10, kMainWindow.y() + 11, 800, 40);

inline bool mainWindowShown(const QImage& screen)
{
    return countPixels(screen, kTitleBar, [](QRgb c) { return near(c, 0xD9, 0x36, 0x3E); }) > 20000;
}

// The home page's code panel: the QR code's dark modules lie there in the
// connected view only.
inline const QRect kHomeCodePanel(kMainWindow.x() + 10, kMainWindow.y() + 51, 800, 560);

inline int codePanelDarkPixels(const QImage& screen)
{
    return countPixels(screen, kHomeCodePanel,
                       [](QRgb c) { return qRed(c) < 50 && qGreen(c) < 50 && qBlue(c) < 50; });
}

// What every test of the real program needs: the surroundings, the built
// programs, the screen at its test size and a receiver of its own. When a
// test fails, the end of each run's standard error is printed.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(env().networkReady, "network namespaces (unshare, ip)");
        VISORRA_REQUIRE_TOOL(env().xvfbReady, "Xvfb and xrandr");
        VISORRA_REQUIRE_TOOL(env().pulseReady, "pulseaudio");
        VISORRA_REQUIRE_TOOL(QFile::exists(QString::fromStdString(env().binFolder + "/Visorra")) &&
                                 QFile::exists(QString::fromStdString(env().binFolder + "/Signalling")),
                             "the built Visorra and Signalling");
        ASSERT_TRUE(resizeScreen(kScreenW, kScreenH));
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->ok) << "program folder not made";
    }
    void TearDown() override
    {
        if (HasFailure() && m_receiver)
            printRunLogs();
        m_receiver.reset();
    }
    // True when SetUp stopped the test; a fixture's own SetUp returns then.
    bool setUpStopped() const { return HasFatalFailure() || IsSkipped(); }
    // SetUp for a test that also needs the outside program named.
    void setUpNeeding(const char* program)
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram(program), program);
    }
    void printRunLogs() const
    {
        for (int n = 0; QFile::exists(m_receiver->err(n)); ++n)
            std::fprintf(stderr, "---- receiver run %d, standard error (tail):\n%s\n", n,
                         qPrintable(m_receiver->stderrOf(n).right(4000)));
    }

    std::unique_ptr<Receiver> m_receiver;
};

// A line of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline long memoryKb(pid_t pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, k.size(), k) == 0)
            return std::stol(line.substr(k.size()));
    return -1;
}

// The resident memory of a process in MiB, from /proc.
inline double rssMiB(pid_t pid)
{
    const QString status = readText(QString("/proc/%1/status").arg(pid));
    for (const QString& line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

}  // namespace apptest
