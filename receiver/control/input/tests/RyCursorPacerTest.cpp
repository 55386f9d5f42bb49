// When remote input looks at the cursor's shape while a sender moves the
// pointer, on a clock of the test's own.
#include "RyCursorPacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Step {
    char what;     // 'm' a move, 'l' a look
    qint64 at;     // when
    qint64 dueAt;  // the next look due afterwards (-1: none)
};

TEST(RyCursorPacer, LooksAtOnceAfterQuietThenAtMostOncePerIntervalAndOnceMoreAfterTheLast)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing moved, nothing is due", {{'l', 0, -1}}},
        {"the first move is looked at at once", {{'m', 1000, 1000}}},
        {"moves after a look wait for the interval",
         {{'m', 1000, 1000}, {'l', 1000, 1250}, {'m', 1001, 1250}, {'m', 1100, 1250}, {'l', 1250, 1500}}},
        {"a look after moves is followed by one more, then by none",
         {{'m', 1000, 1000}, {'l', 1000, 1250}, {'l', 1250, -1}}},
        {"a move long after the last look is looked at at once",
         {{'m', 1000, 1000}, {'l', 1000, 1250}, {'l', 1250, -1}, {'m', 9000, 9000}}},
        {"a late look still counts from when it happened",
         {{'m', 1000, 1000}, {'l', 1400, 1650}, {'m', 1500, 1650}, {'l', 1700, 1950}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RyCursorPacer pacer(250);
        for (const Step& s : c.steps) {
            if (s.what == 'm')
                pacer.moved(s.at);
            else
                pacer.looked(s.at);
            EXPECT_EQ(pacer.dueAt(), s.dueAt) << s.what << " at " << s.at;
        }
    }
}

// A steady stream of moves, one a millisecond for ten seconds: the looks
// (made as soon as they are due) come at most once per interval.
TEST(RyCursorPacer, AStreamOfMovesIsLookedAtFourTimesASecond)
{
    RyCursorPacer pacer(250);
    int looks = 0;
    for (qint64 t = 0; t < 10000; ++t) {
        pacer.moved(t);
        const qint64 due = pacer.dueAt();
        if (due >= 0 && due <= t) {
            pacer.looked(t);
            ++looks;
        }
    }
    EXPECT_GE(looks, 39);
    EXPECT_LE(looks, 41);
}

}  // namespace
