#pragma once

#include <condition_variable>
#include <mutex>

// A condition variable with its own plain mutex. Waits take the mutex
// themselves; Signal and Broadcast do not, so a wake-up given while nobody
// waits is lost: users wait with a short bound and look at their queues
// after every wait.
class CZCond {
public:
  CZCond() = default;
  ~CZCond() = default;

  CZCond(const CZCond&) = delete;
  CZCond& operator=(const CZCond&) = delete;

  int Lock();
  bool TryLock();
  void Unlock();

  // Waits until woken (spurious wake-ups possible).
  void Wait();
  // ms = 0: false at once. Otherwise true when woken, false on time-out.
  // The wait is measured on the steady clock; waits above ten days are cut
  // to ten days and then report true.
  bool WaitFor(unsigned ms);

  void Signal();
  void Broadcast();

private:
  std::condition_variable m_cond;
  std::mutex m_mutex;
};
