#include "server/CRateGate.h"

CRateGate::CRateGate(uint32_t perWindow, uint32_t windowMs, std::function<int64_t()> clock)
    : m_perWindow(perWindow), m_windowMs(windowMs), m_clock(std::move(clock))
{
}

bool CRateGate::Pass(uint64_t& dropped)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    const int64_t now = m_clock();
    if (!m_started || now - m_windowStart >= static_cast<int64_t>(m_windowMs)) {
        m_started = true;
        m_windowStart = now;
        m_passed = 0;
    }
    if (m_passed >= m_perWindow) {
        ++m_dropped;
        return false;
    }
    ++m_passed;
    dropped = m_dropped;
    m_dropped = 0;
    return true;
}
