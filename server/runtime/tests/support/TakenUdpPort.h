#pragma once
// A UDP socket bound to a port of 127.0.0.1 the system chose, held open for
// the object's life: a port that a socket under test cannot bind.
#include <cstdint>

class TakenUdpPort {
public:
    TakenUdpPort();
    ~TakenUdpPort();
    TakenUdpPort(const TakenUdpPort&) = delete;
    TakenUdpPort& operator=(const TakenUdpPort&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};
