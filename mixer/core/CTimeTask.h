#pragma once

#include <cstdint>

// A periodic task of CTimeTaskScheduler. The scheduler keeps a raw pointer;
// whoever created the task owns it and may delete it once removeTask returned.
class CTimeTask {
public:
    virtual ~CTimeTask() = default;
    // Called on the scheduler's worker thread with the id addTask returned.
    virtual void onTimer(int32_t taskId) = 0;
};
