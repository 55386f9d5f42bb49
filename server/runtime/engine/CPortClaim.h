#pragma once
// One listening port, one server: before a listener binds, the process
// claims the port's number under a name of its own, an abstract local
// socket named after the protocol, the family and the port. The system
// keeps such names per network namespace, as it keeps the ports, and lets
// one go when its socket closes, also when the process ends however it
// ends. A bind alone would not refuse a second server: the TCP and
// WebSocket listeners bind with SO_REUSEADDR, which lets a second socket
// share a port that no one listens on yet, and the KCP sockets of one port
// share it by SO_REUSEPORT. The claim is refused while any other holds it,
// in this process or another.
//
// The address is not part of the name: two servers on one port number are
// refused even where they would bind different local addresses.
#include <cstdint>
#include <string>

class CPortClaim {
public:
    enum class Proto { Tcp, Udp };

    CPortClaim() = default;
    ~CPortClaim() { Release(); }
    CPortClaim(const CPortClaim&) = delete;
    CPortClaim& operator=(const CPortClaim&) = delete;

    // Claims the port for the caller, after letting go of a claim it held.
    // True when the claim is the caller's now, and for port 0 (the system
    // then picks a port nobody holds; nothing is claimed); false when
    // another holds it or no claim can be made.
    bool Take(Proto proto, bool v6, uint16_t port);
    void Release();
    bool Held() const { return m_fd >= 0; }

    // The claim's name, without the abstract name's leading zero byte.
    static std::string Name(Proto proto, bool v6, uint16_t port);

private:
    int m_fd = -1;
};
