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
    // With no active task there is nothing to pulse for.
    if (m_activeTasks.load() != 0)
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

void CTimeTaskScheduler::countActiveLocked()
{
    int active = 0;
    for (const auto& entry : m_tasks)
        if (!entry.second.suspended)
            ++active;
    m_activeTasks.store(active);
}

void CTimeTaskScheduler::updateTimer()
{
    // Not under m_lock: a task that calls stop from inside onTimer holds
    // m_lock and asks for m_stateMutex. Each change stores the count before
    // it gets here, so the last of several racing calls sees the last count.
    std::lock_guard<std::mutex> state(m_stateMutex);
    if (!m_running.load())
        return;
    const bool active = m_activeTasks.load() != 0;
    if (active && !m_timer->isArmed())
        (void)m_timer->arm(kPulseMs, &m_wake);
    else if (!active && m_timer->isArmed())
        m_timer->kill();
}

int32_t CTimeTaskScheduler::addTask(CTimeTask* task, uint32_t periodMs, bool suspended)
{
    int32_t id;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        id = m_nextId++;
        m_tasks[id] = TaskRecord{task, id, nowMs() + static_cast<int64_t>(periodMs), periodMs, suspended};
        countActiveLocked();
    }
    if (!suspended) {
        m_wake.set();
        updateTimer();
    }
    return id;
}

int CTimeTaskScheduler::removeTask(int32_t taskId)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_tasks.erase(taskId) == 0)
            return 0;
        countActiveLocked();
    }
    updateTimer();
    return 0;
}

int CTimeTaskScheduler::suspendTask(int32_t taskId)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_tasks.find(taskId);
        if (it == m_tasks.end() || it->second.suspended)
            return 0;
        it->second.suspended = true;
        countActiveLocked();
    }
    // The worker finds nothing active at its next pass and goes to sleep.
    updateTimer();
    return 0;
}

int CTimeTaskScheduler::resumeTask(int32_t taskId)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_tasks.find(taskId);
        if (it == m_tasks.end() || !it->second.suspended)
            return 0;
        it->second.suspended = false;
        it->second.due = nowMs() + static_cast<int64_t>(it->second.period);
        countActiveLocked();
    }
    m_wake.set();
    updateTimer();
    return 0;
}

void CTimeTaskScheduler::run()
{
    while (m_running.load()) {
        m_passes.fetch_add(1);
        const int64_t now = nowMs();
        uint32_t wait = kPulseMs;
        bool active = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto& entry : m_tasks) {
                TaskRecord& rec = entry.second;
                if (rec.suspended)
                    continue;
                active = true;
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
        if (!active) {
            // addTask, resumeTask and stop set the event; a wake-up given
            // since the pass began is kept by it.
            m_asleep.store(true);
            m_wake.waitForever();
            m_asleep.store(false);
        } else if (wait != 0) {
            m_wake.wait(wait);
        }
    }
}
