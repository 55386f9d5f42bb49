#pragma once
// A whole-number argument of a benchmark's command line.
#include <cstdlib>

// The number text spells, when it is all digits (a sign allowed) and
// within low..high; false and out unchanged otherwise.
inline bool parseArgNumber(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || end == text || v < low || v > high)
        return false;
    out = int(v);
    return true;
}
