#pragma once
// One timer for all KCP connections of an engine: each connection asks to
// be served at the time its session next needs an update (its Check), and
// an idle connection asks for nothing. The scheduler keeps the requests in
// a heap ordered by time and arms a single libevent timer for the earliest
// one; when it fires, every target that is due is served on the loop
// thread. A request for "now" from the loop thread is served after the
// current pass of the loop, so what several datagrams queued goes out
// together.
//
// Schedule may be called from any thread. A target that is already due
// earlier keeps its earlier time; a later request does not postpone it, and
// costs no lock: a busy connection asks after every send and every
// acknowledgement, nearly always for a time later than the one it holds.
#include <event2/event.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

class CKcpScheduler;

class CKcpDueTarget {
public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  virtual ~CKcpDueTarget() = default;
  // Runs on the loop thread at or after the time asked for; returns the
  // next time to be served (ms on the scheduler's clock) or kNever.
  virtual int64_t OnDue(int64_t nowMs) = 0;

private:
  friend class CKcpScheduler;
  // The pending request: written under the scheduler's mutex, read without
  // it to drop requests that change nothing.
  std::atomic<int64_t> m_dueMs{kNever};
};

class CKcpScheduler {
public:
  using Clock = std::function<int64_t()>;

  // base may be null: then nothing is armed and the owner calls RunDue
  // itself (tests). clock defaults to the steady millisecond clock.
  explicit CKcpScheduler(event_base* base, Clock clock = Clock());
  ~CKcpScheduler();
  CKcpScheduler(const CKcpScheduler&) = delete;
  CKcpScheduler& operator=(const CKcpScheduler&) = delete;

  // Creates the timer event; 0 or -1. On the loop thread.
  int Init();
  // Frees the timer event and forgets every request; later requests are
  // ignored. On the loop thread (or after the loop ended).
  void Uninit();

  int64_t Now() const { return m_clock(); }
  // The loop whose thread serves the targets (null without one).
  event_base* Base() const { return m_base; }
  // Asks for target to be served at dueMs (any thread).
  void Schedule(const std::shared_ptr<CKcpDueTarget>& target, int64_t dueMs);
  // Withdraws target's pending request (any thread): for a target that has
  // become idle before the time it asked for. The timer is moved on to the
  // next request, so the withdrawn time wakes nobody.
  void Cancel(const std::shared_ptr<CKcpDueTarget>& target);
  // Serves every target whose request is due at nowMs, then arms the timer
  // for the earliest request left. Returns how many were served.
  size_t RunDue(int64_t nowMs);

  // Requests held, stale ones (superseded by an earlier time) included.
  size_t Queued() const;
  // The earliest request held (kNever when none).
  int64_t NextDue() const;
  // When the timer is armed for (kNever when it is not).
  int64_t ArmedFor() const;
  // How often the timer has fired.
  uint64_t Fired() const { return m_fired; }

private:
  struct Entry {
    int64_t due;
    uint64_t seq;
    std::weak_ptr<CKcpDueTarget> target;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };

  static void OnEvent(evutil_socket_t fd, short flags, void* arg);
  // Drops stale entries from the top; with the mutex held.
  void TrimLocked();
  // Arms the timer for the earliest request unless it is armed for that
  // already or earlier; with the mutex held.
  void ArmLocked(int64_t nowMs);

  event_base* m_base;
  Clock m_clock;
  mutable std::mutex m_mutex;
  std::priority_queue<Entry, std::vector<Entry>, Later> m_heap;
  uint64_t m_seq = 0;
  event* m_event = nullptr;
  int64_t m_armedFor = CKcpDueTarget::kNever;
  bool m_closed = false;
  uint64_t m_fired = 0;
};

using CKcpSchedulerPtr = std::shared_ptr<CKcpScheduler>;
