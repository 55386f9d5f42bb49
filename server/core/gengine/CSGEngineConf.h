#pragma once
// Options of the group engine.
#include <cstdint>

struct CSGEngineConf
{
    uint32_t ModCount = 8;
    // Each module runs its own worker; off: nodes run on the pushing thread.
    bool BThread = true;
};
