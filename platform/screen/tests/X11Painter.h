#pragma once
#include <cstdint>

struct _XDisplay;

// Draws on the root window of DISPLAY and moves the pointer, for tests.
class X11Painter {
public:
    X11Painter();
    ~X11Painter();
    X11Painter(const X11Painter&) = delete;
    X11Painter& operator=(const X11Painter&) = delete;

    bool ok() const { return m_display != nullptr; }
    void fillRect(int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b);
    void warpPointer(int x, int y);
    // The test pattern: four coloured quadrants and a white band, on the whole screen.
    void drawPattern(int width, int height);
    void sync();

private:
    _XDisplay* m_display = nullptr;
};

// Colours of the test pattern: top-left red, top-right green, bottom-left
// blue, bottom-right yellow, a white band across the middle, 1/8 of the height.
struct PatternColour {
    uint8_t r, g, b;
};
PatternColour patternColourAt(int x, int y, int width, int height);
