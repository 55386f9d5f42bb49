#pragma once
// What the receiver asks of the system about running programs: a snapshot
// of the processes with the program file each one runs and its owner, and
// a way to end one of them. The Linux implementation is LinuxProcessTable;
// tests may stand in their own.
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One running process as a snapshot lists it.
struct ProcessInfo {
    long pid = 0;
    // Base name of the program file ("Signalling"); for a process whose
    // program file cannot be read (another user's), the system's short
    // process name, which may be cut at 15 characters.
    std::string name;
    // Full path of the program file; empty when it cannot be read.
    std::string path;
    // The real user id of the process's owner.
    unsigned uid = 0;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Fills list afresh with every live process (zombies are left out);
    // false when the system could not be asked (list is then empty).
    virtual bool snapshot(std::vector<ProcessInfo>& list) = 0;
    // Asks process pid to end; false when it could not be told (gone, or
    // not ours to end).
    virtual bool terminate(long pid) = 0;

    virtual long currentPid() const = 0;
    virtual unsigned currentUid() const = 0;

    // The implementation for this system.
    static std::unique_ptr<ProcessTable> create();
};

}  // namespace platform
