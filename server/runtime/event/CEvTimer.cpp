#include "event/CEvTimer.h"

#include "event/EvEventFree.h"

CEvTimer::CEvTimer(CEvTimerCb* cb, event_base* base, uint32_t periodMs, bool oneShot, bool enabled)
    : m_cb(cb), m_base(base), m_periodMs(periodMs), m_oneShot(oneShot), m_enabled(enabled)
{
}

CEvTimer::~CEvTimer()
{
    EvEventFree(m_event);
}

timeval CEvTimer::PeriodToTimeval(uint32_t periodMs)
{
    timeval tv;
    tv.tv_sec = periodMs / 1000;
    tv.tv_usec = (periodMs % 1000) * 1000;
    return tv;
}

int CEvTimer::Start()
{
    if (m_periodMs == 0 || !m_base)
        return -1;
    std::lock_guard<std::mutex> lock(m_armMtx);
    if (m_event)
        return 0;
    const short flags = m_oneShot ? EV_TIMEOUT : (EV_TIMEOUT | EV_PERSIST);
    m_event = event_new(m_base, -1, flags, &CEvTimer::OnEvent, this);
    if (!m_event)
        return -1;
    if (!m_enabled)
        return 0;
    const timeval tv = PeriodToTimeval(m_periodMs);
    if (event_add(m_event, &tv) < 0)
        return -1;
    return 0;
}

void CEvTimer::SetEnabled(bool on)
{
    std::lock_guard<std::mutex> lock(m_armMtx);
    const bool was = m_enabled.exchange(on);
    if (!m_event || was == on)
        return;
    if (on) {
        const timeval tv = PeriodToTimeval(m_periodMs);
        event_add(m_event, &tv);
    } else {
        // Never waits for a callback under way (its owner may hold a lock
        // that callback takes); that callback finds the flag off.
        event_del_noblock(m_event);
    }
}

bool CEvTimer::IsArmed() const
{
    std::lock_guard<std::mutex> lock(m_armMtx);
    return m_event && event_pending(m_event, EV_TIMEOUT, nullptr) != 0;
}

void CEvTimer::OnEvent(evutil_socket_t, short, void* arg)
{
    CEvTimer* timer = static_cast<CEvTimer*>(arg);
    if (timer && timer->m_cb && timer->m_enabled)
        timer->m_cb->OnTimer(timer);
}
