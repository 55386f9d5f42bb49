#include "kcp/CKcpScheduler.h"

#include <algorithm>

#include "base/ZTime.h"
#include "event/EvEventFree.h"

CKcpScheduler::CKcpScheduler(event_base* base, Clock clock) : m_base(base), m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return static_cast<int64_t>(GetSteadyMs()); };
}

CKcpScheduler::~CKcpScheduler() { Uninit(); }

int CKcpScheduler::Init() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = false;
  if (m_base == nullptr || m_event != nullptr) return 0;
  m_event = event_new(m_base, -1, 0, &CKcpScheduler::OnEvent, this);
  return m_event != nullptr ? 0 : -1;
}

void CKcpScheduler::Uninit() {
  event* ev = nullptr;
  std::priority_queue<Entry, std::vector<Entry>, Later> heap;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    ev = m_event;
    m_event = nullptr;
    m_armedFor = CKcpDueTarget::kNever;
    heap.swap(m_heap);
  }
  // Outside the mutex: freeing waits for a callback running on the loop
  // thread, which takes the mutex.
  EvEventFree(ev);
  // The targets' own request marks are left as they are: nobody serves
  // them any more.
}

void CKcpScheduler::Schedule(const std::shared_ptr<CKcpDueTarget>& target, int64_t dueMs) {
  if (!target || dueMs == CKcpDueTarget::kNever) return;
  // Served at that time or earlier anyway. A request read here that the
  // loop is just taking out is served after the caller's change: the
  // target's service takes the caller's lock after taking the request out.
  if (target->m_dueMs.load(std::memory_order_acquire) <= dueMs) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return;
  if (target->m_dueMs <= dueMs) return;  // served earlier anyway
  target->m_dueMs = dueMs;
  m_heap.push(Entry{dueMs, m_seq++, target});
  if (dueMs < m_armedFor) ArmLocked(m_clock());
}

void CKcpScheduler::Cancel(const std::shared_ptr<CKcpDueTarget>& target) {
  if (!target || target->m_dueMs.load(std::memory_order_acquire) == CKcpDueTarget::kNever) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed || target->m_dueMs == CKcpDueTarget::kNever) return;
  const int64_t was = target->m_dueMs;
  target->m_dueMs = CKcpDueTarget::kNever;  // its heap entry is stale from now on
  if (was != m_armedFor || m_event == nullptr) return;  // the timer waits for another request
  TrimLocked();
  if (m_heap.empty()) {
    // Nothing left to wait for. The non-blocking form: a firing that is
    // running on the loop thread right now needs this mutex to finish.
    event_del_noblock(m_event);
    m_armedFor = CKcpDueTarget::kNever;
    return;
  }
  m_armedFor = CKcpDueTarget::kNever;
  ArmLocked(m_clock());
}

void CKcpScheduler::TrimLocked() {
  while (!m_heap.empty()) {
    const Entry& top = m_heap.top();
    std::shared_ptr<CKcpDueTarget> t = top.target.lock();
    if (t && t->m_dueMs == top.due) return;
    m_heap.pop();  // target gone, or asked again for an earlier time
  }
}

void CKcpScheduler::ArmLocked(int64_t nowMs) {
  TrimLocked();
  if (m_heap.empty() || m_event == nullptr) return;
  const int64_t due = m_heap.top().due;
  if (due >= m_armedFor) return;
  const int64_t wait = std::max<int64_t>(0, due - nowMs);
  // libevent counts a timeout from the time it read when this pass of its
  // loop began, which on a busy machine is well before nowMs: read afresh,
  // or the timer fires before the target is due and has to be armed again.
  event_base_update_cache_time(m_base);
  timeval tv;
  tv.tv_sec = static_cast<long>(wait / 1000);
  tv.tv_usec = static_cast<long>((wait % 1000) * 1000);
  if (event_add(m_event, &tv) == 0) m_armedFor = due;
}

size_t CKcpScheduler::RunDue(int64_t nowMs) {
  std::vector<std::shared_ptr<CKcpDueTarget>> due;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_heap.empty() && m_heap.top().due <= nowMs) {
      Entry e = m_heap.top();
      m_heap.pop();
      std::shared_ptr<CKcpDueTarget> t = e.target.lock();
      if (!t || t->m_dueMs != e.due) continue;
      t->m_dueMs = CKcpDueTarget::kNever;
      due.push_back(std::move(t));
    }
  }
  // Served without the mutex: a target schedules itself again from here
  // and from other threads. What asks for nowMs again waits for the next
  // pass, so one pass always ends.
  for (auto& t : due) Schedule(t, t->OnDue(nowMs));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ArmLocked(m_clock());
  }
  return due.size();
}

void CKcpScheduler::OnEvent(evutil_socket_t, short, void* arg) {
  auto* self = static_cast<CKcpScheduler*>(arg);
  {
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_armedFor = CKcpDueTarget::kNever;  // a one-shot timer: no longer pending
    ++self->m_fired;
  }
  self->RunDue(self->m_clock());
}

size_t CKcpScheduler::Queued() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_heap.size();
}

int64_t CKcpScheduler::NextDue() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const_cast<CKcpScheduler*>(this)->TrimLocked();
  return m_heap.empty() ? CKcpDueTarget::kNever : m_heap.top().due;
}

int64_t CKcpScheduler::ArmedFor() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_armedFor;
}
