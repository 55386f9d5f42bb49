#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include <Poco/Runnable.h>
#include <Poco/Thread.h>

// A one-shot wait on its own thread, measured on the steady clock. Arm
// starts (or starts over) the wait and returns its generation; Disarm
// cancels it. Neither waits for an expiry that is already running, so both
// may be called under locks the expiry callback takes, and from the
// callback itself. The callback receives the generation of the wait that
// fell due; its owner compares it with Current() under its own lock to
// learn whether the wait was disarmed or re-armed in the meantime.
class CWaitTimer : private Poco::Runnable {
public:
  explicit CWaitTimer(std::function<void(uint64_t gen)> onExpire);
  ~CWaitTimer() override;

  CWaitTimer(const CWaitTimer&) = delete;
  CWaitTimer& operator=(const CWaitTimer&) = delete;

  uint64_t Arm(uint32_t delayMs);
  void Disarm();
  // Generation of the latest Arm or Disarm.
  uint64_t Current();
  // Cancels the wait and ends the thread, waiting for an expiry that runs;
  // later Arms never fire. Never call it from the callback.
  void Shutdown();

private:
  void run() override;

  std::function<void(uint64_t)> m_onExpire;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_quit = false;
  bool m_armed = false;
  int64_t m_deadline = 0;
  uint64_t m_gen = 0;
  Poco::Thread m_thread;
  std::atomic<bool> m_started{false};  // started and not joined yet
};
