#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A condition variable with its own plain mutex (Lock / TryLock / Unlock,
// for whatever state a user keeps beside it).
//
// A wake-up is never lost: Signal and Broadcast given while no thread waits
// are kept, and the next wait returns at once with true. So a worker that
// looks at its queue, finds it empty and then waits cannot sleep through a
// packet queued in between. Several wake-ups given before anybody waits
// count as one. Signal and Broadcast do not take the user's mutex (they
// may be called while holding it).
class CZCond {
public:
  CZCond() = default;
  ~CZCond() = default;

  CZCond(const CZCond&) = delete;
  CZCond& operator=(const CZCond&) = delete;

  int Lock();
  bool TryLock();
  void Unlock();

  // Waits until woken (or returns at once for a kept wake-up).
  void Wait();
  // ms = 0: false at once. Otherwise true when woken (also by a wake-up kept
  // from before the call), false when the time ran out. The time is measured
  // on the steady clock; a wait above ten days is cut to ten days and still
  // reports false when it runs out.
  bool WaitFor(unsigned ms);

  // Wakes one waiting thread; with none waiting, the next wait.
  void Signal();
  // Wakes every waiting thread; with none waiting, the next wait.
  void Broadcast();

  // Threads inside a wait right now.
  unsigned Waiters();

  static constexpr unsigned kMaxWaitMs = 864000000u;  // ten days
  // The time a WaitFor(ms) waits at most: ms, cut to ten days.
  static unsigned WaitSpan(unsigned ms) { return ms > kMaxWaitMs ? kMaxWaitMs : ms; }

private:
  // Takes a wake-up meant for this waiter, if there is one. Under m_state.
  bool Take();

  std::mutex m_mutex;  // the user's lock

  // The wake-up state, separate from the user's lock.
  std::mutex m_state;
  std::condition_variable m_cond;
  uint32_t m_waiters = 0;  // threads inside a wait
  uint32_t m_tokens = 0;   // wake-ups handed to waiters, not yet taken (<= m_waiters)
  bool m_kept = false;     // a wake-up given while nobody waited
};
