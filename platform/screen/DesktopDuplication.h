#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The desktop rectangle of one output, in desktop coordinates.
struct DuplRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What one acquired frame says besides its image.
struct DuplFrameInfo {
    // Non-zero when the pointer's position or visibility changed with this frame.
    int64_t lastMouseUpdateTime = 0;
    // Top-left corner of the pointer shape, relative to the output.
    int pointerX = 0;
    int pointerY = 0;
    bool pointerVisible = false;
    // Non-zero when the frame carries a new pointer shape of this many bytes.
    uint32_t pointerShapeBufferSize = 0;
};

// Shape types of the pointer.
enum class DuplShapeType : uint32_t { Monochrome = 1, Color = 2, MaskedColor = 4 };

struct DuplShapeInfo {
    DuplShapeType type = DuplShapeType::Color;
    uint32_t width = 0;
    uint32_t height = 0; // a monochrome shape holds its AND and XOR masks: twice the pointer's height
    uint32_t pitch = 0;
    int hotX = 0;
    int hotY = 0;
};

// Duplication of one display output: a device, the output, a duplication of
// it and a CPU-readable copy of each acquired frame. Every operation returns
// a dupres code. One object belongs to one thread.
class DesktopDuplication {
public:
    // The implementation of this platform.
    static std::unique_ptr<DesktopDuplication> create();

    virtual ~DesktopDuplication() = default;

    // Creates the device and its context.
    virtual int32_t createDevice() = 0;
    // Why the device was removed; Ok while it is fine.
    virtual int32_t deviceRemovedReason() = 0;
    virtual int32_t queryDxgiDevice() = 0;
    virtual int32_t getParentAdapter() = 0;
    // Output number index of the adapter: its desktop rectangle and name.
    virtual int32_t enumOutput(int index, DuplRect* rect, std::string* name) = 0;
    virtual int32_t queryOutput1() = 0;
    // Duplicates the chosen output; width and height of its mode on success.
    virtual int32_t duplicateOutput(int* modeWidth, int* modeHeight) = 0;
    // The CPU-readable copy of the mode's size.
    virtual int32_t createStagingTexture(int width, int height) = 0;

    // Waits at most timeoutMs for a new frame; WaitTimeout when none came.
    virtual int32_t acquireNextFrame(uint32_t timeoutMs, DuplFrameInfo* info) = 0;
    // Copies the acquired frame into the readable copy and maps it: BGRA rows
    // of rowPitch bytes, as many rows as the output is high.
    virtual int32_t mapFrame(const uint8_t** data, int* rowPitch) = 0;
    virtual void unmapFrame() = 0;
    // Fetches the pointer shape of the acquired frame into buffer (bufferSize
    // bytes); the size it needs goes to required.
    virtual int32_t pointerShape(uint8_t* buffer, uint32_t bufferSize, uint32_t* required,
                                 DuplShapeInfo* info) = 0;
    virtual int32_t releaseFrame() = 0;

    // A message box with one button; returns when it was closed.
    virtual void showMessageBox(const std::string& title, const std::string& text) = 0;
};
