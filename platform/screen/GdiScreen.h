#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// A screen of the desktop in device pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Plain screen copy: a bitmap of a source rectangle of the desktop that is
// filled by a copy of the screen, and the mouse cursor drawn into it. One
// object belongs to one thread.
class GdiScreen {
public:
    // The implementation of this platform.
    static std::unique_ptr<GdiScreen> create();

    virtual ~GdiScreen() = default;

    // The screens of the desktop; primary gets the index of the primary one.
    virtual std::vector<ScreenRect> screens(int* primary) = 0;
    // Makes the bitmap: 32-bit BGRA, top-down, source.width * 4 bytes a line.
    // 0 on success, -1 on failure.
    virtual int open(const ScreenRect& source) = 0;
    // The bitmap's pixels; null before open.
    virtual uint8_t* bits() = 0;
    // Copies the source rectangle of the screen into the bitmap. 0 or -1.
    virtual int copyScreen() = 0;
    // Draws the cursor at its position less the source origin and its hot spot,
    // in its natural size, blended over the bitmap. 0, or -1 without a cursor.
    virtual int drawCursor() = 0;
    virtual void close() = 0;
};
