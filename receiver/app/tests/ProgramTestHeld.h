#pragma once
// What the test's X server holds down, apart from the Qt headers: the
// pointer's buttons and the keys, as the room's own mouse and keyboard
// would find them; and counters of what it tells its clients changed.
#include <map>
#include <string>
#include <vector>

namespace apptest {

// Mouse buttons held (1 left, 2 middle, 3 right); empty when none.
std::vector<int> buttonsHeld();
// Names of the keysyms of the keys held down (XQueryKeymap).
std::vector<std::string> keysHeld();

}  // namespace apptest

union _XEvent;

namespace apptest {

// Counts the changes of one kind that the test's X server tells a client
// of the test's own, from its construction on.
class XChangeCounter {
public:
    virtual ~XChangeCounter();
    XChangeCounter(const XChangeCounter&) = delete;
    XChangeCounter& operator=(const XChangeCounter&) = delete;

    bool ready() const { return m_display != nullptr; }
    // The changes seen so far; -1 without a display.
    int count();

protected:
    XChangeCounter() = default;
    // Notes one event the display sent.
    virtual void note(const _XEvent& e) = 0;

    void* m_display = nullptr;  // set by the kinds once they selected their events
    int m_eventBase = 0;
    int m_count = 0;
};

// The cursor shown (XFixes cursor notices).
class CursorChangeCounter : public XChangeCounter {
public:
    CursorChangeCounter();

private:
    void note(const _XEvent& e) override;
};

// The keyboard mapping (its keyboard map notices).
class KeymapChangeCounter : public XChangeCounter {
public:
    KeymapChangeCounter();

private:
    void note(const _XEvent& e) override;

    std::map<int, int> m_perDevice;
};

}  // namespace apptest
