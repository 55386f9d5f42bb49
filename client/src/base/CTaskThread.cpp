#include "base/CTaskThread.h"

CTaskThread::CTaskThread() = default;

CTaskThread::~CTaskThread() { Stop(); }

int CTaskThread::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running) {
    return 0;
  }
  try {
    m_running = true;
    m_thread.start(*this);
  } catch (...) {
    m_running = false;
    return -1;
  }
  return 0;
}

void CTaskThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
      return;
    }
    m_running = false;
  }
  m_cond.notify_all();
  if (!IsWorkerThread()) {
    m_thread.join();
  }
}

void CTaskThread::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_cond.notify_all();
}

bool CTaskThread::IsWorkerThread() const { return Poco::Thread::current() == &m_thread; }

void CTaskThread::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_tasks.empty()) {
      if (!m_running) {
        return;
      }
      m_cond.wait(lock);
      continue;
    }
    auto task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    lock.lock();
  }
}
