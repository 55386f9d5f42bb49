#pragma once
// A part an engine publishes to other threads (its packet cache, its
// connection manager): any number of threads read it at once under a
// shared lock, so the senders of every worker never wait for each other;
// the engine sets or takes it under the exclusive lock. What a Set or Take
// replaces is released after the lock. A thread inside a pass may read it
// with GetInPass instead, which takes the lock and a reference once a pass
// (and again only after a Set or Take).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "engine/CPassCopies.h"

template <class T>
class CPublished {
public:
    std::shared_ptr<T> Get() const
    {
        std::shared_lock<std::shared_mutex> lock(m_mtx);
        return m_ptr;
    }

    // Inside a pass: the part as it is now (a Set or Take is seen at the
    // next call), valid until the calling thread's pass ends. Outside a
    // pass, keep is given the reference that keeps it valid.
    T* GetInPass(std::shared_ptr<T>& keep) const
    {
        const uint64_t version = m_version.load(std::memory_order_acquire);
        void* raw = nullptr;
        if (CPassCopies::Find(this, version, raw))
            return static_cast<T*>(raw);
        uint64_t at = 0;
        {
            std::shared_lock<std::shared_mutex> lock(m_mtx);
            keep = m_ptr;
            at = m_version.load(std::memory_order_relaxed);
        }
        T* part = keep.get();
        if (CPassCopies::Keep(this, at, keep, part))
            keep.reset();
        return part;
    }

    void Set(std::shared_ptr<T> ptr)
    {
        std::unique_lock<std::shared_mutex> lock(m_mtx);
        m_ptr.swap(ptr);
        m_version.store(CPassCopies::NextVersion(), std::memory_order_release);
    }

    // Readers find nothing from here on; the part is the caller's (but for
    // the passes that read it before, which let it go when they end).
    std::shared_ptr<T> Take()
    {
        std::shared_ptr<T> out;
        std::unique_lock<std::shared_mutex> lock(m_mtx);
        out.swap(m_ptr);
        m_version.store(CPassCopies::NextVersion(), std::memory_order_release);
        return out;
    }

private:
    mutable std::shared_mutex m_mtx;
    std::shared_ptr<T> m_ptr;
    std::atomic<uint64_t> m_version{CPassCopies::NextVersion()};
};
