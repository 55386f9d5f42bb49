#pragma once
// A part an engine publishes to other threads (its packet cache, its
// connection manager): any number of threads read it at once under a
// shared lock, so the senders of every worker never wait for each other;
// the engine sets or takes it under the exclusive lock. What a Set or Take
// replaces is released after the lock.
#include <memory>
#include <mutex>
#include <shared_mutex>

template <class T>
class CPublished {
public:
    std::shared_ptr<T> Get() const
    {
        std::shared_lock<std::shared_mutex> lock(m_mtx);
        return m_ptr;
    }

    void Set(std::shared_ptr<T> ptr)
    {
        std::unique_lock<std::shared_mutex> lock(m_mtx);
        m_ptr.swap(ptr);
    }

    // Readers find nothing from here on; the part is the caller's.
    std::shared_ptr<T> Take()
    {
        std::shared_ptr<T> out;
        std::unique_lock<std::shared_mutex> lock(m_mtx);
        out.swap(m_ptr);
        return out;
    }

private:
    mutable std::shared_mutex m_mtx;
    std::shared_ptr<T> m_ptr;
};
