#include "base/CZFlowStatis.h"

#include "base/ZTime.h"

CZFlowStatis::CZFlowStatis() {
  const uint64_t now = static_cast<uint64_t>(GetSteadyMs());
  m_recvStart = now;
  m_sendStart = now;
}

void CZFlowStatis::AddRecv(uint64_t n) {
  m_recvTotal += n;
  m_recvBytes += n;
}

void CZFlowStatis::AddSend(uint64_t n) {
  m_sendTotal += n;
  m_sendBytes += n;
}

uint64_t CZFlowStatis::RecvRate() { return Rate(m_recvBytes, m_recvStart); }

uint64_t CZFlowStatis::SendRate() { return Rate(m_sendBytes, m_sendStart); }

uint64_t CZFlowStatis::Rate(uint64_t& bytes, uint64_t& start) {
  const uint64_t now = static_cast<uint64_t>(GetSteadyMs());
  uint64_t elapsed = now - start;
  if (elapsed <= 1) {
    elapsed = 1;
  }
  const uint64_t rate = (bytes * 1000) / elapsed;
  start = now;
  bytes = 0;
  return rate;
}
