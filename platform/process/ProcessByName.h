#pragma once
// Finding and ending a program by the name of its program file, for a
// companion program that must not run beside the receiver.
#include <string>

#include "ProcessTable.h"

namespace platform {

// Whether a process other than this one runs a program file named name
// (exact, case-sensitive), whoever owns it. A failed snapshot counts as
// none.
bool isProcessRunning(ProcessTable& table, const std::string& name);

// Asks every process of this user (other than this one) whose program file
// is named name to end; other users' processes are left alone. Returns how
// many were told.
int endProcessesNamed(ProcessTable& table, const std::string& name);

}  // namespace platform
