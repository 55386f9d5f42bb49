#include "CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kFolderMax = 4096;
constexpr int kFrames = 64;

// Two folder buffers: a new folder is written into the one not in use and
// then published, so the handler never reads a half-written text.
char g_folders[2][kFolderMax];
std::atomic<int> g_current{-1};
std::atomic<bool> g_handling{false};
std::atomic<unsigned> g_sequence{0};
std::mutex g_installLock;
bool g_installed = false;
// Room for the handler when the thread's own stack is used up.
alignas(16) char g_altStack[128 * 1024];

// ---- async-signal-safe helpers: no allocation, no locks, no stdio ----

struct Buffer {
    char text[512];
    size_t size = 0;
    void add(const char* s)
    {
        while (*s && size + 1 < sizeof(text))
            text[size++] = *s++;
        text[size] = '\0';
    }
    void addNumber(unsigned long long v, int minDigits = 1, int base = 10)
    {
        char digits[32];
        int n = 0;
        do {
            const int d = int(v % unsigned(base));
            digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
            v /= unsigned(base);
        } while (v && n < 32);
        while (n < minDigits && n < 32)
            digits[n++] = '0';
        while (n > 0 && size + 1 < sizeof(text))
            text[size++] = digits[--n];
        text[size] = '\0';
    }
};

void writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
    }
}

// UTC calendar date of a day count since 1970-01-01 (days-to-civil).
void civil(long long days, long long& y, unsigned& m, unsigned& d)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

// "YYYY-MM-DD hh:mm:ss" (sep between date and time) in UTC.
void addTime(Buffer& b, const timespec& now, const char* sep, const char* timeSep)
{
    const long long secs = now.tv_sec;
    long long days = secs / 86400;
    long long rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    long long y;
    unsigned m, d;
    civil(days, y, m, d);
    b.addNumber((unsigned long long)(y < 0 ? 0 : y), 4);
    b.add(*sep ? "-" : "");
    b.addNumber(m, 2);
    b.add(*sep ? "-" : "");
    b.addNumber(d, 2);
    b.add(sep);
    b.addNumber((unsigned long long)(rest / 3600), 2);
    b.add(timeSep);
    b.addNumber((unsigned long long)(rest % 3600 / 60), 2);
    b.add(timeSep);
    b.addNumber((unsigned long long)(rest % 60), 2);
}

void writeReport(int sig, const siginfo_t* info)
{
    const int slot = g_current.load();
    if (slot < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);

    Buffer path;
    path.add(g_folders[slot]);
    path.add("/crash_");
    addTime(path, now, "", "");
    path.add("_");
    path.addNumber((unsigned long long)getpid());
    path.add("_");
    path.addNumber(g_sequence.fetch_add(1));
    path.add(".txt");
    const int fd = ::open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    Buffer head;
    head.add("Crash: signal ");
    head.addNumber((unsigned long long)sig);
    head.add(" (");
    head.add(signalName(sig));
    head.add(")\nTime: ");
    addTime(head, now, " ", ":");
    head.add(".");
    head.addNumber((unsigned long long)(now.tv_nsec / 1000000), 3);
    head.add(" UTC\nPid: ");
    head.addNumber((unsigned long long)getpid());
    if (info && sig != SIGABRT) {
        head.add("\nAddress: 0x");
        head.addNumber((unsigned long long)(uintptr_t)info->si_addr, 1, 16);
    }
    head.add("\nBacktrace:\n");
    writeAll(fd, head.text, head.size);

    void* frames[kFrames];
    const int n = backtrace(frames, kFrames);
    backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
}

void onCrash(int sig, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    // One report per process, even when several threads crash at once.
    if (!g_handling.exchange(true))
        writeReport(sig, info);
    // Back to the default action; the signal stays blocked until this
    // handler returns, then kills the process (a faulting instruction also
    // faults again).
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = savedErrno;
}

} // namespace

namespace CrashSignals {

bool install(const char* folder)
{
    std::lock_guard<std::mutex> lock(g_installLock);
    const size_t len = std::strlen(folder);
    if (len == 0 || len + 64 >= kFolderMax)
        return false;
    const int next = g_current.load() == 0 ? 1 : 0;
    std::memcpy(g_folders[next], folder, len + 1);
    g_current.store(next);
    if (g_installed)
        return true;

    // backtrace() loads its unwinder on first use, which allocates: do
    // that now, not inside the handler.
    void* warm[2];
    backtrace(warm, 2);

    stack_t ss;
    std::memset(&ss, 0, sizeof(ss));
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    sigaltstack(&ss, nullptr);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = onCrash;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
    g_installed = true;
    return true;
}

const char* folder()
{
    const int slot = g_current.load();
    return slot < 0 ? "" : g_folders[slot];
}

} // namespace CrashSignals
