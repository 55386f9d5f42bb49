#pragma once
// How often the keyboard mapping may change: every change makes each X
// client of the desktop read the keymap again, so text that needs keysyms
// the layout lacks must not change it faster than they keep up with. At
// most `changes` changes in any window of `windowMs` milliseconds.
#include <cstddef>
#include <cstdint>
#include <deque>

class KeymapChangePace {
public:
    KeymapChangePace(int changes, int64_t windowMs);

    // Milliseconds to wait at nowMs before the next change may be made
    // (0: at once).
    int64_t waitBefore(int64_t nowMs) const;
    // A change was made at nowMs.
    void changed(int64_t nowMs);

private:
    int m_changes;
    int64_t m_windowMs;
    std::deque<int64_t> m_times;  // the latest changes, oldest first
};
