#pragma once

#include <cstdint>

// Traffic counters of one connection: totals and the bytes of the current
// interval per direction. Reading a rate starts a new interval. Interval
// starts are steady-clock milliseconds. Not synchronised.
class CZFlowStatis {
public:
  CZFlowStatis();
  ~CZFlowStatis() = default;

  void AddRecv(uint64_t n);
  void AddSend(uint64_t n);
  uint64_t RecvTotal() const { return m_recvTotal; }
  uint64_t SendTotal() const { return m_sendTotal; }
  // Bytes per second since the previous reading of that direction.
  uint64_t RecvRate();
  uint64_t SendRate();

private:
  static uint64_t Rate(uint64_t& bytes, uint64_t& start);

  uint64_t m_recvTotal = 0;
  uint64_t m_sendTotal = 0;
  uint64_t m_recvBytes = 0;
  uint64_t m_sendBytes = 0;
  uint64_t m_recvStart = 0;
  uint64_t m_sendStart = 0;
};
