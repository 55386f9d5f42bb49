// The pace of keymap changes on a given clock.
#include "KeymapChangePace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KeymapChangePace, AtMostSoManyChangesInAnyWindow)
{
    struct Case {
        const char* what;
        std::vector<int64_t> changes;  // made at these times
        int64_t now;
        int64_t wait;
    };
    const Case cases[] = {
        {"none yet", {}, 0, 0},
        {"room left in the window", {0, 10, 20}, 30, 0},
        {"the window is full", {0, 10, 20, 30}, 40, 60},
        {"the oldest of the last four leaves it", {0, 10, 20, 30}, 100, 0},
        {"only the last four count", {0, 10, 20, 30, 150, 160}, 170, 0},
        {"a burst after a pause", {0, 200, 201, 202, 203}, 204, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeymapChangePace pace(4, 100);
        for (int64_t t : c.changes)
            pace.changed(t);
        EXPECT_EQ(pace.waitBefore(c.now), c.wait);
    }
}

}  // namespace
