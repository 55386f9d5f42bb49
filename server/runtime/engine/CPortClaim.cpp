#include "engine/CPortClaim.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::string CPortClaim::Name(Proto proto, bool v6, uint16_t port)
{
    return std::string("signalling-port/") + (proto == Proto::Tcp ? "tcp" : "udp") + (v6 ? "6/" : "4/") +
           std::to_string(port);
}

bool CPortClaim::Take(Proto proto, bool v6, uint16_t port)
{
    Release();
    if (port == 0)
        return true;
    const std::string name = Name(proto, v6, port);
    sockaddr_un sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof sa.sun_path)
        return false;
    // sun_path[0] stays 0: a name in the abstract namespace, no file.
    std::memcpy(sa.sun_path + 1, name.data(), name.size());
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Bound and never listening: the name is all it holds, and nobody can
    // connect to it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CPortClaim::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
