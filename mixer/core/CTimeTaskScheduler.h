#pragma once

#include "CTimeTask.h"
#include "WakeEvent.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class MultimediaTimer;

// Calls periodic tasks on one worker thread. A 5 ms multimedia timer wakes
// the worker, which calls every task whose due time has come, in ascending
// id order, while it holds the task lock. A task that fell behind is called
// once per pass until it has caught up, so no call is lost.
//
// An onTimer must not call addTask, removeTask or stop of its own scheduler.
class CTimeTaskScheduler {
public:
    // The scheduler of this library, created on first use.
    static CTimeTaskScheduler* instance();

    CTimeTaskScheduler();
    ~CTimeTaskScheduler();
    CTimeTaskScheduler(const CTimeTaskScheduler&) = delete;
    CTimeTaskScheduler& operator=(const CTimeTaskScheduler&) = delete;

    // Arms the wake-up timer and starts the worker; a no-op when running.
    // A failure to create the worker surfaces as std::system_error.
    int start();
    // Ends the worker and kills the timer; a no-op when stopped.
    int stop();
    // Registers task with a period in milliseconds; first due one period from
    // now. Ids count 0, 1, 2, ... and are never reused.
    int32_t addTask(CTimeTask* task, uint32_t periodMs);
    // Unregisters taskId; returns only after a running call of that task has
    // ended. Unknown ids are ignored.
    int removeTask(int32_t taskId);

    bool isRunning() const { return m_running.load(); }
    bool isTimerArmed() const;

    // The scheduler's clock: milliseconds of the steady clock.
    static int64_t nowMs();

private:
    struct TaskRecord {
        CTimeTask* task;
        int32_t id;
        int64_t due;
        uint32_t period;
    };

    void run();

    static constexpr uint32_t kPulseMs = 5;

    std::mutex m_stateMutex;       // serialises start and stop
    std::atomic<bool> m_running{false};
    int32_t m_nextId = 0;
    std::mutex m_lock;             // guards m_tasks and m_nextId
    std::map<int32_t, TaskRecord> m_tasks;
    std::thread m_worker;
    WakeEvent m_wake;
    std::unique_ptr<MultimediaTimer> m_timer;
};
