#include "RtpPeerLock.h"
#include "RyTransportDefault.h"
#include "ZpRtpStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace {
bool connectTo(RyTransportDefault* t, const std::string& ip, int port)
{
    if (!t || t->socketHandle() < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1)
        return false;
    return ::connect(t->socketHandle(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

bool pointsAt(RyTransportDefault* t, int port)
{
    return t && ntohs(t->remoteAddress().sin_port) == port;
}
} // namespace

int RtpPeerLock::lock(ZpRtpStream& stream, const std::string& remoteIp, int remoteRtpPort, int remoteRtcpPort)
{
    if (!connectTo(stream.rtpTransport(), remoteIp, remoteRtpPort)
        || !connectTo(stream.rtcpTransport(), remoteIp, remoteRtcpPort))
        return -1;
    // Datagrams queued before the tie are still read; give the stream's
    // wait thread (10 ms per pass) time to take them, then check.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (pointsAt(stream.rtpTransport(), remoteRtpPort) && pointsAt(stream.rtcpTransport(), remoteRtcpPort))
        return 0;
    return -1;
}
