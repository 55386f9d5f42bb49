#include "LinuxProcessTable.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// A /proc entry name that is a process id: digits only.
bool parsePid(const char* text, long& pid)
{
    if (!text || !*text)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || v <= 0)
        return false;
    pid = v;
    return true;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LinuxProcessTable::LinuxProcessTable(std::string procRoot) : m_procRoot(std::move(procRoot)) {}

bool LinuxProcessTable::readProcess(long pid, ProcessInfo& info) const
{
    const std::string dir = m_procRoot + "/" + std::to_string(pid);

    // The status file gives the state, the short name and the owner; it is
    // readable for every process.
    std::ifstream status(dir + "/status");
    if (!status)
        return false;
    std::string line, shortName;
    bool haveUid = false;
    unsigned uid = 0;
    while (std::getline(status, line)) {
        if (line.compare(0, 5, "Name:") == 0) {
            std::size_t b = 5;
            while (b < line.size() && (line[b] == ' ' || line[b] == '\t'))
                ++b;
            shortName = line.substr(b);
        } else if (line.compare(0, 6, "State:") == 0) {
            // Z (zombie) and X (dead) run nothing any more.
            std::istringstream s(line.substr(6));
            std::string state;
            s >> state;
            if (state == "Z" || state == "X")
                return false;
        } else if (line.compare(0, 4, "Uid:") == 0) {
            std::istringstream s(line.substr(4));
            haveUid = static_cast<bool>(s >> uid);  // real uid comes first
        }
    }
    if (!haveUid)
        return false;

    info = ProcessInfo{};
    info.pid = pid;
    info.uid = uid;

    char target[PATH_MAX];
    const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string path(target, static_cast<std::size_t>(n));
        // A program file replaced while it runs reads as "<path> (deleted)";
        // the process still runs what was installed at that path.
        static const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        info.path = path;
        info.name = baseName(path);
    } else {
        // Kernel threads and other users' processes: only the short name.
        if (shortName.empty())
            return false;
        info.name = shortName;
    }
    return true;
}

bool LinuxProcessTable::snapshot(std::vector<ProcessInfo>& list)
{
    list.clear();
    DIR* d = opendir(m_procRoot.c_str());
    if (!d)
        return false;
    while (dirent* e = readdir(d)) {
        long pid = 0;
        if (!parsePid(e->d_name, pid))
            continue;
        ProcessInfo info;
        if (readProcess(pid, info))  // a process may end while we read
            list.push_back(std::move(info));
    }
    closedir(d);
    return true;
}

bool LinuxProcessTable::terminate(long pid)
{
    // Never a process group or "every process": only one real id.
    if (pid <= 0 || pid > INT_MAX)
        return false;
    return kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

long LinuxProcessTable::currentPid() const
{
    return static_cast<long>(getpid());
}

unsigned LinuxProcessTable::currentUid() const
{
    return static_cast<unsigned>(getuid());
}

std::unique_ptr<ProcessTable> ProcessTable::create()
{
    return std::make_unique<LinuxProcessTable>();
}

}  // namespace platform
