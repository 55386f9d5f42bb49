#pragma once
#include <string>

class ZpRtpStream;

// Ties a running stream's two sockets to the peer's signalled address and
// ports: the system then delivers only that peer's datagrams, so nothing
// that arrives from elsewhere can move where the stream sends. A datagram
// that came in before the tie and moved a port is caught: -1 then, as when
// the sockets could not be tied, and the caller starts the stream again.
class RtpPeerLock {
public:
    static int lock(ZpRtpStream& stream, const std::string& remoteIp, int remoteRtpPort, int remoteRtcpPort);
};
