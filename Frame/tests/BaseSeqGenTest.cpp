#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "base/CZSeqGen.h"

namespace {

CZSeqRule Rule(bool asc, uint64_t lo, uint64_t hi, uint64_t step, bool wrap,
               std::set<uint64_t> skip = {}) {
  CZSeqRule r;
  r.Ascending = asc;
  r.Minimum = lo;
  r.Maximum = hi;
  r.Step = step;
  r.Wrap = wrap;
  r.Skip = std::move(skip);
  return r;
}

std::vector<uint64_t> Draw(CZSeqGen& g, size_t n) {
  std::vector<uint64_t> v;
  for (size_t i = 0; i < n; ++i) {
    v.push_back(g.Next());
  }
  return v;
}

}  // namespace

TEST(BaseSeqGen, FreshGeneratorCountsFromZero) {
  CZSeqGen g;
  EXPECT_EQ(Draw(g, 3), (std::vector<uint64_t>{0, 1, 2}));
}

TEST(BaseSeqGen, RuleTable) {
  struct Case {
    const char* name;
    CZSeqRule rule;
    std::vector<uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"wrap with skip of the minimum", Rule(true, 1, 10, 1, true, {1}),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 3}},
      {"no wrap sticks at the maximum", Rule(true, 1, 10, 1, false, {1}),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}},
      {"step passing the maximum wraps", Rule(true, 1, 10, 3, true), {1, 4, 7, 10, 1, 4}},
      {"descending passing the minimum", Rule(false, 0, 5, 2, true), {5, 3, 1, 5, 3}},
      {"descending without wrap sticks", Rule(false, 0, 5, 2, false), {5, 3, 1, 0, 0}},
      {"skip in the middle", Rule(true, 1, 6, 1, true, {3, 4}), {1, 2, 5, 6, 1, 2}},
      {"ascending past 2^64 wraps", Rule(true, UINT64_MAX - 2, UINT64_MAX, 2, true),
       {UINT64_MAX - 2, UINT64_MAX, UINT64_MAX - 2}},
      {"wire rule", MakeWireSeqRule(), {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CZSeqGen g;
    ASSERT_EQ(g.SetRule(c.rule), 0);
    EXPECT_EQ(Draw(g, c.expected.size()), c.expected);
  }
}

TEST(BaseSeqGen, OnlySkippedValuesLeftDoesNotHang) {
  CZSeqGen g;
  ASSERT_EQ(g.SetRule(Rule(true, 1, 3, 1, true, {1, 2, 3})), 0);
  const auto v = Draw(g, 3);  // must return, whatever it hands out
  EXPECT_EQ(v.size(), 3u);
  CZSeqGen h;
  ASSERT_EQ(h.SetRule(Rule(true, 1, 3, 1, false, {3})), 0);
  EXPECT_EQ(Draw(h, 4), (std::vector<uint64_t>{1, 2, 3, 3}));
}

TEST(BaseSeqGen, BadRuleKeepsCurrentValue) {
  CZSeqGen g;
  ASSERT_EQ(g.SetRule(Rule(true, 1, 10, 1, true)), 0);
  EXPECT_EQ(Draw(g, 3), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(g.SetRule(Rule(true, 5, 4, 1, true)), -1);
  EXPECT_EQ(g.Next(), 4u);
}

TEST(BaseSeqGen, WireRuleWrapsFromTopToOne) {
  CZSeqGen g;
  ASSERT_EQ(g.SetRule(MakeWireSeqRule()), 0);
  ASSERT_EQ(g.SetCurrent(4294967293ULL), 0);
  EXPECT_EQ(Draw(g, 4), (std::vector<uint64_t>{4294967293ULL, 4294967294ULL, 1, 2}));
  EXPECT_EQ(g.SetCurrent(0), -1);
  EXPECT_EQ(g.SetCurrent(4294967295ULL), -1);
}

TEST(BaseSeqGen, EightThreadsAcrossTheWrapDrawNoDuplicate) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25000;
  constexpr uint64_t kTop = 4294967294ULL;
  CZSeqGen g;
  ASSERT_EQ(g.SetRule(MakeWireSeqRule()), 0);
  // Start so that the draws run over the top of the range and on from 1.
  const uint64_t start = kTop - (kThreads * kPerThread) / 2 + 1;
  ASSERT_EQ(g.SetCurrent(start), 0);

  std::vector<std::vector<uint64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      got[t].reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) {
        got[t].push_back(g.Next());
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  std::vector<uint64_t> all;
  for (const auto& v : got) {
    // Each thread sees its own draws in generator order.
    for (size_t i = 1; i < v.size(); ++i) {
      const bool ascending = v[i] > v[i - 1];
      const bool wrapped = v[i] < v[i - 1] && v[i - 1] > kTop / 2 && v[i] < kTop / 2;
      EXPECT_TRUE(ascending || wrapped) << v[i - 1] << " then " << v[i];
    }
    all.insert(all.end(), v.begin(), v.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a value was handed out twice";
  // Exactly the expected values: [start, top] and [1, rest].
  const uint64_t upper = kTop - start + 1;
  const uint64_t lower = kThreads * kPerThread - upper;
  ASSERT_EQ(all.size(), upper + lower);
  EXPECT_EQ(all.front(), 1u);
  EXPECT_EQ(all[lower - 1], lower);
  EXPECT_EQ(all[lower], start);
  EXPECT_EQ(all.back(), kTop);
  EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
}
