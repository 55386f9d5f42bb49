#pragma once
// Checks of an idle trim whose periods the test ends itself (a CIdleTrim
// without a loop).
#include <chrono>
#include <thread>

#include "engine/CIdleTrim.h"

// Ends periods until one is quiet, a short pause apart: a loop on a loaded
// machine may note the last of a burst a period or two after the first, and
// those periods are busy too. The first quiet period's result (1 trimmed, -1
// nothing to give back), or 0 when the burst never ended.
inline int CheckUntilQuiet(CIdleTrim& trim, int periods = 50)
{
    int result = 0;
    for (int i = 0; i < periods && result == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        result = trim.Check();
    }
    return result;
}
