#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// The process-wide FIFO of media jobs with one worker thread. Jobs run one
// at a time in the order they were committed; an exception a job throws
// ends up in its future.
class TaskPool {
public:
    static TaskPool& instance();

    std::future<void> commit(std::function<void()> job);
    // True on the worker thread.
    bool isWorkerThread() const;

private:
    TaskPool();
    ~TaskPool() = delete; // lives until the process ends
    void run();

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_worker;
    std::thread::id m_workerId;
};
