#pragma once
// TCP socket states as the kernel lists them (/proc/net/tcp and tcp6), to
// see whether a server leaves sockets of a port in CLOSE-WAIT.
#include <cstdint>

namespace sigtest {

// Sockets whose local port is port and whose state is CLOSE-WAIT; -1 when
// the lists cannot be read.
int CloseWaitCount(uint16_t localPort);

// Waits up to timeoutMs for no CLOSE-WAIT socket on the port; the count
// left at the end.
int CloseWaitAfter(uint16_t localPort, int timeoutMs);

}  // namespace sigtest
