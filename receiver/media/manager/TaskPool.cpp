#include "TaskPool.h"

#include <memory>

TaskPool& TaskPool::instance()
{
    static TaskPool* pool = new TaskPool();
    return *pool;
}

TaskPool::TaskPool()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_worker = std::thread([this] { run(); });
    m_workerId = m_worker.get_id();
    m_worker.detach(); // ends with the process
}

std::future<void> TaskPool::commit(std::function<void()> job)
{
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(job));
    std::future<void> result = task->get_future();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.emplace_back([task] { (*task)(); });
    }
    m_condition.notify_all();
    return result;
}

bool TaskPool::isWorkerThread() const
{
    return std::this_thread::get_id() == m_workerId;
}

void TaskPool::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
