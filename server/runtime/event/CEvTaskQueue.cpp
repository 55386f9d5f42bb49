#include "event/CEvTaskQueue.h"

#include "event/CEvEngine.h"

CEvTaskQueue::CEvTaskQueue(event_base* base) : m_base(base)
{
    CEvEngine::UseThreads();
}

CEvTaskQueue::~CEvTaskQueue()
{
    Uninit();
}

int CEvTaskQueue::Init()
{
    if (!m_base)
        return -1;
    m_event = event_new(m_base, -1, 0, &CEvTaskQueue::OnWake, this);
    if (!m_event)
        return -1;
    std::lock_guard<std::mutex> lock(m_mtx);
    m_open = true;
    return 0;
}

int CEvTaskQueue::Post(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (!m_open || !m_event)
        return -1;
    const bool wake = m_tasks.empty();
    m_tasks.push_back(std::move(fn));
    if (wake)
        event_active(m_event, 0, 0);
    return 0;
}

void CEvTaskQueue::Uninit()
{
    event* ev = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_open = false;
        m_tasks.clear();
        ev = m_event;
        m_event = nullptr;
    }
    if (ev) {
        event_del(ev);
        event_free(ev);
    }
}

void CEvTaskQueue::OnWake(evutil_socket_t, short, void* arg)
{
    static_cast<CEvTaskQueue*>(arg)->RunAll();
}

void CEvTaskQueue::RunAll()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        batch.swap(m_tasks);
    }
    for (auto& fn : batch)
        fn();
}

