#pragma once

#include <cstdint>
#include <string>

// Outcome of one sending attempt or rule check.
struct CNetResult {
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kFailed = 10;

  int32_t Code = kOk;  // 0 success or still pending, 10 failure
  std::string Text;    // empty while pending
};
