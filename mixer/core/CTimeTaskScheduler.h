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
// A task can be suspended (it keeps its id but is not called). While no
// task is active the timer is not armed and the worker sleeps until a task
// is added or resumed, or the scheduler stops.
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
    // now. Ids count 0, 1, 2, ... and are never reused. A task added
    // suspended is not called before resumeTask.
    int32_t addTask(CTimeTask* task, uint32_t periodMs, bool suspended = false);
    // Unregisters taskId; returns only after a running call of that task has
    // ended. Unknown ids are ignored.
    int removeTask(int32_t taskId);
    // Stops calling taskId until resumeTask; returns only after a running
    // call of that task has ended. Unknown ids are ignored.
    int suspendTask(int32_t taskId);
    // Calls a suspended taskId again, first one period from now (as a task
    // just added). Unknown or active ids are ignored.
    int resumeTask(int32_t taskId);

    bool isRunning() const { return m_running.load(); }
    bool isTimerArmed() const;
    // Worker passes so far (each pass looks at the due times once): while
    // nothing is active the count stands still.
    uint64_t passes() const { return m_passes.load(); }
    // True while the worker waits with no time-out (no active task).
    bool isAsleep() const { return m_asleep.load(); }

    // The scheduler's clock: milliseconds of the steady clock.
    static int64_t nowMs();

private:
    struct TaskRecord {
        CTimeTask* task;
        int32_t id;
        int64_t due;
        uint32_t period;
        bool suspended;
    };

    void run();
    // Stores the number of tasks that are not suspended (under m_lock).
    void countActiveLocked();
    // Arms the timer while a task is active and kills it otherwise (running only).
    void updateTimer();

    static constexpr uint32_t kPulseMs = 5;

    std::mutex m_stateMutex;       // serialises start and stop
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_passes{0};
    std::atomic<bool> m_asleep{false};
    std::atomic<int> m_activeTasks{0};
    int32_t m_nextId = 0;
    std::mutex m_lock;             // guards m_tasks and m_nextId
    std::map<int32_t, TaskRecord> m_tasks;
    std::thread m_worker;
    WakeEvent m_wake;
    std::unique_ptr<MultimediaTimer> m_timer;
};
