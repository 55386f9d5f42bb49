#pragma once
// What a load generator reads of its own process and of the machine, for
// every generator of bench/: the steady clock, the open-file limit, its own
// CPU time, the load average, and the Signalling program beside it.
#include <sys/resource.h>

#include <cstdint>
#include <string>

// The steady clock in nanoseconds.
int64_t BenchNowNs();
// Sleeps until the steady clock reads ns.
void BenchSleepUntilNs(int64_t ns);
// Raises the open-file limit to its hard maximum; the limit afterwards.
rlim_t BenchRaiseFileLimit();
// User and system CPU time of this process, in seconds.
double BenchOwnCpuSeconds();
// The first three fields of /proc/loadavg ("?" when unreadable).
std::string BenchLoadAvg();
// The Signalling program in the folder of this program.
std::string BenchDefaultServerBin();
