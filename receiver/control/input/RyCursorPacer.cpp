#include "RyCursorPacer.h"

#include <algorithm>

RyCursorPacer::RyCursorPacer(qint64 intervalMs) : m_interval(intervalMs) {}

void RyCursorPacer::moved(qint64 nowMs)
{
    if (!m_moved)
        m_movedAt = nowMs;
    m_moved = true;
}

qint64 RyCursorPacer::dueAt() const
{
    if (m_moved)
        return m_looked ? std::max(m_movedAt, m_lastLook + m_interval) : m_movedAt;
    if (m_followUp)
        return m_lastLook + m_interval;
    return -1;
}

void RyCursorPacer::looked(qint64 nowMs)
{
    m_followUp = m_moved;
    m_moved = false;
    m_looked = true;
    m_lastLook = nowMs;
}
