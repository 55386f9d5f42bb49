#pragma once
// What the test's X server holds down, apart from the Qt headers: the
// pointer's buttons and the keys, as the room's own mouse and keyboard
// would find them.
#include <map>
#include <string>
#include <vector>

namespace apptest {

// Mouse buttons held (1 left, 2 middle, 3 right); empty when none.
std::vector<int> buttonsHeld();
// Names of the keysyms of the keys held down (XQueryKeymap).
std::vector<std::string> keysHeld();

}  // namespace apptest

namespace apptest {

// Counts the changes of the cursor shown on the test's X server (XFixes
// cursor notices) from its construction on.
class CursorChangeCounter {
public:
    CursorChangeCounter();
    ~CursorChangeCounter();
    CursorChangeCounter(const CursorChangeCounter&) = delete;
    CursorChangeCounter& operator=(const CursorChangeCounter&) = delete;

    bool ready() const { return m_display != nullptr; }
    // The changes seen so far.
    int count();

private:
    void* m_display = nullptr;
    int m_eventBase = 0;
    int m_count = 0;
};

}  // namespace apptest

namespace apptest {

// Counts the changes of the keyboard mapping on the test's X server (its
// keyboard map notices) from its construction on.
class KeymapChangeCounter {
public:
    KeymapChangeCounter();
    ~KeymapChangeCounter();
    KeymapChangeCounter(const KeymapChangeCounter&) = delete;
    KeymapChangeCounter& operator=(const KeymapChangeCounter&) = delete;

    bool ready() const { return m_display != nullptr; }
    // The changes seen so far.
    int count();

private:
    void* m_display = nullptr;
    int m_eventBase = 0;
    int m_count = 0;
    std::map<int, int> m_perDevice;
};

}  // namespace apptest
