#pragma once
#include "CounterPattern.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Draws the counter on the root window of an X display from a thread of
// its own, as often as every periodUs, each time with the moment it is
// drawn. The pattern goes out between a server grab and its release, so a
// screen grab sees either the old value or the new one, never half of each.
// With scroll set, a textured band below the counter moves by a few pixels
// sixty times a second, like a page that scrolls, so the encoder has
// motion to code and not only a still desktop.
class ScreenCounter {
public:
    ScreenCounter(int width, int height, const CounterPattern& pattern)
        : m_width(width)
        , m_height(height)
        , m_pattern(pattern)
    {
    }
    ~ScreenCounter();
    ScreenCounter(const ScreenCounter&) = delete;
    ScreenCounter& operator=(const ScreenCounter&) = delete;

    // False when the display cannot be opened.
    bool start(const std::string& display, int periodUs, bool scroll);
    void stop();

    uint64_t draws() const { return m_draws.load(); }
    // Longest time between two draws so far, in microseconds.
    uint64_t longestGapUs() const { return m_longestGap.load(); }
    void resetGap() { m_longestGap.store(0); }
    pid_t threadId() const { return m_tid.load(); }
    // The moment (CLOCK_MONOTONIC µs) each value went to the server, in order.
    std::vector<uint64_t> drawTimes() const;
    // Whether the drawing thread got a real-time priority (it asks for one).
    bool realTime() const { return m_realTime.load(); }

private:
    void run(void* display, int periodUs, bool scroll);

    int m_width;
    int m_height;
    CounterPattern m_pattern;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_draws{0};
    std::atomic<uint64_t> m_longestGap{0};
    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_realTime{false};
    mutable std::mutex m_logMutex;
    std::vector<uint64_t> m_drawTimes;
};

// Microseconds of CLOCK_MONOTONIC, the clock the pattern carries.
uint64_t monotonicMicros();
