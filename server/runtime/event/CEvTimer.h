#pragma once
// A repeating or one-shot millisecond timer on an event base. The owner's
// OnTimer runs on the thread that dispatches the base, only while the
// enabled flag is set. A disabled timer is not armed at all: it costs its
// loop no wake-up until it is enabled again, and enabling arms it for a
// full period from then (a one-shot timer fires once more). Start,
// SetEnabled and destruction may happen on any thread: with thread
// support on, the destructor waits for a callback that runs on the loop
// thread at that moment (so never destroy a timer while holding a lock its
// OnTimer takes); SetEnabled never waits for one.
#include <atomic>
#include <cstdint>
#include <event2/event.h>
#include <memory>
#include <mutex>

#include "event/CEvTimerCb.h"

class CEvTimer {
public:
    CEvTimer(CEvTimerCb* cb, event_base* base, uint32_t periodMs, bool oneShot, bool enabled);
    virtual ~CEvTimer();

    CEvTimer(const CEvTimer&) = delete;
    CEvTimer& operator=(const CEvTimer&) = delete;

    // Creates the event and arms it when enabled; 0, or -1 (period 0,
    // event not made or not added).
    int Start();

    void SetEnabled(bool on);
    bool IsEnabled() const { return m_enabled; }
    // True while the event waits on the base for its time.
    bool IsArmed() const;
    uint32_t GetPeriodMs() const { return m_periodMs; }
    bool IsOneShot() const { return m_oneShot; }
    event* GetEvent() const { return m_event; }

    // The time-out that Start arms for a period.
    static timeval PeriodToTimeval(uint32_t periodMs);

    static void OnEvent(evutil_socket_t fd, short flags, void* arg);

private:
    CEvTimerCb* m_cb;
    event* m_event = nullptr;
    event_base* m_base;
    uint32_t m_periodMs;
    bool m_oneShot;
    std::atomic<bool> m_enabled;
    // Keeps the flag and the event's state in step between threads.
    mutable std::mutex m_armMtx;
};

using CEvTimerPtr = std::shared_ptr<CEvTimer>;
