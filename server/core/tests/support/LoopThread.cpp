#include "support/LoopThread.h"

#include <future>

#include "event/CEvEngine.h"
#include "event/CEvTaskQueue.h"

namespace {

void KeepAlive(evutil_socket_t, short, void*) {}

}  // namespace

LoopThread::LoopThread()
{
    m_base = CEvEngine::NewBase();
    // Keeps the loop from running dry while no timer is armed.
    m_keep = event_new(m_base, -1, EV_PERSIST, &KeepAlive, nullptr);
    timeval tv{3600, 0};
    event_add(m_keep, &tv);
    m_tasks.reset(new CEvTaskQueue(m_base));
    m_tasks->Init();
    m_thread = std::thread([this] { event_base_dispatch(m_base); });
}

LoopThread::~LoopThread()
{
    RunOnLoop([this] { event_base_loopbreak(m_base); });
    m_thread.join();
    m_tasks->Uninit();
    m_tasks.reset();
    event_del(m_keep);
    event_free(m_keep);
    event_base_free(m_base);
}

void LoopThread::RunOnLoop(const std::function<void()>& fn)
{
    std::promise<void> done;
    std::future<void> f = done.get_future();
    m_tasks->Post([&] {
        fn();
        done.set_value();
    });
    f.wait();
}

int LoopThread::AddedEvents() const
{
    return event_base_get_num_events(m_base, EVENT_BASE_COUNT_ADDED);
}
