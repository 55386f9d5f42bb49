#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

ChildProcess::~ChildProcess()
{
    stop();
}

std::string ChildProcess::findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st{};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

int ChildProcess::start(const std::vector<std::string>& argv, const std::string& outputFile)
{
    return launch(argv, outputFile, nullptr);
}

int ChildProcess::startPiped(const std::vector<std::string>& argv, const std::string& errorFile, int* readFd)
{
    return readFd ? launch(argv, errorFile, readFd) : -1;
}

int ChildProcess::launch(const std::vector<std::string>& argv, const std::string& outputFile, int* readFd)
{
    stop();
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    m_usage = rusage{};
    m_status = 0;
    int fds[2] = {-1, -1};
    if (readFd && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        if (readFd) {
            ::close(fds[0]);
            ::close(fds[1]);
        }
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0) {
            dup2(readFd ? fds[1] : out, 1);
            dup2(out, 2);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    if (readFd) {
        ::close(fds[1]);
        *readFd = fds[0];
    }
    m_pid = pid;
    return 0;
}

int ChildProcess::wait(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_pid <= 0)
            return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
        int status = 0;
        rusage usage{};
        const pid_t r = wait4(m_pid, &status, WNOHANG, &usage);
        if (r == m_pid) {
            m_pid = -1;
            m_status = status;
            m_usage = usage;
            continue;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::stop(int graceMs)
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGINT);
    if (wait(graceMs) == -2 && m_pid > 0) {
        kill(m_pid, SIGKILL);
        wait(5000);
    }
}
