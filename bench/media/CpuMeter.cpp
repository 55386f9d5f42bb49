#include "CpuMeter.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// utime + stime of a /proc .../stat line, in seconds; -1 when unreadable.
double statSeconds(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // The command name is in parentheses and may hold spaces: fields start after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Field 3 (state) is the first here; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    return double(utime + stime) / ticks;
}

} // namespace

double CpuMeter::processSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec)
        + double(u.ru_stime.tv_usec) / 1e6;
}

std::map<pid_t, double> CpuMeter::threadSeconds(pid_t pid)
{
    std::map<pid_t, double> result;
    const std::string dir = pid == 0 ? std::string("/proc/self/task") : "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return result;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const double s = statSeconds(dir + "/" + e->d_name + "/stat");
        if (s >= 0)
            result[pid_t(std::atoi(e->d_name))] = s;
    }
    closedir(d);
    return result;
}

double CpuMeter::otherProcessSeconds(pid_t pid)
{
    return statSeconds("/proc/" + std::to_string(pid) + "/stat");
}

double CpuMeter::callingThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

pid_t CpuMeter::callingThreadId()
{
    return pid_t(syscall(SYS_gettid));
}

double CpuMeter::sumDelta(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after,
                          const std::set<pid_t>& tids)
{
    double sum = 0;
    for (const pid_t tid : tids) {
        const auto b = before.find(tid);
        const auto a = after.find(tid);
        if (a == after.end())
            continue;
        sum += a->second - (b == before.end() ? 0.0 : b->second);
    }
    return sum;
}
