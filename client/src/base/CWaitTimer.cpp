#include "base/CWaitTimer.h"

#include <chrono>

#include "base/ZTime.h"

CWaitTimer::CWaitTimer(std::function<void(uint64_t)> onExpire) : m_onExpire(std::move(onExpire)) {
  m_thread.start(*this);
  m_started = true;
}

CWaitTimer::~CWaitTimer() { Shutdown(); }

void CWaitTimer::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
    m_armed = false;
    ++m_gen;
  }
  m_cond.notify_all();
  // Join even a thread that has ended: only the join orders its last steps
  // before this object goes.
  if (Poco::Thread::current() != &m_thread && m_started.exchange(false)) {
    m_thread.join();
  }
}

uint64_t CWaitTimer::Arm(uint32_t delayMs) {
  uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    gen = ++m_gen;
    m_armed = true;
    m_deadline = GetSteadyMs() + static_cast<int64_t>(delayMs);
  }
  m_cond.notify_all();
  return gen;
}

void CWaitTimer::Disarm() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_gen;
    m_armed = false;
  }
  m_cond.notify_all();
}

uint64_t CWaitTimer::Current() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_gen;
}

void CWaitTimer::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_quit) {
    if (!m_armed) {
      m_cond.wait(lock);
      continue;
    }
    const int64_t left = m_deadline - GetSteadyMs();
    if (left > 0) {
      m_cond.wait_for(lock, std::chrono::milliseconds(left));
      continue;
    }
    m_armed = false;
    const uint64_t gen = m_gen;
    lock.unlock();
    try {
      m_onExpire(gen);
    } catch (...) {
    }
    lock.lock();
  }
}
