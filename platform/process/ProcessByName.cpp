#include "ProcessByName.h"

#include <vector>

namespace platform {

bool isProcessRunning(ProcessTable& table, const std::string& name)
{
    std::vector<ProcessInfo> list;
    if (!table.snapshot(list))
        return false;
    for (const ProcessInfo& p : list)
        if (p.pid != table.currentPid() && p.name == name)
            return true;
    return false;
}

int endProcessesNamed(ProcessTable& table, const std::string& name)
{
    std::vector<ProcessInfo> list;
    if (!table.snapshot(list))
        return 0;
    int told = 0;
    for (const ProcessInfo& p : list)
        if (p.pid != table.currentPid() && p.uid == table.currentUid() && p.name == name && table.terminate(p.pid))
            ++told;
    return told;
}

}  // namespace platform
