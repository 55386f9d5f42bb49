#pragma once

// Whether a scheduler's worker has gone to sleep for good: asleep, and its
// pass count standing still over a while. One more pass is allowed first:
// a wake-up given before the worker fell asleep (the pulse timer's last,
// or a task's change) is kept by its event and ends that sleep once.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CTimeTaskScheduler.h"

namespace schedtest {

inline bool fallsAsleep(const CTimeTaskScheduler& scheduler)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!scheduler.isAsleep() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return scheduler.isAsleep();
}

inline ::testing::AssertionResult staysAsleep(const CTimeTaskScheduler& scheduler)
{
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!fallsAsleep(scheduler))
            return ::testing::AssertionFailure() << "the worker never fell asleep";
        const uint64_t passes = scheduler.passes();
        // 10 passes or more while it still polled every 5 ms.
        std::this_thread::sleep_for(50ms);
        if (scheduler.passes() == passes)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the idle worker woke on its own";
}

}  // namespace schedtest
