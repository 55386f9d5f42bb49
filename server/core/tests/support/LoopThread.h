#pragma once
// A libevent loop (with thread support) running on its own thread, with a
// queue for running closures on it.
#include <functional>
#include <memory>
#include <thread>

#include <event2/event.h>

class CEvTaskQueue;

class LoopThread {
public:
    LoopThread();
    ~LoopThread();   // breaks the loop, joins, frees the base

    event_base* Base() const { return m_base; }
    // Runs fn on the loop thread and waits for it to finish.
    void RunOnLoop(const std::function<void()>& fn);
    // Events added to the base (timers included).
    int AddedEvents() const;

private:
    event_base* m_base = nullptr;
    event* m_keep = nullptr;
    std::unique_ptr<CEvTaskQueue> m_tasks;
    std::thread m_thread;
};
