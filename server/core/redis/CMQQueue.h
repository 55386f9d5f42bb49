#pragma once
// The two-list queue of the Redis components: producers append to the fill
// list under the mutex; the single consumer drains its own list without the
// mutex and swaps the lists only when that one is empty.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

template <typename T>
class CMQQueue {
public:
    void Push(const std::shared_ptr<T>& item)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_fill.push_back(item);
    }

    // Consumer side only. False when both lists are empty.
    bool Pop(std::shared_ptr<T>& out)
    {
        if (m_drain.empty()) {
            std::lock_guard<std::mutex> lock(m_mtx);
            if (m_fill.empty())
                return false;
            m_drain.swap(m_fill);
        }
        out = std::move(m_drain.front());
        m_drain.pop_front();
        return true;
    }

    // Consumer side only: puts an item back in front, to be taken first.
    void PushFront(const std::shared_ptr<T>& item) { m_drain.push_front(item); }

    // Consumer side only (or with the consumer stopped).
    bool DrainEmpty() const { return m_drain.empty(); }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_fill.clear();
        m_drain.clear();
    }

private:
    std::mutex m_mtx;
    std::list<std::shared_ptr<T>> m_fill;
    std::list<std::shared_ptr<T>> m_drain;
};
