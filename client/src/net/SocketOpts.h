#pragma once

#include <Poco/Net/Socket.h>

// Options every client socket gets once it is connected: 256 MiB socket
// buffers asked for (the system may grant less) and address reuse. Failures
// are ignored: they do not keep a connection from working.
void ApplyClientSocketOpts(Poco::Net::Socket& sock);
