#include "ThreadMultimediaTimer.h"

#include "WakeEvent.h"

#include <chrono>
#include <system_error>

ThreadMultimediaTimer::~ThreadMultimediaTimer()
{
    kill();
}

int ThreadMultimediaTimer::arm(uint32_t periodMs, WakeEvent* event)
{
    if (periodMs == 0 || event == nullptr)
        return -1;
    kill();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = false;
    try {
        m_thread = std::thread(&ThreadMultimediaTimer::run, this, periodMs, event);
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

void ThreadMultimediaTimer::kill()
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            return;
        m_quit = true;
        worker = std::move(m_thread);
    }
    m_cond.notify_all();
    if (worker.get_id() != std::this_thread::get_id())
        worker.join();
    else
        worker.detach();
}

bool ThreadMultimediaTimer::isArmed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable();
}

void ThreadMultimediaTimer::run(uint32_t periodMs, WakeEvent* event)
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = clock::now() + period;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (m_cond.wait_until(lock, next, [this] { return m_quit; }))
            break;
        event->pulse();
        const auto now = clock::now();
        next += period;
        while (next <= now)
            next += period;
    }
}
