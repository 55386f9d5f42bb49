#pragma once
// A made-up process table for the launcher's tests: its processes are what
// the test lists, a told process leaves it (at once or after some more
// snapshots), and what was told is recorded.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProcessTable.h"

namespace launchertest {

using platform::ProcessInfo;

class FakeTable : public platform::ProcessTable {
public:
    std::vector<ProcessInfo> processes;
    bool snapshotFails = false;
    std::set<long> refuse;       // pids whose terminate fails
    std::vector<long> told;      // pids terminate was called for
    // A told process leaves the table at once, unless it lingers for this
    // many more snapshots (-1: it never ends).
    std::map<long, int> linger;
    int snapshots = 0;
    long self = 10;
    unsigned uid = 1000;

    bool snapshot(std::vector<ProcessInfo>& list) override
    {
        list.clear();
        ++snapshots;
        if (snapshotFails)
            return false;
        std::vector<ProcessInfo> left;
        for (const ProcessInfo& p : processes) {
            const bool wasTold = refuse.count(p.pid) == 0 &&
                                 std::find(told.begin(), told.end(), p.pid) != told.end();
            if (!wasTold) {
                left.push_back(p);
                continue;
            }
            auto it = linger.find(p.pid);
            if (it == linger.end() || it->second == 0)
                continue;
            if (it->second > 0)
                --it->second;
            left.push_back(p);
        }
        processes = left;
        list = processes;
        return true;
    }
    bool terminate(long pid) override
    {
        told.push_back(pid);
        return refuse.count(pid) == 0;
    }
    long currentPid() const override { return self; }
    unsigned currentUid() const override { return uid; }
};

inline ProcessInfo proc(long pid, const std::string& path, unsigned uid, const std::string& name = "Signalling")
{
    ProcessInfo p;
    p.pid = pid;
    p.path = path;
    p.name = name;
    p.uid = uid;
    return p;
}

}  // namespace launchertest
