#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// Loopback UDP relay in front of the receiving objects: each route takes the
// RTP datagrams of one sender on its own port and passes them on unchanged
// to one receiving port, noting when it passed on the last packet (marker)
// of each access unit. That moment is where the frame latency is measured
// from, without touching the receiving side.
class RtpRelay {
public:
    using Clock = std::chrono::steady_clock;
    struct UnitEnd {
        uint32_t timestamp;   // RTP timestamp of the unit
        Clock::time_point sent; // just before the marker packet went on
    };

    RtpRelay() = default;
    ~RtpRelay();
    RtpRelay(const RtpRelay&) = delete;
    RtpRelay& operator=(const RtpRelay&) = delete;

    // A route from a new port on 127.0.0.1 to 127.0.0.1:targetPort (and, when
    // mirrorPort is set, the same datagrams to 127.0.0.1:mirrorPort as well,
    // right after). Returns the port the sender should use, or -1.
    int addRoute(int targetPort, int mirrorPort = 0);
    int start();
    void stop();

    // Valid after stop().
    const std::vector<UnitEnd>& unitEnds(size_t route) const { return m_routes[route]->ends; }
    uint64_t packets(size_t route) const { return m_routes[route]->packets; }
    pid_t threadId() const { return m_tid.load(); }

private:
    struct Route {
        int fd = -1;
        int port = 0;
        int targetPort = 0;
        int mirrorPort = 0;
        uint64_t packets = 0;
        std::vector<UnitEnd> ends;
    };
    void run();

    std::vector<std::unique_ptr<Route>> m_routes;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<pid_t> m_tid{0};
    int m_epoll = -1;
};
