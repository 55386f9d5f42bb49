#include "CTransferPace.h"

#include <algorithm>
#include <limits>

CTransferPace::CTransferPace(Limits limits, Clock::time_point start)
    : m_limits(limits), m_deadline(start + std::chrono::milliseconds(std::max(0, limits.graceMs)))
{
}

void CTransferPace::moved(std::size_t bytes, Clock::time_point now)
{
    if (m_limits.minBytesPerSecond <= 0 || bytes == 0)
        return;
    // Microseconds earned, in a width that a 1 GiB body cannot overflow.
    const long double earnedUs = static_cast<long double>(bytes) * 1e6L / m_limits.minBytesPerSecond;
    const Clock::time_point cap = now + std::chrono::milliseconds(std::max(0, m_limits.creditMs));
    const auto room = std::chrono::duration_cast<std::chrono::microseconds>(cap - m_deadline).count();
    if (room <= 0)
        return;  // as much is banked as may be
    const auto earned = static_cast<long long>(std::min<long double>(earnedUs, static_cast<long double>(room)));
    m_deadline += std::chrono::microseconds(earned);
}

long long CTransferPace::msLeft(Clock::time_point now) const
{
    if (m_limits.minBytesPerSecond <= 0)
        return std::numeric_limits<int>::max();
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now).count();
}
