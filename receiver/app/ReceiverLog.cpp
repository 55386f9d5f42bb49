#include "ReceiverLog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace startup {

namespace {

enum class State { Untouched, Holding, Decided };

State g_state = State::Untouched;
// The log file's path, made absolute before the program folder becomes
// the working folder.
char g_path[4096];
// Where standard error went before it was held, and what holds it.
int g_original = -1;
int g_held = -1;

void replaceStandardError(int fd)
{
    std::fflush(stderr);
    while (::dup2(fd, STDERR_FILENO) < 0 && errno == EINTR) {
    }
}

// Copies everything written to the held file into fd.
void copyHeld(int fd)
{
    if (::lseek(g_held, 0, SEEK_SET) < 0)
        return;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(g_held, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return;
            done += w;
        }
    }
}

void closeHeld()
{
    ::signal(SIGABRT, SIG_DFL);
    if (g_held >= 0)
        ::close(g_held);
    g_held = -1;
    if (g_original >= 0)
        ::close(g_original);
    g_original = -1;
}

// A process that ends before the check has spoken (no display, a fatal
// message) leaves what it said where standard error went before: the
// person who started it reads why. Only async-signal-safe calls here.
void giveBackHeld()
{
    if (g_state == State::Holding && g_original >= 0)
        copyHeld(g_original);
}

void onAbort(int)
{
    giveBackHeld();
    ::raise(SIGABRT);  // the default action again (SA_RESETHAND)
}

}  // namespace

void ReceiverLog::holdUntilDecided()
{
    const char* file = std::getenv("VISORRA_LOG");
    if (g_state != State::Untouched || !file || !*file)
        return;
    // A file of memory only, gone with the process.
    int held = ::memfd_create("visorra-start", MFD_CLOEXEC);
    if (held < 0) {
        if (std::FILE* f = std::tmpfile())
            held = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 3);
    }
    if (held < 0)
        return;
    if (file[0] == '/') {
        std::snprintf(g_path, sizeof g_path, "%s", file);
    } else {
        char cwd[2048];
        if (!::getcwd(cwd, sizeof cwd)) {
            ::close(held);
            return;
        }
        std::snprintf(g_path, sizeof g_path, "%s/%s", cwd, file);
    }
    g_original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    g_held = held;
    replaceStandardError(g_held);
    g_state = State::Holding;
    std::atexit(giveBackHeld);
    struct sigaction abort = {};
    abort.sa_handler = onAbort;
    abort.sa_flags = SA_RESETHAND;
    sigemptyset(&abort.sa_mask);
    ::sigaction(SIGABRT, &abort, nullptr);
}

void ReceiverLog::begin()
{
    if (g_state != State::Holding)
        return;
    g_state = State::Decided;
    const char* file = g_path;
    // Appending, so that the lines of those who append to it too (the
    // script copies the receiver's standard output there) stay whole.
    const int log = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        const int error = errno;
        // Back to where it went before, with what was held.
        if (g_original >= 0) {
            copyHeld(g_original);
            replaceStandardError(g_original);
        }
        std::fprintf(stderr, "log file %s not opened: %s\n", file, std::strerror(error));
        closeHeld();
        return;
    }
    copyHeld(log);
    // Standard error itself stays open across exec: the programs the
    // receiver starts write their messages there too.
    replaceStandardError(log);
    ::close(log);
    closeHeld();
}

void ReceiverLog::leaveToTheRunning()
{
    if (g_state != State::Holding)
        return;
    g_state = State::Decided;
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        replaceStandardError(nowhere);
        ::close(nowhere);
    }
    closeHeld();
}

}  // namespace startup
