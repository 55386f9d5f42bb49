#include "DUPLICATIONMANAGER.h"
#include "DuplicationResult.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const std::vector<int32_t> DUPLICATIONMANAGER::kSystemTransitions = {dupres::DeviceRemoved, dupres::AccessLost,
                                                                    dupres::WaitAbandoned};
const std::vector<int32_t> DUPLICATIONMANAGER::kCreateDuplication = {
    dupres::DeviceRemoved, dupres::AccessDenied, dupres::Unsupported, dupres::SessionDisconnected};
const std::vector<int32_t> DUPLICATIONMANAGER::kFrameInfo = {dupres::DeviceRemoved, dupres::AccessLost};
const std::vector<int32_t> DUPLICATIONMANAGER::kEnumOutputs = {dupres::NotFound};

DUPLICATIONMANAGER::DUPLICATIONMANAGER(std::unique_ptr<DesktopDuplication> platform)
    : m_platform(std::move(platform))
{
}

DUPLICATIONMANAGER::~DUPLICATIONMANAGER() = default;

int DUPLICATIONMANAGER::reportFailure(bool withDevice, const char* message, int32_t error,
                                      const std::vector<int32_t>* expected)
{
    if (withDevice && m_platform) {
        const int32_t reason = m_platform->deviceRemovedReason();
        switch (reason) {
        case dupres::DeviceRemoved:
        case dupres::DeviceReset:
        case dupres::OutOfMemory:
            error = dupres::DeviceRemoved;
            break;
        case dupres::Ok:
            break;
        default:
            error = reason;
            break;
        }
    }
    if (expected && std::find(expected->begin(), expected->end(), error) != expected->end())
        return DUPL_RETURN_ERROR_EXPECTED;
    if (error >= 0)
        std::fprintf(stderr, "%s\n", message);
    else
        std::fprintf(stderr, "%s with 0x%X.\n", message, unsigned(error));
    return DUPL_RETURN_ERROR_UNEXPECTED;
}

int DUPLICATIONMANAGER::InitializeDx(int output)
{
    m_ready = false;
    m_output = output;
    if (!m_platform)
        return DUPL_RETURN_ERROR_UNEXPECTED;
    int32_t hr = m_platform->createDevice();
    if (hr != dupres::Ok) {
        std::fprintf(stderr, "%s with 0x%X.\n", "Failed to create device in InitializeDx", unsigned(hr));
        std::fprintf(stderr, "DX_RESOURCES couldn't be initialized.\n");
        return DUPL_RETURN_ERROR_UNEXPECTED;
    }
    hr = m_platform->queryDxgiDevice();
    if (hr != dupres::Ok)
        return reportFailure(false, "Failed to QI for DXGI Device", hr, nullptr);
    hr = m_platform->getParentAdapter();
    if (hr != dupres::Ok)
        return reportFailure(true, "Failed to get parent DXGI Adapter", hr, &kSystemTransitions);
    hr = m_platform->enumOutput(output, &m_desktop, &m_outputName);
    if (hr != dupres::Ok)
        return reportFailure(true, "Failed to get specified output in DUPLICATIONMANAGER", hr, &kEnumOutputs);
    std::fprintf(stderr, "rect:%d, %d, %d, %d \n", m_desktop.left, m_desktop.right, m_desktop.top, m_desktop.bottom);
    hr = m_platform->queryOutput1();
    if (hr != dupres::Ok)
        return reportFailure(false, "Failed to QI for DxgiOutput1 in DUPLICATIONMANAGER", hr, nullptr);
    int modeWidth = 0, modeHeight = 0;
    hr = m_platform->duplicateOutput(&modeWidth, &modeHeight);
    if (hr != dupres::Ok) {
        if (hr == dupres::NotCurrentlyAvailable) {
            m_platform->showMessageBox("Error",
                                       "There is already the maximum number of applications using the Desktop "
                                       "Duplication API running, please close one of those applications and then "
                                       "try again.");
            return DUPL_RETURN_ERROR_UNEXPECTED;
        }
        return reportFailure(true, "Failed to get duplicate output in DUPLICATIONMANAGER", hr, &kCreateDuplication);
    }
    hr = m_platform->createStagingTexture(modeWidth, modeHeight);
    if (hr != dupres::Ok) {
        std::fprintf(stderr, "Creating cpu accessable texture failed.\n");
        return DUPL_RETURN_ERROR_UNEXPECTED;
    }
    m_ready = true;
    return DUPL_RETURN_SUCCESS;
}

int DUPLICATIONMANAGER::takeFrame(TakenFrame* f)
{
    f->taken = false;
    if (!m_ready)
        return DUPL_RETURN_ERROR_UNEXPECTED;
    int32_t hr = m_platform->acquireNextFrame(0, &f->info);
    if (hr == dupres::WaitTimeout)
        return DUPL_RETURN_SUCCESS;
    if (hr != dupres::Ok)
        return reportFailure(true, "Failed to acquire next frame in DUPLICATIONMANAGER", hr, &kFrameInfo);

    hr = m_platform->mapFrame(&f->mapped, &f->pitch);
    if (hr != dupres::Ok) {
        const int r = reportFailure(true, "Failed to QI for ID3D11Texture2D from acquired IDXGIResource in "
                                          "DUPLICATIONMANAGER",
                                    hr, nullptr);
        m_platform->releaseFrame();
        return r;
    }
    m_rowPitch = f->pitch;
    f->taken = true;
    return DUPL_RETURN_SUCCESS;
}

void DUPLICATIONMANAGER::releaseFrame()
{
    const int32_t hr = m_platform->releaseFrame();
    if (hr != dupres::Ok)
        reportFailure(true, "Failed to release frame in DUPLICATIONMANAGER", hr, &kFrameInfo);
}

int DUPLICATIONMANAGER::grabFrame(uint8_t* buffer, size_t bufferSize, int* width, int* height)
{
    TakenFrame f;
    const int r = takeFrame(&f);
    if (r != DUPL_RETURN_SUCCESS || !f.taken)
        return r;
    const int w = f.pitch / 4;
    const int h = desktopHeight();
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (buffer && f.mapped && f.pitch > 0 && h > 0) {
        const size_t bytes = std::min(size_t(f.pitch) * size_t(h), bufferSize);
        std::memcpy(buffer, f.mapped, bytes);
    }
    m_platform->unmapFrame();

    if (buffer && f.pitch > 0) { // the pointer goes only into rows the buffer holds
        refreshPointer(f.info);
        drawPointer(buffer, w, std::min(h, int(bufferSize / size_t(f.pitch))));
    }

    releaseFrame();
    return DUPL_RETURN_SUCCESS;
}

int DUPLICATIONMANAGER::grabFrameMapped(const std::function<void(const MappedFrame&)>& read, bool* fresh)
{
    if (fresh)
        *fresh = false;
    TakenFrame f;
    const int r = takeFrame(&f);
    if (r != DUPL_RETURN_SUCCESS || !f.taken)
        return r;
    refreshPointer(f.info);
    MappedFrame view;
    view.image = f.mapped;
    view.pitch = f.pitch;
    view.width = f.pitch / 4;
    view.height = desktopHeight();
    int first = 0, end = 0;
    if (f.mapped && f.pitch > 0 && view.height > 0 && pointerBand(view.height, &first, &end)) {
        m_pointerRows.assign(f.mapped + size_t(first) * size_t(f.pitch), f.mapped + size_t(end) * size_t(f.pitch));
        drawPointerRows(m_pointerRows.data(), view.width, first, end);
        view.pointerRows = m_pointerRows.data();
        view.firstPointerRow = first;
        view.endPointerRow = end;
    }
    if (f.mapped && f.pitch > 0 && view.height > 0) {
        if (fresh)
            *fresh = true;
        if (read)
            read(view);
    }
    m_platform->unmapFrame();

    releaseFrame();
    return DUPL_RETURN_SUCCESS;
}

bool DUPLICATIONMANAGER::pointerBand(int height, int* first, int* end) const
{
    const Pointer& p = m_pointer;
    if (!p.visible || p.shape.empty() || height <= 0)
        return false;
    const bool mono = p.info.type == DuplShapeType::Monochrome;
    if (!mono && p.info.type != DuplShapeType::Color)
        return false;
    const int y0 = p.y - m_desktop.top;
    const int rows = mono ? int(p.info.height / 2) : int(p.info.height);
    const int top = std::max(0, y0);
    const int bottom = std::min(height, y0 + rows);
    if (top >= bottom)
        return false;
    *first = top & ~1;
    *end = std::min(height, bottom + (bottom & 1));
    return true;
}

void DUPLICATIONMANAGER::refreshPointer(const DuplFrameInfo& frame)
{
    Pointer& p = m_pointer;
    if (frame.lastMouseUpdateTime != 0) {
        bool take = true;
        if (!frame.pointerVisible && p.whoUpdated != m_output)
            take = false;
        if (frame.pointerVisible && p.visible && p.whoUpdated != m_output
            && p.lastTimeStamp > frame.lastMouseUpdateTime)
            take = false;
        if (take) {
            p.x = frame.pointerX + m_desktop.left;
            p.y = frame.pointerY + m_desktop.top;
            p.whoUpdated = m_output;
            p.lastTimeStamp = frame.lastMouseUpdateTime;
            p.visible = frame.pointerVisible;
        }
    }
    if (frame.pointerShapeBufferSize != 0) {
        if (p.shape.size() < frame.pointerShapeBufferSize)
            p.shape.resize(frame.pointerShapeBufferSize);
        uint32_t required = 0;
        const int32_t hr = m_platform->pointerShape(p.shape.data(), uint32_t(p.shape.size()), &required, &p.info);
        if (hr != dupres::Ok) {
            p.shape.clear();
            p.shape.shrink_to_fit();
            return;
        }
    }
}

void DUPLICATIONMANAGER::drawPointer(uint8_t* image, int width, int height)
{
    drawPointerRows(image, width, 0, height);
}

void DUPLICATIONMANAGER::drawPointerRows(uint8_t* rows, int width, int firstRow, int endRow)
{
    const Pointer& p = m_pointer;
    if (!rows || !p.visible || width <= 0 || firstRow < 0 || endRow <= firstRow || p.shape.empty())
        return;
    const DuplShapeInfo& s = p.info;
    const bool mono = s.type == DuplShapeType::Monochrome;
    if (!mono && s.type != DuplShapeType::Color)
        return; // masked-colour shapes are not drawn
    const int x0 = p.x - m_desktop.left;
    const int y0 = p.y - m_desktop.top;
    const int sw = int(s.width);
    const int sh = mono ? int(s.height / 2) : int(s.height);
    // Never read past the fetched shape.
    const size_t shapeRows = mono ? size_t(sh) * 2 : size_t(sh);
    if (size_t(s.pitch) * shapeRows > p.shape.size() || (!mono && size_t(s.pitch) < size_t(sw) * 4)
        || (mono && size_t(s.pitch) * 8 < size_t(sw)))
        return;
    // Shape rows and columns that fall inside the band.
    const int firstCol = x0 < 0 ? -x0 : 0;
    const int firstShapeRow = std::max(0, firstRow - y0);
    const int endCol = std::min(sw, width - x0);
    const int endShapeRow = std::min(sh, endRow - y0);
    auto* pixels = reinterpret_cast<uint32_t*>(rows);
    for (int r = firstShapeRow; r < endShapeRow; ++r)
        for (int c = firstCol; c < endCol; ++c) {
            uint32_t& px = pixels[size_t(y0 + r - firstRow) * size_t(width) + size_t(x0 + c)];
            if (mono) {
                const uint8_t mask = uint8_t(0x80 >> (c % 8));
                const bool andBit = p.shape[size_t(r) * s.pitch + size_t(c / 8)] & mask;
                const bool xorBit = p.shape[size_t(r + sh) * s.pitch + size_t(c / 8)] & mask;
                px = (px & (andBit ? 0xFFFFFFFFu : 0xFF000000u)) ^ (xorBit ? 0x00FFFFFFu : 0u);
            } else {
                uint32_t v;
                std::memcpy(&v, &p.shape[size_t(r) * s.pitch + size_t(c) * 4], 4);
                if (v != 0)
                    px = v;
            }
        }
}
