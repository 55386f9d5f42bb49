#include "MixPcm.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct MixCase {
    const char* name;
    std::vector<int32_t> sums;       // wanted sum of the inputs at each index
    std::vector<int16_t> expected;
    int minInputs;                   // fewest inputs that can hold the sums
};

// Splits each sum over `count` inputs so that every input stays in 16 bits.
std::vector<std::vector<int16_t>> split(const std::vector<int32_t>& sums, int count)
{
    std::vector<std::vector<int16_t>> inputs(count, std::vector<int16_t>(sums.size()));
    for (size_t i = 0; i < sums.size(); ++i) {
        int32_t rest = sums[i];
        for (int k = 0; k < count; ++k) {
            const int32_t part = (k == count - 1) ? rest : rest / (count - k);
            inputs[k][i] = int16_t(part);
            rest -= part;
        }
    }
    return inputs;
}

TEST(MixPcm, AdaptiveGainTable)
{
    const MixCase cases[] = {
        {"gain drops and recovers", {40000, 40000, 10000, 10000}, {32767, 32767, 9933, 9935}, 2},
        {"clamp from the scaled value", {30000, 33000, 33000, 20000}, {30000, 32767, 32767, 19995}, 2},
        {"negative clamp", {-40000, -40000, 10000}, {-32768, -32768, 9933}, 2},
        {"within range stays", {32767, -32768, 0, 1, -1}, {32767, -32768, 0, 1, -1}, 2},
        // g = 0.1 after the clamp, 0.128125 after the recovery step
        {"ten loud inputs", {327670, 100}, {32767, 12}, 10},
    };
    for (const MixCase& c : cases) {
        for (int count : {2, 3, 10}) {
            if (count < c.minInputs)
                continue;
            const auto inputs = split(c.sums, count);
            std::vector<const int16_t*> ptrs;
            for (const auto& in : inputs)
                ptrs.push_back(in.data());
            std::vector<int16_t> out(c.sums.size(), 0x5555);
            mixPcm(ptrs.data(), count, int(c.sums.size()), out.data());
            EXPECT_EQ(out, c.expected) << c.name << " with " << count << " inputs";
        }
    }
}

TEST(MixPcm, GainStartsAtOneOnEveryCall)
{
    std::vector<int16_t> a = {20000, 5000}, b = {20000, 5000};
    const int16_t* in[] = {a.data(), b.data()};
    std::vector<int16_t> out(2);
    mixPcm(in, 2, 2, out.data());
    EXPECT_EQ(out, (std::vector<int16_t>{32767, 8248}));
    std::vector<int16_t> c = {5000}, d = {5000};
    const int16_t* quiet[] = {c.data(), d.data()};
    mixPcm(quiet, 2, 1, out.data());
    EXPECT_EQ(out[0], 10000);
}

TEST(MixPcm, OneInputIsCopiedAndNoInputIsSilence)
{
    std::vector<int16_t> a = {-32768, 32767, 123, -5};
    const int16_t* in[] = {a.data()};
    std::vector<int16_t> out(4, 7);
    mixPcm(in, 1, 4, out.data());
    EXPECT_EQ(out, a);
    mixPcm(in, 0, 4, out.data());
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 0, 0}));
}

} // namespace
