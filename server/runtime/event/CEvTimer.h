#pragma once
// A repeating or one-shot millisecond timer on an event base. The owner's
// OnTimer runs on the thread that dispatches the base, only while the
// enabled flag is set. Start, SetEnabled and destruction may happen on any
// thread: with thread support on, the destructor waits for a callback that
// runs on the loop thread at that moment (so never destroy a timer while
// holding a lock its OnTimer takes).
#include <atomic>
#include <cstdint>
#include <event2/event.h>
#include <memory>

#include "event/CEvTimerCb.h"

class CEvTimer {
public:
    CEvTimer(CEvTimerCb* cb, event_base* base, uint32_t periodMs, bool oneShot, bool enabled);
    virtual ~CEvTimer();

    CEvTimer(const CEvTimer&) = delete;
    CEvTimer& operator=(const CEvTimer&) = delete;

    // Creates and arms the event; 0, or -1 (period 0, event not made or not added).
    int Start();

    void SetEnabled(bool on) { m_enabled = on; }
    bool IsEnabled() const { return m_enabled; }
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
};

using CEvTimerPtr = std::shared_ptr<CEvTimer>;
