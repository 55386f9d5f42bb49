#include "KeymapChangePace.h"

KeymapChangePace::KeymapChangePace(int changes, int64_t windowMs)
    : m_changes(changes < 1 ? 1 : changes), m_windowMs(windowMs)
{
}

int64_t KeymapChangePace::waitBefore(int64_t nowMs) const
{
    if (static_cast<int>(m_times.size()) < m_changes)
        return 0;
    // The oldest of the last `changes` leaves the window at oldest + window.
    const int64_t freeAt = m_times[m_times.size() - static_cast<std::size_t>(m_changes)] + m_windowMs;
    return freeAt > nowMs ? freeAt - nowMs : 0;
}

void KeymapChangePace::changed(int64_t nowMs)
{
    m_times.push_back(nowMs);
    while (static_cast<int>(m_times.size()) > m_changes)
        m_times.pop_front();
}
