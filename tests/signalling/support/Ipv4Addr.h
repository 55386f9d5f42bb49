#pragma once
// An IPv4 socket address for the test clients and the process helper.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

// host in host byte order (INADDR_LOOPBACK, INADDR_ANY); port 0: any port.
inline sockaddr_in Ipv4Addr(uint32_t host, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(port);
    return a;
}
