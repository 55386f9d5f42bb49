#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include <Poco/Runnable.h>
#include <Poco/Thread.h>

// One worker thread that runs posted tasks in order. Post never blocks on
// the task's locks, which is what lets a connection loss be reported from a
// thread that holds the client lock.
class CTaskThread : private Poco::Runnable {
public:
  CTaskThread();
  ~CTaskThread() override;

  CTaskThread(const CTaskThread&) = delete;
  CTaskThread& operator=(const CTaskThread&) = delete;

  int Start();
  // Runs what is queued, then ends the thread (never call it from a task).
  void Stop();
  void Post(std::function<void()> task);
  bool IsWorkerThread() const;

private:
  void run() override;

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<std::function<void()>> m_tasks;
  bool m_running = false;
  Poco::Thread m_thread;
};
