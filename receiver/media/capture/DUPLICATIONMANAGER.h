#pragma once
#include "DesktopDuplication.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Results of the duplication manager.
enum DuplReturn { DUPL_RETURN_SUCCESS = 0, DUPL_RETURN_ERROR_EXPECTED = 1, DUPL_RETURN_ERROR_UNEXPECTED = 2 };

// Grabs the image of one display output into a CPU buffer of BGRA pixels
// and draws the mouse pointer into it. Created, used and destroyed on one
// thread; failures go to the standard error stream unless expected.
class DUPLICATIONMANAGER {
public:
    explicit DUPLICATIONMANAGER(std::unique_ptr<DesktopDuplication> platform = DesktopDuplication::create());
    ~DUPLICATIONMANAGER();
    DUPLICATIONMANAGER(const DUPLICATIONMANAGER&) = delete;
    DUPLICATIONMANAGER& operator=(const DUPLICATIONMANAGER&) = delete;

    int InitializeDx(int output);
    int desktopWidth() const { return m_desktop.right - m_desktop.left; }
    int desktopHeight() const { return m_desktop.bottom - m_desktop.top; }

    // Takes the next frame into buffer (bufferSize bytes; may be null). A frame
    // reports width = row pitch / 4 and the output's height; when none was
    // waiting nothing is reported or touched. 0, or 1 / 2 on failure.
    int grabFrame(uint8_t* buffer, size_t bufferSize, int* width, int* height);
    // A frame read where the duplication mapped it.
    struct MappedFrame {
        const uint8_t* image = nullptr; // rows of pitch bytes; never written
        int pitch = 0;
        int width = 0; // pitch / 4
        int height = 0;
        // A copy of image rows firstPointerRow .. endPointerRow - 1 with the
        // pointer drawn in; no rows when no pointer shows. The band starts on
        // an even row and ends on an even row or at the image's last.
        const uint8_t* pointerRows = nullptr;
        int firstPointerRow = 0;
        int endPointerRow = 0;
    };
    // Takes the next frame and hands it to read before it is released, so
    // the image is read where it lies instead of being copied; the pointer
    // goes into a copy of the few rows it covers. When no frame was waiting
    // read is not called and fresh is false. 0, or 1 / 2 on failure.
    int grabFrameMapped(const std::function<void(const MappedFrame&)>& read, bool* fresh);

    // withDevice: ask the device why it was removed first. expected may be null.
    int reportFailure(bool withDevice, const char* message, int32_t error, const std::vector<int32_t>* expected);
    // Draws the pointer into an image of width × height BGRA pixels.
    void drawPointer(uint8_t* image, int width, int height);
    // Draws the pointer into rows firstRow .. endRow - 1 of such an image,
    // held in rows (the band's first row first).
    void drawPointerRows(uint8_t* rows, int width, int firstRow, int endRow);

    int rowPitch() const { return m_rowPitch; }
    const std::string& outputName() const { return m_outputName; }

    // Codes that are expected in these situations.
    static const std::vector<int32_t> kSystemTransitions;
    static const std::vector<int32_t> kCreateDuplication;
    static const std::vector<int32_t> kFrameInfo;
    static const std::vector<int32_t> kEnumOutputs;

private:
    struct Pointer {
        int x = 0;
        int y = 0;
        bool visible = false;
        int whoUpdated = -1;
        int64_t lastTimeStamp = 0;
        std::vector<uint8_t> shape;
        DuplShapeInfo info;
    };

    struct TakenFrame {
        DuplFrameInfo info;
        const uint8_t* mapped = nullptr;
        int pitch = 0;
        bool taken = false;  // false: no new frame came, nothing to unmap or release
    };
    // Takes the next frame and maps it: DUPL_RETURN_SUCCESS, or the
    // failure, reported, with the frame released
    // (DUPL_RETURN_ERROR_UNEXPECTED, not reported, before a successful
    // initialisation).
    int takeFrame(TakenFrame* f);
    // Gives back the frame takeFrame took (after unmapping it); a failure
    // is reported.
    void releaseFrame();
    // Takes the position and shape a frame carries.
    void refreshPointer(const DuplFrameInfo& frame);
    // Rows of an image height rows high that the pointer covers, widened to
    // even ends; false when it draws nothing there.
    bool pointerBand(int height, int* first, int* end) const;

    std::unique_ptr<DesktopDuplication> m_platform;
    int m_output = 0;
    std::string m_outputName;
    DuplRect m_desktop;
    int m_rowPitch = 0;
    bool m_ready = false;
    Pointer m_pointer;
    std::vector<uint8_t> m_pointerRows; // the band of grabFrameMapped
};
