#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

// A program the benchmark starts (ffmpeg), ended by its pid. Its standard
// output and error go to a file or to /dev/null.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Full path of a program found on PATH, or empty.
    static std::string findProgram(const std::string& name);

    // argv[0] is a full path. Returns 0, or -1 when the process could not be made.
    int start(const std::vector<std::string>& argv, const std::string& outputFile = "/dev/null");
    // The same with the child's standard output into a pipe whose reading
    // end goes to *readFd (the caller closes it); standard error to errorFile.
    int startPiped(const std::vector<std::string>& argv, const std::string& errorFile, int* readFd);
    // Waits up to timeoutMs for the child to end. Returns its exit code,
    // -2 while it still runs, -1 when it ended on a signal.
    int wait(int timeoutMs);
    // SIGINT (ffmpeg finishes its output), then SIGKILL after graceMs.
    void stop(int graceMs = 3000);

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Resources of the ended child (zero until it ended).
    const rusage& usage() const { return m_usage; }

private:
    int launch(const std::vector<std::string>& argv, const std::string& outputFile, int* readFd);

    pid_t m_pid = -1;
    int m_status = 0;
    rusage m_usage{};
};
