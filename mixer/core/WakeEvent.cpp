#include "WakeEvent.h"

#include <chrono>

void WakeEvent::set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_one();
}

void WakeEvent::pulse()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pulses;
    }
    m_cond.notify_one();
}

bool WakeEvent::wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t pulsesBefore = m_pulses;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool woken = m_cond.wait_until(lock, deadline, [&] {
        return m_signalled || m_pulses != pulsesBefore;
    });
    m_signalled = false;
    return woken;
}

void WakeEvent::waitForever()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t pulsesBefore = m_pulses;
    m_cond.wait(lock, [&] { return m_signalled || m_pulses != pulsesBefore; });
    m_signalled = false;
}
