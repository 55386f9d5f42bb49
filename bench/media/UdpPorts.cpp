#include "UdpPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <set>

bool udpPortFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

int freePortBase(int count, int lowest, int slots)
{
    static std::mt19937 rng{std::random_device{}()};
    static std::set<int> given;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int base = lowest + 8 * int(rng() % unsigned(slots));
        if (given.count(base))
            continue;
        bool free = true;
        for (int i = 0; i < count && free; ++i)
            free = udpPortFree(base + i);
        if (free) {
            given.insert(base);
            return base;
        }
    }
    return -1;
}
