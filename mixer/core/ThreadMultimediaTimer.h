#pragma once

#include "MultimediaTimer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// Linux multimedia timer: a thread of its own that pulses the event on
// steady-clock deadlines spaced by the period. Missed deadlines are skipped,
// never delivered in a burst.
class ThreadMultimediaTimer : public MultimediaTimer {
public:
    ThreadMultimediaTimer() = default;
    ~ThreadMultimediaTimer() override;
    ThreadMultimediaTimer(const ThreadMultimediaTimer&) = delete;
    ThreadMultimediaTimer& operator=(const ThreadMultimediaTimer&) = delete;

    int arm(uint32_t periodMs, WakeEvent* event) override;
    void kill() override;
    bool isArmed() const override;

private:
    void run(uint32_t periodMs, WakeEvent* event);

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_quit = false;
    std::thread m_thread;
};
