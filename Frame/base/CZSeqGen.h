#pragma once

#include <cstdint>
#include <mutex>
#include <set>

// The rule of a sequence generator.
struct CZSeqRule {
  bool Ascending = true;
  uint64_t Minimum = 0;
  uint64_t Maximum = UINT64_MAX;
  uint64_t Step = 1;
  bool Wrap = true;
  std::set<uint64_t> Skip;
};

// The rule shared by the process-wide generators (packet sequence,
// connection id, KCP control sequence): 1 .. 4294967294 ascending, wrapping,
// so 0 is free to mean "not assigned" and 4294967295 never occurs.
CZSeqRule MakeWireSeqRule();

// A sequence generator. Each draw is atomic (an internal mutex), so one
// generator can be shared by every thread of the process.
class CZSeqGen {
public:
  CZSeqGen() = default;
  ~CZSeqGen() = default;

  CZSeqGen(const CZSeqGen&) = delete;
  CZSeqGen& operator=(const CZSeqGen&) = delete;

  // Stores the rule. Minimum > Maximum: -1 and the current value is kept;
  // else the current value restarts at the rule's first value and 0.
  int SetRule(const CZSeqRule& rule);

  // Returns the current value and advances it.
  uint64_t Next();

  // Moves the current value (the next one Next returns) to value; -1 when it
  // lies outside [Minimum, Maximum]. Lets a long-running range be resumed.
  int SetCurrent(uint64_t value);

private:
  std::mutex m_mutex;
  uint64_t m_current = 0;
  CZSeqRule m_rule;
};
