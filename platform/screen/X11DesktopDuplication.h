#pragma once
#include "DesktopDuplication.h"

// Desktop duplication of one X screen monitor: the monitor's image through a
// shared-memory segment (MIT-SHM), change detection through the damage
// extension, the pointer through XFixes. Without damage events every
// acquire delivers a frame.
class X11DesktopDuplication : public DesktopDuplication {
public:
    X11DesktopDuplication();
    ~X11DesktopDuplication() override;
    X11DesktopDuplication(const X11DesktopDuplication&) = delete;
    X11DesktopDuplication& operator=(const X11DesktopDuplication&) = delete;

    int32_t createDevice() override;
    int32_t deviceRemovedReason() override;
    int32_t queryDxgiDevice() override;
    int32_t getParentAdapter() override;
    int32_t enumOutput(int index, DuplRect* rect, std::string* name) override;
    int32_t queryOutput1() override;
    int32_t duplicateOutput(int* modeWidth, int* modeHeight) override;
    int32_t createStagingTexture(int width, int height) override;
    int32_t acquireNextFrame(uint32_t timeoutMs, DuplFrameInfo* info) override;
    int32_t mapFrame(const uint8_t** data, int* rowPitch) override;
    void unmapFrame() override;
    int32_t pointerShape(uint8_t* buffer, uint32_t bufferSize, uint32_t* required, DuplShapeInfo* info) override;
    int32_t releaseFrame() override;
    void showMessageBox(const std::string& title, const std::string& text) override;

private:
    struct State;
    std::unique_ptr<State> d;
};
