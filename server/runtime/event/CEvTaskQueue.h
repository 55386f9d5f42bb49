#pragma once
// Runs closures on the thread that dispatches an event base. Any thread may
// post; the loop runs the closures in the order they were posted. Closures
// posted before the loop starts run once it does.
#include <deque>
#include <event2/event.h>
#include <functional>
#include <mutex>

class CEvTaskQueue {
public:
    explicit CEvTaskQueue(event_base* base);
    virtual ~CEvTaskQueue();

    CEvTaskQueue(const CEvTaskQueue&) = delete;
    CEvTaskQueue& operator=(const CEvTaskQueue&) = delete;

    // Creates the wake-up event; 0 or -1.
    int Init();
    // Queues fn and wakes the loop; -1 before Init or after Uninit.
    int Post(std::function<void()> fn);
    // Frees the event and drops closures not yet run. Call it on the loop
    // thread or after the loop has ended.
    void Uninit();

private:
    static void OnWake(evutil_socket_t fd, short flags, void* arg);
    void RunAll();

    event_base* m_base;
    event* m_event = nullptr;
    std::mutex m_mtx;
    std::deque<std::function<void()>> m_tasks;
    bool m_open = false;
};
