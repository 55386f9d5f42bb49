#pragma once
#include <sys/types.h>

#include <map>
#include <set>

// CPU time read from the kernel: the whole benchmark process (getrusage,
// includes threads that have ended), each live thread of a process and a
// whole other process (/proc, in clock ticks).
class CpuMeter {
public:
    // User + system seconds of this process so far.
    static double processSeconds();
    // User + system seconds of each live thread of pid (0: this process).
    static std::map<pid_t, double> threadSeconds(pid_t pid = 0);
    // User + system seconds of another process, all its threads; -1 when unreadable.
    static double otherProcessSeconds(pid_t pid);
    // User + system seconds of the calling thread.
    static double callingThreadSeconds();
    static pid_t callingThreadId();

    // Seconds of the tids in one snapshot pair (threads missing in the later
    // snapshot count with what the earlier one had, i.e. zero).
    static double sumDelta(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after,
                           const std::set<pid_t>& tids);
};
