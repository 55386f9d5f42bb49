#pragma once
// When to look at the cursor's shape while a sender moves the pointer: at
// once for the first move after a quiet spell, then at most once per
// interval while moves go on, and once more an interval after the look
// that followed the last move (the program under the pointer may change
// its cursor a moment after the pointer arrived). Times are milliseconds
// of any steady clock the caller reads.
#include <QtGlobal>

class RyCursorPacer {
public:
    explicit RyCursorPacer(qint64 intervalMs);

    // The pointer was moved at nowMs.
    void moved(qint64 nowMs);
    // When the next look is due; -1 when none is.
    qint64 dueAt() const;
    // The cursor was looked at, at nowMs.
    void looked(qint64 nowMs);

private:
    qint64 m_interval;
    bool m_looked = false;   // any look yet
    qint64 m_lastLook = 0;
    bool m_moved = false;    // a move since the last look
    qint64 m_movedAt = 0;    // the first such move
    bool m_followUp = false; // one more look after a look that followed moves
};
