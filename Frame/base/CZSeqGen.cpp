#include "base/CZSeqGen.h"

CZSeqRule MakeWireSeqRule() {
  CZSeqRule rule;
  rule.Ascending = true;
  rule.Minimum = 1;
  rule.Maximum = 4294967294ULL;
  rule.Step = 1;
  rule.Wrap = true;
  return rule;
}

int CZSeqGen::SetRule(const CZSeqRule& rule) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rule = rule;
  if (m_rule.Minimum > m_rule.Maximum) {
    return -1;
  }
  m_current = m_rule.Ascending ? m_rule.Minimum : m_rule.Maximum;
  return 0;
}

int CZSeqGen::SetCurrent(uint64_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (value < m_rule.Minimum || value > m_rule.Maximum) {
    return -1;
  }
  m_current = value;
  return 0;
}

uint64_t CZSeqGen::Next() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const uint64_t result = m_current;
  uint64_t prev = result;
  // Every extra round lands on a skipped value; more rounds than skipped
  // values means the walk cycles without an acceptable value.
  size_t rounds = 0;
  for (;;) {
    uint64_t next;
    if (m_rule.Ascending) {
      next = prev + m_rule.Step;
      if ((prev <= m_rule.Maximum && next > m_rule.Maximum) || next < prev) {
        next = m_rule.Wrap ? m_rule.Minimum : m_rule.Maximum;
      }
    } else {
      next = prev - m_rule.Step;
      if ((prev >= m_rule.Minimum && next < m_rule.Minimum) || next > prev) {
        next = m_rule.Wrap ? m_rule.Maximum : m_rule.Minimum;
      }
    }
    m_current = next;
    if (next == result || m_rule.Skip.find(next) == m_rule.Skip.end()) {
      break;
    }
    if (next == prev || ++rounds > m_rule.Skip.size()) {
      break;  // only skipped values are left: hand out where the walk stands
    }
    prev = next;
  }
  return result;
}
