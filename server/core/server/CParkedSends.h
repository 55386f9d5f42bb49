#pragma once
// Sends that wait for a condition: each waits until its check says it may
// go or its deadline passes, then runs on the thread that finds it ready
// (the main loop's 5 ms timer, or a caller of Poll). Any thread may park.
#include <cstdint>
#include <event2/event.h>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "event/CEvTimer.h"
#include "event/CEvTimerCb.h"

class CParkedSends : public CEvTimerCb {
public:
    static constexpr uint32_t kPeriodMs = 5;

    // clock: steady milliseconds (tests set their own).
    CParkedSends(event_base* base, std::function<int64_t()> clock = nullptr);
    ~CParkedSends() override;

    CParkedSends(const CParkedSends&) = delete;
    CParkedSends& operator=(const CParkedSends&) = delete;

    // Starts the timer on the base; 0 or -1.
    int Init();
    // ready() is asked on every look; send() runs once, when ready() is
    // true or waitMs have passed.
    void Park(std::function<bool()> ready, std::function<void()> send, uint32_t waitMs);
    // Runs every send that may go now.
    void Poll();
    size_t Count();

    void OnTimer(CEvTimer* timer) override;

private:
    struct Item {
        std::function<bool()> Ready;
        std::function<void()> Send;
        int64_t Deadline;
    };
    int64_t Now() const;

    event_base* m_base;
    std::function<int64_t()> m_clock;
    std::shared_ptr<CEvTimer> m_timer;
    std::mutex m_mtx;
    std::list<Item> m_items;
};
