#include "PcmRing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string readAll(PcmRing& ring, int n)
{
    std::string out(size_t(n), '?');
    const qint64 got = ring.read(&out[0], n);
    out.resize(size_t(got));
    return out;
}

} // namespace

TEST(PcmRing, KeepsOrderAndDropsTheOldestWholeFramesWhenFull)
{
    struct Case {
        const char* name;
        std::vector<std::string> pushes;
        int read;
        std::string want;
        qint64 dropped;
    };
    // capacity 8 bytes, 2-byte frames; '\0' marks silence.
    const Case cases[] = {
        {"fits", {"ab", "cd"}, 4, "abcd", 0},
        {"wraps around", {"abcdef", "gh", "ij"}, 8, "cdefghij", 2},
        {"odd overrun rounds up to a frame", {"abcdefg", "hi"}, 8, std::string("cdefghi\0", 8), 2},
        {"one push larger than the ring keeps its newest part", {"ab", "0123456789"}, 8, "23456789", 4},
        {"underrun reads silence", {"ab"}, 6, std::string("ab\0\0\0\0", 6), 0},
    };
    for (const Case& c : cases) {
        PcmRing ring(8, 2);
        for (const auto& p : c.pushes)
            ring.push(p.data(), qint64(p.size()));
        EXPECT_EQ(c.want, readAll(ring, c.read)) << c.name;
        EXPECT_EQ(c.dropped, ring.dropped()) << c.name;
    }
}

TEST(PcmRing, SilenceIsCountedAndReadsStayWholeFrames)
{
    PcmRing ring(16, 4);
    EXPECT_EQ("", readAll(ring, 3)) << "less than a frame reads nothing";
    EXPECT_EQ(std::string(8, '\0'), readAll(ring, 9));
    EXPECT_EQ(8, ring.silence());
    ring.push("wxyz", 4);
    EXPECT_EQ(4, ring.queued());
    EXPECT_EQ("wxyz", readAll(ring, 4));
    EXPECT_EQ(0, ring.queued());
}
