#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Stands in for the adaptor's 16 ms sleep: the worker waits in pace()
// until the test lets exactly one more pass run, so that what counts as
// "within one pass" is decided by the test, not by the machine's speed.
class StepPacer {
public:
    void pace()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_parked;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_allowed > 0 || m_free; });
        if (m_allowed > 0)
            --m_allowed;
        if (m_free) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits (at most limit) until the worker has come to pace() n times in all.
    bool waitParked(int n, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_parked >= n; });
    }
    // Lets one pass run and waits (at most limit) until the worker is back.
    bool step(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        int target;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_allowed;
            target = m_parked + 1;
        }
        m_cv.notify_all();
        return waitParked(target, limit);
    }
    // From now on the worker runs freely (before the adaptor is destroyed).
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_parked = 0;
    int m_allowed = 0;
    bool m_free = false;
};
