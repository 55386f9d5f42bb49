#pragma once
// Lets at most a fixed number of events through per time window, and
// counts those it held back so that the next one let through can say how
// many went unreported. Thread-safe; the clock (milliseconds, any origin)
// is injectable for tests.
#include <cstdint>
#include <functional>
#include <mutex>

class CRateGate {
public:
    CRateGate(uint32_t perWindow, uint32_t windowMs, std::function<int64_t()> clock);

    // True when this event may go; dropped gets the number held back since
    // the last event that went.
    bool Pass(uint64_t& dropped);

private:
    const uint32_t m_perWindow;
    const uint32_t m_windowMs;
    std::function<int64_t()> m_clock;
    std::mutex m_mtx;
    int64_t m_windowStart = 0;
    bool m_started = false;
    uint32_t m_passed = 0;
    uint64_t m_dropped = 0;
};
