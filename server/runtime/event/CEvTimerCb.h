#pragma once
class CEvTimer;

// Owner of timers; tells them apart by the pointer.
class CEvTimerCb {
public:
    virtual ~CEvTimerCb() = default;
    virtual void OnTimer(CEvTimer* timer) = 0;
};
