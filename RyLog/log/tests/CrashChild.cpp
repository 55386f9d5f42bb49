// A program that loads libRyLog.so, installs the log and then fails in the
// way its first argument names. With "--app" it makes a QCoreApplication
// first. Its log file is "log.txt" in the working folder.
#include "CLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <csignal>
#include <cstring>
#include <memory>

namespace {
volatile int g_zero = 0;

// Unbounded on purpose: the child dies of a stack overflow.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    return recurse(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::unique_ptr<QCoreApplication> app;
    if (argc > 2 && std::strcmp(argv[2], "--app") == 0)
        app = std::make_unique<QCoreApplication>(argc, argv);
    CLog::instance()->setShowLog(false);
    CLog::instance()->installLog(QStringLiteral("log.txt"));
    const char* how = argv[1];
    if (!std::strcmp(how, "segv")) {
        volatile int* p = nullptr;
        *p = g_zero;
    } else if (!std::strcmp(how, "overflow")) {
        return recurse(0);
    } else if (!std::strcmp(how, "abort")) {
        std::abort();
    } else if (!std::strcmp(how, "fatal")) {
        qFatal("fatal from the child");
    } else if (!std::strcmp(how, "trap")) {
        __builtin_trap();
    } else if (!std::strcmp(how, "fpe")) {
        std::raise(SIGFPE);
    } else if (!std::strcmp(how, "bus")) {
        std::raise(SIGBUS);
    }
    return 3;
}
