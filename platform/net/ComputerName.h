#pragma once
// The machine's name as the network knows it (gethostname), cut to the
// first 15 characters the way the room's senders expect a computer name.
#include <string>

namespace platform {
// Fills name and returns 0; on failure returns -1 and sets error to
// "GetComputerName() failed.".
int computerName(std::string& name, std::string& error);
}
