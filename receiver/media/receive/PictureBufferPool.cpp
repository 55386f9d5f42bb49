#include "PictureBufferPool.h"

#include <atomic>

PictureBufferPool::PictureBufferPool(size_t kept)
    : m_kept(kept < 1 ? 1 : kept)
{
}

QByteArray PictureBufferPool::take(int size)
{
    for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
        if (it->size() != size || !it->isDetached())
            continue;
        // The last receiver's release happened on another thread: its reads
        // of the old picture come before our writes of the new one.
        std::atomic_thread_fence(std::memory_order_acquire);
        QByteArray free = std::move(*it);
        m_buffers.erase(it);
        return free;
    }
    // Entries of another size are of no further use.
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        if (it->size() != size)
            it = m_buffers.erase(it);
        else
            ++it;
    }
    ++m_allocations;
    return QByteArray(size, Qt::Uninitialized);
}

void PictureBufferPool::keep(const QByteArray& buffer)
{
    m_buffers.push_back(buffer);
    while (m_buffers.size() > m_kept)
        m_buffers.erase(m_buffers.begin());
}

void PictureBufferPool::clear()
{
    m_buffers.clear();
}
