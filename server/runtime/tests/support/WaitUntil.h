#pragma once
// Waits for something another thread does: polls pred every 2 ms until it
// holds (true) or limit has passed (false).
#include <chrono>
#include <functional>
#include <thread>

inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
