#include "base/CZCond.h"

#include <chrono>

int CZCond::Lock() {
  m_mutex.lock();
  return 0;
}

bool CZCond::TryLock() { return m_mutex.try_lock(); }

void CZCond::Unlock() { m_mutex.unlock(); }

bool CZCond::Take() {
  if (m_tokens == 0) {
    return false;
  }
  --m_tokens;
  return true;
}

void CZCond::Wait() {
  std::unique_lock<std::mutex> lock(m_state);
  if (m_kept) {
    m_kept = false;
    return;
  }
  ++m_waiters;
  m_cond.wait(lock, [this] { return Take(); });
  --m_waiters;
}

bool CZCond::WaitFor(unsigned ms) {
  if (ms == 0) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitSpan(ms));
  std::unique_lock<std::mutex> lock(m_state);
  if (m_kept) {
    m_kept = false;
    return true;
  }
  ++m_waiters;
  const bool woken = m_cond.wait_until(lock, deadline, [this] { return Take(); });
  --m_waiters;
  return woken;
}

void CZCond::Signal() {
  {
    std::lock_guard<std::mutex> lock(m_state);
    if (m_waiters == 0) {
      m_kept = true;
      return;
    }
    if (m_tokens >= m_waiters) {
      return;  // every waiter is already on its way out
    }
    ++m_tokens;
  }
  m_cond.notify_one();
}

void CZCond::Broadcast() {
  {
    std::lock_guard<std::mutex> lock(m_state);
    if (m_waiters == 0) {
      m_kept = true;
      return;
    }
    m_tokens = m_waiters;
  }
  m_cond.notify_all();
}

unsigned CZCond::Waiters() {
  std::lock_guard<std::mutex> lock(m_state);
  return m_waiters;
}
