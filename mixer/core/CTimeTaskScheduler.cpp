#include "CTimeTaskScheduler.h"

#include "ThreadMultimediaTimer.h"

#include <chrono>
#include <system_error>

CTimeTaskScheduler* CTimeTaskScheduler::instance()
{
    static CTimeTaskScheduler scheduler;
    return &scheduler;
}

CTimeTaskScheduler::CTimeTaskScheduler()
    : m_timer(std::make_unique<ThreadMultimediaTimer>())
{
}

CTimeTaskScheduler::~CTimeTaskScheduler()
{
    stop();
    m_timer->kill();
}

int64_t CTimeTaskScheduler::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int CTimeTaskScheduler::start()
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    if (m_running.load())
        return 0;
    m_timer->kill();
    // Without the timer the worker still runs on its own 5 ms wait time-outs.
    (void)m_timer->arm(kPulseMs, &m_wake);
    m_running.store(true);
    try {
        m_worker = std::thread(&CTimeTaskScheduler::run, this);
    } catch (...) {
        m_running.store(false);
        m_timer->kill();
        throw;
    }
    return 0;
}

int CTimeTaskScheduler::stop()
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    if (!m_running.load())
        return 0;
    // The worker cannot wait for itself; it keeps running.
    if (std::this_thread::get_id() == m_worker.get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    m_running.store(false);
    m_wake.set();
    m_worker.join();
    m_timer->kill();
    return 0;
}

bool CTimeTaskScheduler::isTimerArmed() const
{
    return m_timer->isArmed();
}

int32_t CTimeTaskScheduler::addTask(CTimeTask* task, uint32_t periodMs)
{
    int32_t id;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        id = m_nextId++;
        m_tasks[id] = TaskRecord{task, id, nowMs() + static_cast<int64_t>(periodMs), periodMs};
    }
    m_wake.set();
    return id;
}

int CTimeTaskScheduler::removeTask(int32_t taskId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_tasks.erase(taskId);
    return 0;
}

void CTimeTaskScheduler::run()
{
    while (m_running.load()) {
        const int64_t now = nowMs();
        uint32_t wait = kPulseMs;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto& entry : m_tasks) {
                TaskRecord& rec = entry.second;
                if (rec.due <= now) {
                    if (rec.task != nullptr)
                        rec.task->onTimer(rec.id);
                    rec.due += rec.period;
                }
                // An overdue task wraps to a huge difference and leaves the wait alone.
                const uint32_t ahead = static_cast<uint32_t>(rec.due) - static_cast<uint32_t>(now);
                if (ahead < wait)
                    wait = ahead;
            }
        }
        if (wait != 0)
            m_wake.wait(wait);
    }
}
