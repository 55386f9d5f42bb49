#include "engine/CRelayFlow.h"

#include "base/ZTime.h"

bool CRecipientGate::Drained() const
{
    const int64_t pending = m_pending ? m_pending() : -1;
    return pending < 0 || static_cast<size_t>(pending) <= m_low;
}

bool CRecipientGate::HasRoomForIntake() const
{
    return Drained() || static_cast<int64_t>(GetSteadyMs()) - m_since >= kMaxHoldMs;
}

bool CRecipientGate::Overdue() const
{
    return m_mayEnd && !Drained() && static_cast<int64_t>(GetSteadyMs()) - m_since >= kMaxHoldMs;
}
