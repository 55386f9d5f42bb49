#include "base/CZCond.h"

#include <chrono>

namespace {
constexpr unsigned kMaxWaitMs = 864000000u;  // ten days
}

int CZCond::Lock() {
  m_mutex.lock();
  return 0;
}

bool CZCond::TryLock() { return m_mutex.try_lock(); }

void CZCond::Unlock() { m_mutex.unlock(); }

void CZCond::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cond.wait(lock);
}

bool CZCond::WaitFor(unsigned ms) {
  if (ms == 0) {
    return false;
  }
  const bool capped = ms > kMaxWaitMs;
  const unsigned waitMs = capped ? kMaxWaitMs : ms;
  std::unique_lock<std::mutex> lock(m_mutex);
  const std::cv_status st = m_cond.wait_for(lock, std::chrono::milliseconds(waitMs));
  return capped || st == std::cv_status::no_timeout;
}

void CZCond::Signal() { m_cond.notify_one(); }

void CZCond::Broadcast() { m_cond.notify_all(); }
