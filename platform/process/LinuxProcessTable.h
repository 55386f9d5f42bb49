#pragma once
// ProcessTable over /proc: the program file from /proc/<pid>/exe, the owner
// from the Uid line of /proc/<pid>/status, and kill(2) with SIGTERM to end
// a process. No shell, no outside program.
#include <string>

#include "ProcessTable.h"

namespace platform {

class LinuxProcessTable : public ProcessTable {
public:
    // procRoot is where the process file system is mounted.
    explicit LinuxProcessTable(std::string procRoot = "/proc");

    bool snapshot(std::vector<ProcessInfo>& list) override;
    bool terminate(long pid) override;
    long currentPid() const override;
    unsigned currentUid() const override;

    // Reads one process; false when it is gone, a zombie, or unreadable.
    bool readProcess(long pid, ProcessInfo& info) const;

private:
    std::string m_procRoot;
};

}  // namespace platform
