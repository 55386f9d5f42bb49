#include "wslib/WsSocket.h"

#include "wslib/WsCtx.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

int WsSocketBind(WsCtx* ctx, int family, const char* host, const char* port)
{
    if (!ctx || !host || !port)
        return -2;
    if (family == WS_FAMILY_IPV6 && std::strncmp(host, "0.0.0.0", 7) == 0)
        return -1;

    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_family = (family == WS_FAMILY_IPV6) ? AF_INET6 : AF_INET;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, port, &hints, &res) != 0 || !res)
        return -1;

    int fd = ::socket(res->ai_family, res->ai_socktype, res->ai_protocol);
    if (fd <= 2) {
        if (fd >= 0)
            ::close(fd);
        ::freeaddrinfo(res);
        return -1;
    }
    // A restarted server must be able to bind while connections of its
    // previous run linger in TIME_WAIT; a port with a live listener still
    // refuses the bind.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // The IPv4 and IPv6 listeners share a port number: the IPv6 socket takes
    // IPv6 peers only.
    if (res->ai_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));

    int attempt = 0;
    while (::bind(fd, res->ai_addr, res->ai_addrlen) != 0) {
        if (++attempt >= 25) {
            ::close(fd);
            ::freeaddrinfo(res);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::freeaddrinfo(res);
    return fd;
}

int WsSocketStartListening(WsCtx* ctx, int fd)
{
    if (!ctx || fd < 0)
        return -1;
    return ::listen(fd, ctx->Backlog) == 0 ? 0 : -1;
}

int WsSocketListen(WsCtx* ctx, int family, const char* host, const char* port)
{
    const int fd = WsSocketBind(ctx, family, host, port);
    if (fd < 0)
        return fd;
    if (WsSocketStartListening(ctx, fd) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int WsSocketSetNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

bool WsSocketPeer(int fd, std::string& host, std::string& port, bool& ipv6)
{
    sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    std::memset(&ss, 0, sizeof(ss));
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {0};
    if (ss.ss_family == AF_INET6) {
        const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        if (!::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text)))
            return false;
        host = text;
        port = std::to_string(ntohs(a->sin6_port));
        ipv6 = true;
        return true;
    }
    if (ss.ss_family == AF_INET) {
        const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(&ss);
        if (!::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text)))
            return false;
        host = text;
        port = std::to_string(ntohs(a->sin_port));
        ipv6 = false;
        return true;
    }
    return false;
}
