#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Auto-reset wake-up event. set() leaves the event signalled until one wait
// consumes it; pulse() only releases a thread that is waiting at that moment
// and is lost otherwise.
class WakeEvent {
public:
    void set();
    void pulse();
    // Waits at most timeoutMs; true when set() or pulse() ended the wait.
    bool wait(uint32_t timeoutMs);
    // Waits until set() or pulse() ends the wait.
    void waitForever();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
    uint64_t m_pulses = 0;
};
