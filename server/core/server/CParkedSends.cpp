#include "server/CParkedSends.h"

#include <vector>

#include "base/ZTime.h"

CParkedSends::CParkedSends(event_base* base, std::function<int64_t()> clock)
    : m_base(base), m_clock(std::move(clock))
{
}

CParkedSends::~CParkedSends()
{
    m_timer.reset();
}

int CParkedSends::Init()
{
    if (!m_base)
        return -1;
    m_timer = std::make_shared<CEvTimer>(this, m_base, kPeriodMs, false, false);
    return m_timer->Start();
}

int64_t CParkedSends::Now() const
{
    return m_clock ? m_clock() : static_cast<int64_t>(GetSteadyMs());
}

void CParkedSends::Park(std::function<bool()> ready, std::function<void()> send, uint32_t waitMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_items.push_back(Item{std::move(ready), std::move(send), Now() + waitMs});
    }
    if (m_timer)
        m_timer->SetEnabled(true);
}

size_t CParkedSends::Count()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_items.size();
}

void CParkedSends::Poll()
{
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        const int64_t now = Now();
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (now >= it->Deadline || !it->Ready || it->Ready()) {
                due.push_back(std::move(it->Send));
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
        if (m_items.empty() && m_timer)
            m_timer->SetEnabled(false);
    }
    for (auto& send : due)
        if (send)
            send();
}

void CParkedSends::OnTimer(CEvTimer* timer)
{
    if (timer && timer == m_timer.get())
        Poll();
}
