#include "base/CPoTimer.h"

#include "base/TimerPool.h"

CPoTimer::CPoTimer(uint32_t startDelayMs, uint32_t periodMs, bool enabled)
    : m_enabled(enabled), m_startDelayMs(startDelayMs), m_periodMs(periodMs) {}

CPoTimer::~CPoTimer() { Stop(); }

int CPoTimer::Start(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(m_startMutex);
  try {
    if (m_started) {
      m_timer.stop();
      m_started = false;
    }
    m_fn = std::move(fn);
    m_timer.setStartInterval(static_cast<long>(m_startDelayMs));
    m_timer.setPeriodicInterval(static_cast<long>(m_periodMs));
    m_timer.start(Poco::TimerCallback<CPoTimer>(*this, &CPoTimer::OnTick), Poco::Thread::PRIO_NORMAL,
                  TimerPool());
    m_started = true;
  } catch (...) {
    return -1;
  }
  return 0;
}

void CPoTimer::Stop() {
  std::lock_guard<std::mutex> lock(m_startMutex);
  if (!m_started) {
    return;
  }
  try {
    m_timer.stop();
  } catch (...) {
  }
  m_started = false;
}

void CPoTimer::OnTick(Poco::Timer&) {
  try {
    if (m_fn) {
      m_fn();
    }
  } catch (...) {
    // A tick never lets an exception into Poco's timer thread.
  }
}
