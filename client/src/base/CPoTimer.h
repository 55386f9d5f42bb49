#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include <Poco/Timer.h>

// A periodic timer on a pooled thread. The enabled flag is only read by the
// callbacks themselves. Stop waits for a running tick, so it must never be
// called from the timer's own callback.
class CPoTimer {
public:
  CPoTimer(uint32_t startDelayMs, uint32_t periodMs, bool enabled);
  ~CPoTimer();

  CPoTimer(const CPoTimer&) = delete;
  CPoTimer& operator=(const CPoTimer&) = delete;

  // (Re)starts the timer: fn runs after the start delay and then every period.
  int Start(std::function<void()> fn);
  void Stop();

  void Enable() { m_enabled = true; }
  void Disable() { m_enabled = false; }
  bool IsEnabled() const { return m_enabled; }

private:
  void OnTick(Poco::Timer& timer);

  std::atomic<bool> m_enabled;
  Poco::Timer m_timer;
  uint32_t m_startDelayMs;
  uint32_t m_periodMs;
  std::function<void()> m_fn;
  std::mutex m_startMutex;
  bool m_started = false;
};
