#include "DUPLICATIONMANAGER.h"
#include "DuplicationResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// A scripted desktop duplication: each step's result can be set, frames are
// queued by the test, calls are recorded.
class FakeDuplication : public DesktopDuplication {
public:
    struct Frame {
        int32_t acquire = dupres::Ok;
        DuplFrameInfo info;
        std::vector<uint8_t> image; // rows of pitch bytes
        int pitch = 0;
        int32_t release = dupres::Ok;
    };

    int32_t createDeviceResult = dupres::Ok;
    int32_t removedReason = dupres::Ok;
    int32_t qiDevice = dupres::Ok;
    int32_t adapter = dupres::Ok;
    int32_t output = dupres::Ok;
    int32_t qiOutput = dupres::Ok;
    int32_t duplicate = dupres::Ok;
    int32_t staging = dupres::Ok;
    DuplRect rect{0, 0, 8, 4};
    int32_t shapeResult = dupres::Ok;
    std::vector<uint8_t> shape;
    DuplShapeInfo shapeInfo;
    std::deque<Frame> frames;
    std::vector<std::string> messageBoxes;
    int releases = 0;

    int32_t createDevice() override { return createDeviceResult; }
    int32_t deviceRemovedReason() override { return removedReason; }
    int32_t queryDxgiDevice() override { return qiDevice; }
    int32_t getParentAdapter() override { return adapter; }
    int32_t enumOutput(int, DuplRect* r, std::string* name) override
    {
        if (output == dupres::Ok) {
            *r = rect;
            *name = "fake";
        }
        return output;
    }
    int32_t queryOutput1() override { return qiOutput; }
    int32_t duplicateOutput(int* w, int* h) override
    {
        *w = rect.right - rect.left;
        *h = rect.bottom - rect.top;
        return duplicate;
    }
    int32_t createStagingTexture(int, int) override { return staging; }
    int32_t acquireNextFrame(uint32_t, DuplFrameInfo* info) override
    {
        if (frames.empty())
            return dupres::WaitTimeout;
        if (frames.front().acquire != dupres::Ok) {
            const int32_t r = frames.front().acquire;
            frames.pop_front();
            return r;
        }
        current = frames.front();
        frames.pop_front();
        *info = current.info;
        return dupres::Ok;
    }
    int32_t mapFrame(const uint8_t** data, int* pitch) override
    {
        *data = current.image.data();
        *pitch = current.pitch;
        return dupres::Ok;
    }
    void unmapFrame() override {}
    int32_t pointerShape(uint8_t* buffer, uint32_t size, uint32_t* required, DuplShapeInfo* info) override
    {
        *required = uint32_t(shape.size());
        if (shapeResult != dupres::Ok)
            return shapeResult;
        if (size < shape.size())
            return int32_t(0x887A0003u);
        std::memcpy(buffer, shape.data(), shape.size());
        *info = shapeInfo;
        return dupres::Ok;
    }
    int32_t releaseFrame() override
    {
        ++releases;
        return current.release;
    }
    void showMessageBox(const std::string& title, const std::string& text) override
    {
        messageBoxes.push_back(title + ": " + text);
    }

    Frame current;
};

struct Harness {
    FakeDuplication* fake;
    DUPLICATIONMANAGER dm;
    Harness()
        : fake(new FakeDuplication)
        , dm(std::unique_ptr<DesktopDuplication>(fake))
    {
    }
};

// A still image of w × h pixels, every pixel the given value.
FakeDuplication::Frame frameOf(int w, int h, uint32_t pixel, int extraPitch = 0)
{
    FakeDuplication::Frame f;
    f.pitch = w * 4 + extraPitch;
    f.image.resize(size_t(f.pitch) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < f.pitch / 4; ++x)
            std::memcpy(&f.image[size_t(y) * size_t(f.pitch) + size_t(x) * 4], &pixel, 4);
    return f;
}

uint32_t pixelAt(const std::vector<uint8_t>& img, int width, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, &img[(size_t(y) * size_t(width) + size_t(x)) * 4], 4);
    return v;
}

// ---- reportFailure ----

struct ReportCase {
    const char* name;
    int32_t error;
    bool withDevice;
    int32_t removedReason;
    const std::vector<int32_t>* expected;
    int result;
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReportFailure : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportFailure, MapsTheErrorAndTheExpectedList)
{
    const ReportCase& c = GetParam();
    Harness h;
    h.fake->removedReason = c.removedReason;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.result, h.dm.reportFailure(c.withDevice, "Some step failed", c.error, c.expected));
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.result == DUPL_RETURN_ERROR_EXPECTED)
        EXPECT_EQ("", err) << "an expected error writes nothing";
    else
        EXPECT_NE(std::string::npos, err.find("Some step failed"));
}

const ReportCase kReportCases[] = {
    {"NotFoundIsExpectedForOutputs", dupres::NotFound, true, dupres::Ok, &DUPLICATIONMANAGER::kEnumOutputs, 1},
    {"AccessLostExpectedForFrames", dupres::AccessLost, true, dupres::Ok, &DUPLICATIONMANAGER::kFrameInfo, 1},
    {"AccessLostNotExpectedForOutputs", dupres::AccessLost, true, dupres::Ok, &DUPLICATIONMANAGER::kEnumOutputs,
     2},
    {"DeviceResetBecomesRemovedWhichIsExpected", dupres::Fail, true, dupres::DeviceReset,
     &DUPLICATIONMANAGER::kFrameInfo, 1},
    {"OutOfMemoryBecomesRemoved", dupres::Fail, true, dupres::OutOfMemory, &DUPLICATIONMANAGER::kSystemTransitions,
     1},
    {"OtherReasonReplacesTheError", dupres::AccessLost, true, dupres::Fail, &DUPLICATIONMANAGER::kFrameInfo, 2},
    {"WithoutDeviceTheReasonIsNotAsked", dupres::Fail, false, dupres::DeviceRemoved,
     &DUPLICATIONMANAGER::kFrameInfo, 2},
    {"NoListNothingExpected", dupres::NotFound, false, dupres::Ok, nullptr, 2},
    {"WaitAbandonedIsASystemTransition", dupres::WaitAbandoned, false, dupres::Ok,
     &DUPLICATIONMANAGER::kSystemTransitions, 1},
    {"DuplicationUnsupportedExpected", dupres::Unsupported, true, dupres::Ok,
     &DUPLICATIONMANAGER::kCreateDuplication, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReportFailure, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportFailureText, NegativeErrorsAreWrittenWithTheirCode)
{
    Harness h;
    testing::internal::CaptureStderr();
    h.dm.reportFailure(false, "Step", dupres::Fail, nullptr);
    EXPECT_EQ("Step with 0x80004005.\n", testing::internal::GetCapturedStderr());
    testing::internal::CaptureStderr();
    h.dm.reportFailure(false, "Step", 5, nullptr);
    EXPECT_EQ("Step\n", testing::internal::GetCapturedStderr());
}

// ---- InitializeDx ----

struct InitCase {
    const char* name;
    int step; // which step fails: 0 device, 1 qi device, 2 adapter, 3 output, 4 qi output, 5 duplicate, 6 staging
    int32_t error;
    int result;
    bool messageBox;
};

void PrintTo(const InitCase& c, std::ostream* os)
{
    *os << c.name;
}

class InitializeDx : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitializeDx, FailingStepGivesItsResult)
{
    const InitCase& c = GetParam();
    Harness h;
    int32_t* steps[] = {&h.fake->createDeviceResult, &h.fake->qiDevice, &h.fake->adapter, &h.fake->output,
                        &h.fake->qiOutput, &h.fake->duplicate, &h.fake->staging};
    *steps[c.step] = c.error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.result, h.dm.InitializeDx(0));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.messageBox, !h.fake->messageBoxes.empty());
    // Nothing can be grabbed after a failed set-up.
    int w = 0, hh = 0;
    testing::internal::CaptureStderr();
    EXPECT_NE(0, h.dm.grabFrame(nullptr, 0, &w, &hh));
    testing::internal::GetCapturedStderr();
}

const InitCase kInitCases[] = {
    {"NoDevice", 0, dupres::Unsupported, 2, false},
    {"QiDevice", 1, dupres::Fail, 2, false},
    {"AdapterLostInTransition", 2, dupres::AccessLost, 1, false},
    {"AdapterOther", 2, dupres::Fail, 2, false},
    {"OutputBeyondTheAdapter", 3, dupres::NotFound, 1, false},
    {"OutputOther", 3, dupres::Fail, 2, false},
    {"QiOutput", 4, dupres::Fail, 2, false},
    {"TooManyDuplications", 5, dupres::NotCurrentlyAvailable, 2, true},
    {"DuplicationDenied", 5, dupres::AccessDenied, 1, false},
    {"DuplicationOther", 5, dupres::Fail, 2, false},
    {"StagingAlwaysUnexpected", 6, dupres::AccessLost, 2, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, InitializeDx, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitializeDxOk, ReportsTheDesktopSize)
{
    Harness h;
    h.fake->rect = {100, 50, 1380, 1074};
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, h.dm.InitializeDx(0));
    EXPECT_EQ("rect:100, 1380, 50, 1074 \n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1280, h.dm.desktopWidth());
    EXPECT_EQ(1024, h.dm.desktopHeight());
    EXPECT_TRUE(h.fake->messageBoxes.empty());
}

TEST(InitializeDxOk, OutputNotFoundWritesNothing)
{
    Harness h;
    h.fake->output = dupres::NotFound;
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, h.dm.InitializeDx(3));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// ---- grabFrame ----

class GrabFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStderr();
        ASSERT_EQ(0, h.dm.InitializeDx(0)); // 8 × 4 desktop
        testing::internal::GetCapturedStderr();
    }
    Harness h;
};

TEST_F(GrabFrame, NoNewFrameLeavesEverythingAlone)
{
    std::vector<uint8_t> buf(8 * 4 * 4, 0xAB);
    int w = -1, hh = -1;
    EXPECT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(-1, w);
    EXPECT_EQ(-1, hh);
    for (uint8_t b : buf)
        ASSERT_EQ(0xAB, b);
    EXPECT_EQ(0, h.fake->releases);
}

TEST_F(GrabFrame, ReportsPitchWidthAndCopiesNoMoreThanTheBufferHolds)
{
    h.fake->frames.push_back(frameOf(8, 4, 0x11223344, 8)); // pitch of 10 pixels
    std::vector<uint8_t> buf(8 * 4 * 4 + 16, 0); // smaller than 10 × 4 pixels, with a guard tail
    const size_t usable = 8 * 4 * 4;
    int w = 0, hh = 0;
    EXPECT_EQ(0, h.dm.grabFrame(buf.data(), usable, &w, &hh));
    EXPECT_EQ(10, w);
    EXPECT_EQ(4, hh);
    EXPECT_EQ(40, h.dm.rowPitch());
    for (size_t i = usable; i < buf.size(); ++i)
        ASSERT_EQ(0, buf[i]) << "wrote past the buffer at " << i;
    EXPECT_EQ(0x11223344u, pixelAt(buf, 10, 0, 0));
    EXPECT_EQ(1, h.fake->releases);
}

TEST_F(GrabFrame, WithoutBufferOnlyTheSizeIsReported)
{
    h.fake->frames.push_back(frameOf(8, 4, 1));
    int w = 0, hh = 0;
    EXPECT_EQ(0, h.dm.grabFrame(nullptr, 0, &w, &hh));
    EXPECT_EQ(8, w);
    EXPECT_EQ(4, hh);
}

TEST_F(GrabFrame, AcquireFailuresAreReported)
{
    FakeDuplication::Frame lost;
    lost.acquire = dupres::AccessLost;
    FakeDuplication::Frame broken;
    broken.acquire = dupres::Fail;
    h.fake->frames.push_back(lost);
    h.fake->frames.push_back(broken);
    int w = 0, hh = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, h.dm.grabFrame(nullptr, 0, &w, &hh));
    EXPECT_EQ(2, h.dm.grabFrame(nullptr, 0, &w, &hh));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("Failed to acquire next frame in DUPLICATIONMANAGER"));
}

TEST_F(GrabFrame, FailedReleaseDoesNotChangeTheResult)
{
    auto f = frameOf(8, 4, 7);
    f.release = dupres::Fail;
    h.fake->frames.push_back(f);
    std::vector<uint8_t> buf(8 * 4 * 4);
    int w = 0, hh = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Failed to release frame"));
}

// ---- pointer ----

// A colour pointer of w × h with every pixel value v.
void setColourShape(FakeDuplication& f, int w, int h, uint32_t v)
{
    f.shape.assign(size_t(w) * size_t(h) * 4, 0);
    for (size_t i = 0; i < f.shape.size(); i += 4)
        std::memcpy(&f.shape[i], &v, 4);
    f.shapeInfo = DuplShapeInfo{DuplShapeType::Color, uint32_t(w), uint32_t(h), uint32_t(w) * 4, 0, 0};
}

FakeDuplication::Frame pointerFrame(int x, int y, bool visible, int64_t time, uint32_t shapeBytes)
{
    auto f = frameOf(8, 4, 0xFF000000);
    f.info.lastMouseUpdateTime = time;
    f.info.pointerX = x;
    f.info.pointerY = y;
    f.info.pointerVisible = visible;
    f.info.pointerShapeBufferSize = shapeBytes;
    return f;
}

TEST_F(GrabFrame, ColourPointerIsDrawnCutAtTheEdges)
{
    setColourShape(*h.fake, 3, 3, 0xFFFFFFFF);
    // Partly left of and above the output: only its bottom-right 2 × 2 shows.
    h.fake->frames.push_back(pointerFrame(-1, -1, true, 5, uint32_t(h.fake->shape.size())));
    std::vector<uint8_t> buf(8 * 4 * 4);
    int w = 0, hh = 0;
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ((x < 2 && y < 2) ? 0xFFFFFFFFu : 0xFF000000u, pixelAt(buf, 8, x, y)) << x << "," << y;

    // At the bottom-right corner: cut there, nothing written past the image.
    h.fake->frames.push_back(pointerFrame(7, 3, true, 6, 0));
    std::vector<uint8_t> big(8 * 4 * 4 + 64, 0x5A);
    ASSERT_EQ(0, h.dm.grabFrame(big.data(), 8 * 4 * 4, &w, &hh));
    EXPECT_EQ(0xFFFFFFFFu, pixelAt(big, 8, 7, 3));
    EXPECT_EQ(0xFF000000u, pixelAt(big, 8, 6, 3));
    for (size_t i = 8 * 4 * 4; i < big.size(); ++i)
        ASSERT_EQ(0x5A, big[i]);
}

TEST_F(GrabFrame, ZeroColourPixelsAreTransparent)
{
    setColourShape(*h.fake, 2, 1, 0);
    const uint32_t v = 0xFF00FF00;
    std::memcpy(&h.fake->shape[4], &v, 4);
    h.fake->frames.push_back(pointerFrame(2, 1, true, 5, uint32_t(h.fake->shape.size())));
    std::vector<uint8_t> buf(8 * 4 * 4);
    int w = 0, hh = 0;
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(0xFF000000u, pixelAt(buf, 8, 2, 1));
    EXPECT_EQ(v, pixelAt(buf, 8, 3, 1));
}

TEST_F(GrabFrame, MonochromePointerAtTheBottomUsesTheMatchingXorRows)
{
    // 8 × 2 pointer: AND rows 0–1, XOR rows 2–3. One byte per row.
    // AND row 0 = 0x00 (clear), row 1 = 0xFF (keep); XOR row 0 = 0xF0, row 1 = 0x0F.
    h.fake->shape = {0x00, 0xFF, 0xF0, 0x0F};
    h.fake->shapeInfo = DuplShapeInfo{DuplShapeType::Monochrome, 8, 4, 1, 0, 0};
    // At y = 3 only pointer row 0 is inside the 4-row image.
    h.fake->frames.push_back(pointerFrame(0, 3, true, 5, 4));
    auto f = frameOf(8, 4, 0xFF123456);
    h.fake->frames.front().image = f.image;
    std::vector<uint8_t> buf(8 * 4 * 4);
    int w = 0, hh = 0;
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    for (int x = 0; x < 8; ++x) {
        // AND bit 0 keeps only alpha; XOR bit from XOR row 0 (0xF0): first four inverted.
        const uint32_t expect = 0xFF000000u ^ (x < 4 ? 0x00FFFFFFu : 0u);
        EXPECT_EQ(expect, pixelAt(buf, 8, x, 3)) << x;
        EXPECT_EQ(0xFF123456u, pixelAt(buf, 8, x, 2)) << "row above untouched";
    }
}

TEST_F(GrabFrame, MaskedColourShapesAreNotDrawn)
{
    setColourShape(*h.fake, 2, 2, 0xFFFFFFFF);
    h.fake->shapeInfo.type = DuplShapeType::MaskedColor;
    h.fake->frames.push_back(pointerFrame(0, 0, true, 5, uint32_t(h.fake->shape.size())));
    std::vector<uint8_t> buf(8 * 4 * 4);
    int w = 0, hh = 0;
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(0xFF000000u, pixelAt(buf, 8, 0, 0));
}

TEST_F(GrabFrame, FailedShapeFetchDrawsNothingButKeepsTheImage)
{
    setColourShape(*h.fake, 2, 2, 0xFFFFFFFF);
    h.fake->frames.push_back(pointerFrame(0, 0, true, 5, uint32_t(h.fake->shape.size())));
    std::vector<uint8_t> buf(8 * 4 * 4);
    int w = 0, hh = 0;
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(0xFFFFFFFFu, pixelAt(buf, 8, 0, 0));

    h.fake->shapeResult = dupres::Fail;
    h.fake->frames.push_back(pointerFrame(1, 1, true, 6, uint32_t(h.fake->shape.size())));
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(0xFF000000u, pixelAt(buf, 8, 1, 1)) << "the shape was dropped";
    EXPECT_EQ(0xFF000000u, pixelAt(buf, 8, 0, 0)) << "the image was copied";

    // Later frames without a new shape have nothing to draw either.
    h.fake->frames.push_back(pointerFrame(2, 2, true, 7, 0));
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(0xFF000000u, pixelAt(buf, 8, 2, 2));
}

TEST_F(GrabFrame, PositionFollowsUpdatesOnlyWhenTheFrameCarriesOne)
{
    setColourShape(*h.fake, 1, 1, 0xFFFFFFFF);
    h.fake->frames.push_back(pointerFrame(1, 1, true, 5, 4));
    std::vector<uint8_t> buf(8 * 4 * 4);
    int w = 0, hh = 0;
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(0xFFFFFFFFu, pixelAt(buf, 8, 1, 1));
    // A frame with a different position but no mouse update keeps the old one.
    h.fake->frames.push_back(pointerFrame(5, 2, true, 0, 0));
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(0xFFFFFFFFu, pixelAt(buf, 8, 1, 1));
    EXPECT_EQ(0xFF000000u, pixelAt(buf, 8, 5, 2));
    // Hidden: nothing drawn.
    h.fake->frames.push_back(pointerFrame(5, 2, false, 9, 0));
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(0xFF000000u, pixelAt(buf, 8, x, y));
}

TEST(DrawPointer, ShapeDescriptionLargerThanItsBufferIsNotRead)
{
    Harness h;
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, h.dm.InitializeDx(0));
    testing::internal::GetCapturedStderr();
    // The description claims 4 × 4 but only 4 bytes came.
    h.fake->shape = {0xFF, 0xFF, 0xFF, 0xFF};
    h.fake->shapeInfo = DuplShapeInfo{DuplShapeType::Color, 4, 4, 16, 0, 0};
    h.fake->frames.push_back(pointerFrame(0, 0, true, 5, 4));
    std::vector<uint8_t> buf(8 * 4 * 4);
    int w = 0, hh = 0;
    ASSERT_EQ(0, h.dm.grabFrame(buf.data(), buf.size(), &w, &hh));
    EXPECT_EQ(0xFF000000u, pixelAt(buf, 8, 0, 0));
}

} // namespace

// ---- grabFrameMapped ----

namespace mapped {

// Every pixel its own value, so that a band put back at the wrong rows shows.
FakeDuplication::Frame numberedFrame(int w, int h, int extraPitch)
{
    FakeDuplication::Frame f;
    f.pitch = w * 4 + extraPitch;
    f.image.resize(size_t(f.pitch) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < f.pitch / 4; ++x) {
            const uint32_t v = 0xFF000000u | uint32_t(y << 8) | uint32_t(x);
            std::memcpy(&f.image[size_t(y) * size_t(f.pitch) + size_t(x) * 4], &v, 4);
        }
    return f;
}

struct Case {
    const char* what;
    DuplShapeType type;
    int shapeW, shapeH; // a monochrome shape's height counts both masks
    int x, y;
    bool visible;
    bool withShape;
    bool drawn; // the pointer changes the image
};

const Case kCases[] = {
    {"colour, cut at the top-left corner", DuplShapeType::Color, 3, 3, -1, -1, true, true, true},
    {"colour, starting on an odd row", DuplShapeType::Color, 3, 3, 4, 1, true, true, true},
    {"colour, on even rows", DuplShapeType::Color, 2, 2, 6, 2, true, true, true},
    {"colour, cut at the bottom edge of an odd-height desktop", DuplShapeType::Color, 4, 4, 9, 5, true, true, true},
    {"monochrome, its last rows below the desktop", DuplShapeType::Monochrome, 8, 6, 2, 5, true, true, true},
    {"monochrome, whole", DuplShapeType::Monochrome, 8, 4, 1, 2, true, true, true},
    {"hidden", DuplShapeType::Color, 2, 2, 3, 3, false, true, false},
    {"masked colour, not drawn", DuplShapeType::MaskedColor, 2, 2, 3, 3, true, true, false},
    {"no shape fetched yet", DuplShapeType::Color, 2, 2, 3, 3, true, false, false},
    {"entirely below the desktop", DuplShapeType::Color, 2, 2, 3, 9, true, true, false},
};

void setShape(FakeDuplication& f, const Case& c)
{
    if (c.type == DuplShapeType::Monochrome) {
        const uint32_t pitch = uint32_t((c.shapeW + 7) / 8);
        f.shape.assign(size_t(pitch) * size_t(c.shapeH), 0);
        for (size_t i = 0; i < f.shape.size(); ++i)
            f.shape[i] = uint8_t(i < f.shape.size() / 2 ? 0x3C : 0xA5); // AND rows, then XOR rows
        f.shapeInfo = DuplShapeInfo{c.type, uint32_t(c.shapeW), uint32_t(c.shapeH), pitch, 0, 0};
    } else {
        f.shape.assign(size_t(c.shapeW) * size_t(c.shapeH) * 4, 0);
        for (size_t i = 0; i < f.shape.size(); i += 4) {
            const uint32_t v = i % 8 ? 0xFFABCDEFu : 0u; // every other pixel transparent
            std::memcpy(&f.shape[i], &v, 4);
        }
        f.shapeInfo = DuplShapeInfo{c.type, uint32_t(c.shapeW), uint32_t(c.shapeH), uint32_t(c.shapeW) * 4, 0, 0};
    }
}

FakeDuplication::Frame caseFrame(const Case& c, int w, int h)
{
    FakeDuplication::Frame f = numberedFrame(w, h, 8);
    f.info.lastMouseUpdateTime = 5;
    f.info.pointerX = c.x;
    f.info.pointerY = c.y;
    f.info.pointerVisible = c.visible;
    if (c.withShape) {
        const uint32_t bytes = c.type == DuplShapeType::Monochrome ? uint32_t((c.shapeW + 7) / 8 * c.shapeH)
                                                                   : uint32_t(c.shapeW * c.shapeH * 4);
        f.info.pointerShapeBufferSize = bytes;
    }
    return f;
}

} // namespace mapped

// Read in place, the frame with the pointer's band laid over it is the
// image that grabFrame copies out; the mapped image itself is not written.
TEST(GrabFrameMapped, GivesTheImageGrabFrameCopiesWithoutTouchingTheMappedOne)
{
    const int w = 12, h = 7;
    for (const mapped::Case& c : mapped::kCases) {
        SCOPED_TRACE(c.what);
        Harness copying, inPlace;
        for (Harness* x : {&copying, &inPlace}) {
            x->fake->rect = DuplRect{0, 0, w, h};
            mapped::setShape(*x->fake, c);
            x->fake->frames.push_back(mapped::caseFrame(c, w, h));
            testing::internal::CaptureStderr();
            ASSERT_EQ(0, x->dm.InitializeDx(0));
            testing::internal::GetCapturedStderr();
        }
        const FakeDuplication::Frame original = mapped::caseFrame(c, w, h);
        const int pitch = original.pitch;
        std::vector<uint8_t> copied(size_t(pitch) * size_t(h));
        int gw = 0, gh = 0;
        ASSERT_EQ(0, copying.dm.grabFrame(copied.data(), copied.size(), &gw, &gh));
        EXPECT_EQ(c.drawn, copied != original.image) << "the pointer in the copied image";

        std::vector<uint8_t> composed;
        int calls = 0;
        bool fresh = false;
        ASSERT_EQ(0, inPlace.dm.grabFrameMapped(
                         [&](const DUPLICATIONMANAGER::MappedFrame& f) {
                             ++calls;
                             EXPECT_EQ(pitch, f.pitch);
                             EXPECT_EQ(pitch / 4, f.width);
                             EXPECT_EQ(h, f.height);
                             composed.assign(f.image, f.image + size_t(f.pitch) * size_t(f.height));
                             EXPECT_EQ(original.image, composed) << "the mapped image was written";
                             if (!f.pointerRows)
                                 return;
                             EXPECT_EQ(0, f.firstPointerRow % 2);
                             EXPECT_TRUE(f.endPointerRow % 2 == 0 || f.endPointerRow == f.height);
                             EXPECT_LT(f.firstPointerRow, f.endPointerRow);
                             EXPECT_LE(f.endPointerRow, f.height);
                             std::copy(f.pointerRows,
                                       f.pointerRows + size_t(f.endPointerRow - f.firstPointerRow) * size_t(f.pitch),
                                       composed.begin() + long(f.firstPointerRow) * f.pitch);
                         },
                         &fresh));
        EXPECT_EQ(1, calls);
        EXPECT_TRUE(fresh);
        EXPECT_EQ(copied, composed);
        EXPECT_EQ(1, inPlace.fake->releases) << "the frame is released after it was read";
    }
}

TEST(GrabFrameMapped, WithoutANewFrameNothingIsReadAndFailuresAreReported)
{
    Harness h;
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, h.dm.InitializeDx(0));
    testing::internal::GetCapturedStderr();
    int calls = 0;
    bool fresh = true;
    EXPECT_EQ(0, h.dm.grabFrameMapped([&](const DUPLICATIONMANAGER::MappedFrame&) { ++calls; }, &fresh));
    EXPECT_FALSE(fresh);
    EXPECT_EQ(0, calls);
    EXPECT_EQ(0, h.fake->releases);

    FakeDuplication::Frame lost;
    lost.acquire = dupres::AccessLost;
    h.fake->frames.push_back(lost);
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, h.dm.grabFrameMapped([&](const DUPLICATIONMANAGER::MappedFrame&) { ++calls; }, &fresh));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fresh);
    EXPECT_EQ(0, calls);

    Harness unready; // never initialised
    EXPECT_EQ(2, unready.dm.grabFrameMapped([&](const DUPLICATIONMANAGER::MappedFrame&) { ++calls; }, &fresh));
    EXPECT_EQ(0, calls);
}
