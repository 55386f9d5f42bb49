#include "CTimeTaskScheduler.h"
#include "SchedulerIdle.h"
#include "WakeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records the scheduler-clock time of every call; may stall in one call.
class RecordingTask : public CTimeTask {
public:
    void onTimer(int32_t taskId) override
    {
        const int64_t now = CTimeTaskScheduler::nowMs();
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(taskId);
            times.push_back(now);
            index = times.size();
        }
        cond.notify_all();
        if (stallAtCall != 0 && index == stallAtCall)
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    }

    bool waitCalls(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, timeout, [&] { return times.size() >= count; });
    }

    std::vector<int64_t> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }

    std::mutex mutex;
    std::condition_variable cond;
    std::vector<int32_t> ids;
    std::vector<int64_t> times;
    size_t stallAtCall = 0;
    int stallMs = 0;
};

int threadCount()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                ++n;
        closedir(dir);
    }
    return n;
}

// A joined thread can still be listed for a moment after the join returns
// (the kernel wakes the joiner before it has released the task): the count
// is given up to a second to come down.
int threadCountSettlingTo(int wanted)
{
    int n = threadCount();
    for (int i = 0; i < 100 && n != wanted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threadCount();
    }
    return n;
}

// The thread count once threads that ended a moment ago are gone from the
// list: the same count three reads in a row, 10 ms apart.
int stableThreadCount()
{
    int n = threadCount(), same = 0;
    for (int i = 0; i < 100 && same < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int m = threadCount();
        same = m == n ? same + 1 : 0;
        n = m;
    }
    return n;
}

TEST(TimeTaskScheduler, IdsCountUpFromZeroAndAreNeverReused)
{
    CTimeTaskScheduler scheduler;
    RecordingTask task;
    EXPECT_EQ(scheduler.addTask(&task, 1000), 0);
    EXPECT_EQ(scheduler.addTask(&task, 1000), 1);
    EXPECT_EQ(scheduler.removeTask(1), 0);
    EXPECT_EQ(scheduler.addTask(&task, 1000), 2);
    EXPECT_EQ(scheduler.removeTask(12345), 0);   // never handed out: ignored
    EXPECT_EQ(scheduler.addTask(&task, 1000), 3);
}

TEST(TimeTaskScheduler, StartTwiceKeepsOneWorkerAndOneTimer)
{
    CTimeTaskScheduler scheduler;
    RecordingTask task;
    std::thread([] {}).join();   // lets tools that watch threads start their own first
    const int before = stableThreadCount();
    EXPECT_EQ(scheduler.start(), 0);
    // Nothing to call yet: the worker only, no 5 ms timer.
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_FALSE(scheduler.isTimerArmed());
    const int32_t id = scheduler.addTask(&task, 1000);
    const int running = threadCount();
    EXPECT_EQ(running, before + 2);   // the worker and the 5 ms timer
    EXPECT_TRUE(scheduler.isTimerArmed());
    EXPECT_EQ(scheduler.start(), 0);
    EXPECT_EQ(threadCount(), running);
    EXPECT_TRUE(scheduler.isTimerArmed());
    scheduler.removeTask(id);
    EXPECT_FALSE(scheduler.isTimerArmed());
    EXPECT_EQ(scheduler.stop(), 0);
    EXPECT_FALSE(scheduler.isRunning());
    EXPECT_FALSE(scheduler.isTimerArmed());
    EXPECT_EQ(threadCountSettlingTo(before), before);
    EXPECT_EQ(scheduler.stop(), 0);
}

TEST(TimeTaskScheduler, TenMsTaskIsNeverEarlyAndKeepsItsRate)
{
    CTimeTaskScheduler scheduler;
    scheduler.start();
    RecordingTask task;
    const int64_t added = CTimeTaskScheduler::nowMs();
    const int32_t id = scheduler.addTask(&task, 10);
    ASSERT_TRUE(task.waitCalls(60, 10s));
    scheduler.removeTask(id);
    scheduler.stop();

    const auto times = task.snapshot();
    for (size_t k = 0; k < times.size(); ++k)
        ASSERT_GE(times[k], added + 10 * int64_t(k + 1)) << "call " << k << " came early";
    // No call is skipped: the 60th call is due at 600 ms and comes soon after.
    EXPECT_LT(times[59] - (added + 600), 100) << "calls fell behind their due times";
    for (int32_t seen : task.ids)
        EXPECT_EQ(seen, id);
}

TEST(TimeTaskScheduler, CatchesUpAfterAStall)
{
    CTimeTaskScheduler scheduler;
    scheduler.start();
    RecordingTask task;
    task.stallAtCall = 5;
    task.stallMs = 60;
    const int64_t added = CTimeTaskScheduler::nowMs();
    const int32_t id = scheduler.addTask(&task, 10);
    ASSERT_TRUE(task.waitCalls(40, 10s));
    scheduler.removeTask(id);
    scheduler.stop();

    const auto times = task.snapshot();
    for (size_t k = 0; k < times.size(); ++k)
        ASSERT_GE(times[k], added + 10 * int64_t(k + 1)) << "call " << k << " came early";
    // The calls that fell due during the stall follow one another at once
    // instead of 10 ms apart.
    int quick = 0;
    for (size_t k = 6; k < 13; ++k)
        if (times[k] - times[k - 1] < 8)
            ++quick;
    EXPECT_GE(quick, 3) << "no catch-up after the stall";
    // Every call is made: by the 40th call the task is back on its due times.
    EXPECT_LT(times[39] - (added + 400), 40) << "calls were lost after the stall";
}

TEST(TimeTaskScheduler, RemoveTaskWaitsForARunningCall)
{
    class SlowTask : public CTimeTask {
    public:
        void onTimer(int32_t) override
        {
            calls.fetch_add(1);
            entered.store(true);
            std::this_thread::sleep_for(100ms);
            finished.store(true);
        }
        std::atomic<int> calls{0};
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    };

    CTimeTaskScheduler scheduler;
    scheduler.start();
    SlowTask task;
    const int32_t id = scheduler.addTask(&task, 10);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!task.entered.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(task.entered.load());
    EXPECT_EQ(scheduler.removeTask(id), 0);
    EXPECT_TRUE(task.finished.load()) << "removeTask returned while onTimer ran";
    const int calls = task.calls.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(task.calls.load(), calls) << "removed task was called again";
    scheduler.stop();
}

TEST(TimeTaskScheduler, RemovingOneTaskLeavesTheOthersRunning)
{
    CTimeTaskScheduler scheduler;
    scheduler.start();
    RecordingTask a, b;
    const int32_t ia = scheduler.addTask(&a, 10);
    const int32_t ib = scheduler.addTask(&b, 10);
    ASSERT_TRUE(a.waitCalls(3, 10s));
    scheduler.removeTask(ia);
    const size_t aCalls = a.count();
    const size_t bCalls = b.count();
    ASSERT_TRUE(b.waitCalls(bCalls + 5, 10s));
    EXPECT_EQ(a.count(), aCalls);
    scheduler.removeTask(ib);
    scheduler.stop();
}

TEST(TimeTaskScheduler, TaskAddedWhileStoppedRunsOnlyAfterStartAndCatchesUp)
{
    CTimeTaskScheduler scheduler;
    RecordingTask task;
    const int64_t added = CTimeTaskScheduler::nowMs();
    const int32_t id = scheduler.addTask(&task, 10);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(task.count(), 0u);

    const int64_t started = CTimeTaskScheduler::nowMs();
    scheduler.start();
    ASSERT_TRUE(task.waitCalls(70, 10s));
    scheduler.removeTask(id);
    scheduler.stop();

    const auto times = task.snapshot();
    EXPECT_GE(times[0], started);
    for (size_t k = 0; k < times.size(); ++k)
        ASSERT_GE(times[k], added + 10 * int64_t(k + 1));
    // The 30 calls that fell due before the start are all made, one per
    // pass, so the 70th call is back near its due time; had they been
    // skipped it would come at least 300 ms late.
    EXPECT_LT(times[69] - (added + 700), 150) << "overdue calls were skipped";
}

TEST(TimeTaskScheduler, NoCallAfterStopAndRestartResumes)
{
    CTimeTaskScheduler scheduler;
    RecordingTask task;
    scheduler.start();
    scheduler.addTask(&task, 10);
    ASSERT_TRUE(task.waitCalls(3, 10s));
    scheduler.stop();
    const size_t calls = task.count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(task.count(), calls);
    scheduler.start();
    EXPECT_TRUE(task.waitCalls(calls + 3, 10s));
    scheduler.stop();
}

TEST(TimeTaskScheduler, StopFromInsideATaskIsRefusedAndTheWorkerGoesOn)
{
    class StoppingTask : public CTimeTask {
    public:
        explicit StoppingTask(CTimeTaskScheduler& s) : scheduler(s) {}
        void onTimer(int32_t) override
        {
            if (calls.fetch_add(1) != 0)
                return;
            try {
                scheduler.stop();
            } catch (const std::system_error& e) {
                refused.store(e.code() == std::errc::resource_deadlock_would_occur);
            }
        }
        CTimeTaskScheduler& scheduler;
        std::atomic<int> calls{0};
        std::atomic<bool> refused{false};
    };

    CTimeTaskScheduler scheduler;
    StoppingTask task(scheduler);
    scheduler.start();
    scheduler.addTask(&task, 10);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (task.calls.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(task.refused.load());
    EXPECT_GE(task.calls.load(), 3);
    EXPECT_TRUE(scheduler.isRunning());
    EXPECT_EQ(scheduler.stop(), 0);
}

TEST(TimeTaskScheduler, WithNothingActiveTheWorkerSleepsAndNoTimerRuns)
{
    CTimeTaskScheduler scheduler;
    RecordingTask task;
    scheduler.start();
    EXPECT_TRUE(schedtest::staysAsleep(scheduler));
    EXPECT_FALSE(scheduler.isTimerArmed());

    // A suspended task leaves it asleep; a task removed while active too.
    const int32_t quiet = scheduler.addTask(&task, 10, true);
    EXPECT_FALSE(scheduler.isTimerArmed());
    const int32_t busy = scheduler.addTask(&task, 10);
    EXPECT_TRUE(scheduler.isTimerArmed());
    ASSERT_TRUE(task.waitCalls(2, 10s));
    scheduler.removeTask(busy);
    EXPECT_FALSE(scheduler.isTimerArmed());
    EXPECT_TRUE(schedtest::staysAsleep(scheduler));
    const size_t calls = task.count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(task.count(), calls);
    for (int32_t seen : task.ids)
        EXPECT_EQ(seen, busy) << "the suspended task was called";
    scheduler.removeTask(quiet);
    scheduler.stop();
}

TEST(TimeTaskScheduler, SuspendedTaskKeepsItsIdAndResumesOnePeriodLater)
{
    CTimeTaskScheduler scheduler;
    RecordingTask task;
    scheduler.start();
    const int32_t id = scheduler.addTask(&task, 10);
    ASSERT_TRUE(task.waitCalls(3, 10s));
    scheduler.suspendTask(id);
    const size_t calls = task.count();   // suspendTask waited for a running call
    EXPECT_FALSE(scheduler.isTimerArmed());
    ASSERT_TRUE(schedtest::fallsAsleep(scheduler));
    EXPECT_EQ(task.count(), calls);
    scheduler.suspendTask(id);           // twice: no change
    scheduler.suspendTask(4711);         // unknown: ignored
    scheduler.resumeTask(4711);

    const int64_t resumed = CTimeTaskScheduler::nowMs();
    scheduler.resumeTask(id);
    EXPECT_TRUE(scheduler.isTimerArmed());
    ASSERT_TRUE(task.waitCalls(calls + 20, 10s));
    scheduler.resumeTask(id);            // active already: no change of its due time
    scheduler.removeTask(id);
    scheduler.stop();
    const auto times = task.snapshot();
    // No catch-up for the time it slept; the rhythm starts again from the resume.
    for (size_t k = calls; k < calls + 20; ++k)
        ASSERT_GE(times[k], resumed + 10 * int64_t(k - calls + 1)) << "call " << k << " came early";
    EXPECT_LT(times[calls + 19] - (resumed + 200), 100) << "calls fell behind after the resume";
    for (int32_t seen : task.ids)
        EXPECT_EQ(seen, id);
}

TEST(TimeTaskScheduler, InstanceIsOneObject)
{
    EXPECT_EQ(CTimeTaskScheduler::instance(), CTimeTaskScheduler::instance());
    EXPECT_FALSE(CTimeTaskScheduler::instance()->isRunning());
}

TEST(WakeEvent, SetIsKeptUntilAWaitTakesItButAPulseIsNot)
{
    WakeEvent event;
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(20));    // auto-reset: consumed by the first wait

    event.pulse();                   // nobody waits: the pulse is lost
    EXPECT_FALSE(event.wait(20));

    std::thread pulser([&] {
        std::this_thread::sleep_for(30ms);
        event.pulse();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(event.wait(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
    pulser.join();
}

} // namespace
