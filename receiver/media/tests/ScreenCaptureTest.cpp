#include "Letterbox.h"
#include "RequireTool.h"
#include "ScreenCapture.h"
#include "X11Painter.h"
#include "XvfbServer.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;

struct Yuv {
    double y, u, v;
};

// Limited-range BT.601, as the converter produces it.
Yuv expectedYuv(PatternColour c)
{
    const double r = c.r, g = c.g, b = c.b;
    return {16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255, 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
            128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255};
}

std::string tempDir()
{
    char tmpl[] = "/tmp/rycapture-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

// Collects the pictures of one capture run.
struct Collector {
    std::mutex m;
    std::vector<Clock::time_point> times;
    QByteArray last;
    int width = 0, height = 0;
    bool sizesOk = true;

    ScreenCapture::FrameCallback callback()
    {
        return [this](const QByteArray& p, int w, int h) {
            std::lock_guard<std::mutex> l(m);
            times.push_back(Clock::now());
            if (size_t(p.size()) != i420Size(w, h))
                sizesOk = false;
            last = p;
            last.detach();
            width = w;
            height = h;
        };
    }
    size_t count()
    {
        std::lock_guard<std::mutex> l(m);
        return times.size();
    }
};

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(XvfbServer::available(), "Xvfb");
        ASSERT_TRUE(m_xvfb.start(kScreenW, kScreenH));
        m_painter = std::make_unique<X11Painter>();
        ASSERT_TRUE(m_painter->ok());
        m_painter->drawPattern(kScreenW, kScreenH);
        m_painter->warpPointer(1275, 1020); // out of the way of the sample points
        m_dir = tempDir();
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            (void)std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    QString settings(const char* content)
    {
        const QString path = QString::fromStdString(m_dir) + "/RyConfig.ini";
        QFile::remove(path);
        if (content) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(content);
        }
        return path;
    }
    // Runs one capture for ms and returns what came.
    void capture(const QString& settingsFile, int screen, int fps, int w, int h, int ms, Collector& c,
                 bool* gdi = nullptr)
    {
        ScreenCapture sc(nullptr, settingsFile);
        if (gdi)
            *gdi = sc.isGdiGrub();
        sc.setCallback(c.callback());
        EXPECT_FALSE(sc.isRunning());
        sc.start(screen, fps, w, h);
        EXPECT_TRUE(sc.isRunning());
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const auto t0 = Clock::now();
        sc.stop();
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500)) << "stop waits at most a frame period";
        EXPECT_FALSE(sc.isRunning());
        const size_t after = c.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(after, c.count()) << "nothing arrives after stop";
    }
    // Checks the pattern at screen point (sx, sy), shown at output (ox, oy).
    static void expectPattern(const Collector& c, int sx, int sy, int ox, int oy)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(c.last.constData());
        const int w = c.width, h = c.height;
        const Yuv e = expectedYuv(patternColourAt(sx, sy, kScreenW, kScreenH));
        const size_t luma = size_t(w) * size_t(h);
        EXPECT_NEAR(e.y, p[size_t(oy) * size_t(w) + size_t(ox)], 4) << sx << "," << sy;
        EXPECT_NEAR(e.u, p[luma + size_t(oy / 2) * size_t(w / 2) + size_t(ox / 2)], 4) << sx << "," << sy;
        EXPECT_NEAR(e.v, p[luma + luma / 4 + size_t(oy / 2) * size_t(w / 2) + size_t(ox / 2)], 4) << sx << "," << sy;
    }

    XvfbServer m_xvfb;
    std::unique_ptr<X11Painter> m_painter;
    std::string m_dir;
};

// Screen points well inside the pattern's areas.
const int kPoints[][2] = {{100, 100}, {1100, 150}, {200, 900}, {1000, 950}, {640, 512}, {300, 480}};

TEST_F(ScreenCaptureTest, SettingsFileIsWrittenWhenMissing)
{
    const QString path = settings(nullptr);
    {
        ScreenCapture sc(nullptr, path);
        EXPECT_FALSE(sc.isGdiGrub());
    }
    ASSERT_TRUE(QFile::exists(path));
    QSettings s(path, QSettings::IniFormat);
    EXPECT_TRUE(s.childGroups().contains("grubtype"));
    EXPECT_EQ(false, s.value("grubtype/gdi", true).toBool());
}

TEST_F(ScreenCaptureTest, SettingsTable)
{
    struct Case {
        const char* content;
        bool gdi;
        bool groupAfter;
    } cases[] = {
        {"[grubtype]\ngdi=true\n", true, true},
        {"[grubtype]\ngdi=false\n", false, true},
        {"[grubtype]\nother=1\n", false, true},  // group without key: default false, nothing written
        {"[elsewhere]\ngdi=true\n", false, true}, // no group: written false
    };
    for (const Case& c : cases) {
        const QString path = settings(c.content);
        ScreenCapture sc(nullptr, path);
        EXPECT_EQ(c.gdi, sc.isGdiGrub()) << c.content;
        QSettings s(path, QSettings::IniFormat);
        EXPECT_EQ(c.groupAfter, s.childGroups().contains("grubtype")) << c.content;
    }
}

TEST_F(ScreenCaptureTest, DuplicationLetterboxesAt10Fps)
{
    Collector c;
    capture(settings(nullptr), 0, 10, 1920, 1080, 1600, c);
    std::lock_guard<std::mutex> l(c.m);
    ASSERT_GE(c.times.size(), 10u);
    EXPECT_TRUE(c.sizesOk);
    EXPECT_EQ(1920, c.width);
    EXPECT_EQ(1080, c.height);
    EXPECT_EQ(3110400, c.last.size());
    // A still desktop is sent again at the full rate: about 10 in the last second.
    const auto last = c.times.back();
    int inLastSecond = 0;
    for (const auto& t : c.times)
        if (last - t < std::chrono::milliseconds(1000))
            ++inLastSecond;
    EXPECT_GE(inLastSecond, 9);
    EXPECT_LE(inLastSecond, 11);

    const auto* p = reinterpret_cast<const uint8_t*>(c.last.constData());
    const size_t luma = 1920u * 1080u;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 285; ++x)
            ASSERT_EQ(0, p[size_t(y) * 1920 + size_t(x)]) << x << "," << y;
        for (int x = 1635; x < 1920; ++x)
            ASSERT_EQ(0, p[size_t(y) * 1920 + size_t(x)]) << x << "," << y;
    }
    for (int y = 0; y < 540; ++y) {
        for (int x = 0; x < 142; ++x) {
            ASSERT_EQ(128, p[luma + size_t(y) * 960 + size_t(x)]);
            ASSERT_EQ(128, p[luma + luma / 4 + size_t(y) * 960 + size_t(x)]);
        }
        for (int x = 818; x < 960; ++x) {
            ASSERT_EQ(128, p[luma + size_t(y) * 960 + size_t(x)]);
            ASSERT_EQ(128, p[luma + luma / 4 + size_t(y) * 960 + size_t(x)]);
        }
    }
    // The picture starts right at column 285 (red there) and ends at 1634 (green).
    EXPECT_GT(p[100u * 1920 + 285], 60);
    EXPECT_GT(p[100u * 1920 + 1634], 100);
    for (const auto& pt : kPoints)
        expectPattern(c, pt[0], pt[1], 285 + pt[0] * 1350 / kScreenW, pt[1] * 1080 / kScreenH);
}

TEST_F(ScreenCaptureTest, BothMethodsGiveTheSamePicture)
{
    Collector dup, gdi;
    bool dupIsGdi = true, gdiIsGdi = false;
    capture(settings("[grubtype]\ngdi=false\n"), 0, 10, kScreenW, kScreenH, 400, dup, &dupIsGdi);
    capture(settings("[grubtype]\ngdi=true\n"), 0, 10, kScreenW, kScreenH, 400, gdi, &gdiIsGdi);
    EXPECT_FALSE(dupIsGdi);
    EXPECT_TRUE(gdiIsGdi);
    std::lock_guard<std::mutex> l1(dup.m), l2(gdi.m);
    ASSERT_FALSE(dup.last.isEmpty());
    ASSERT_FALSE(gdi.last.isEmpty());
    ASSERT_EQ(dup.last.size(), gdi.last.size());
    // Equal but for the pointer, which each method draws its own way.
    const auto* a = reinterpret_cast<const uint8_t*>(dup.last.constData());
    const auto* b = reinterpret_cast<const uint8_t*>(gdi.last.constData());
    size_t differ = 0;
    for (int i = 0; i < dup.last.size(); ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 2)
            ++differ;
    EXPECT_LT(differ, 600u) << "pixels that differ besides the pointer";
    for (const auto& pt : kPoints)
        expectPattern(gdi, pt[0], pt[1], pt[0], pt[1]);
}

TEST_F(ScreenCaptureTest, GdiStretchesTheWholeScreen)
{
    Collector c;
    capture(settings("[grubtype]\ngdi=true\n"), 0, 10, 1920, 1080, 500, c);
    std::lock_guard<std::mutex> l(c.m);
    ASSERT_FALSE(c.last.isEmpty());
    EXPECT_EQ(3110400, c.last.size());
    for (const auto& pt : kPoints)
        expectPattern(c, pt[0], pt[1], pt[0] * 1920 / kScreenW, pt[1] * 1080 / kScreenH);
    expectPattern(c, 2, 100, 3, 105); // no side bars
}

TEST_F(ScreenCaptureTest, UnknownScreenFallsBackToPlainCopyOfThePrimary)
{
    Collector c;
    testing::internal::CaptureStderr();
    capture(settings(nullptr), 3, 10, 1920, 1080, 500, c);
    testing::internal::GetCapturedStderr();
    std::lock_guard<std::mutex> l(c.m);
    ASSERT_FALSE(c.last.isEmpty()) << "the capture goes on by plain copy";
    expectPattern(c, 2, 100, 3, 105);
}

TEST_F(ScreenCaptureTest, ChangesOnScreenReachThePicture)
{
    Collector c;
    ScreenCapture sc(nullptr, settings(nullptr));
    sc.setCallback(c.callback());
    sc.start(0, 20, kScreenW, kScreenH);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m_painter->fillRect(500, 100, 100, 100, 0, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sc.stop();
    std::lock_guard<std::mutex> l(c.m);
    ASSERT_FALSE(c.last.isEmpty());
    const auto* p = reinterpret_cast<const uint8_t*>(c.last.constData());
    EXPECT_NEAR(16, p[150u * kScreenW + 550], 3) << "black drawn on the screen";
}

// Pictures of the screen's own size are converted where the screen was
// grabbed; the pointer still shows in them, where it is now and nowhere else.
TEST_F(ScreenCaptureTest, PointerShowsWhereItIsInPicturesOfTheScreensOwnSize)
{
    Collector c;
    ScreenCapture sc(nullptr, settings(nullptr));
    EXPECT_FALSE(sc.isGdiGrub());
    sc.setCallback(c.callback());
    const int points[2][2] = {{301, 201}, {1001, 801}};
    QByteArray pictures[2];
    sc.start(0, 20, kScreenW, kScreenH);
    for (int i = 0; i < 2; ++i) {
        m_painter->warpPointer(points[i][0], points[i][1]);
        m_painter->sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard<std::mutex> l(c.m);
        pictures[i] = c.last;
    }
    sc.stop();
    ASSERT_EQ(int(i420Size(kScreenW, kScreenH)), pictures[0].size());
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    const auto* a = reinterpret_cast<const uint8_t*>(pictures[0].constData());
    const auto* b = reinterpret_cast<const uint8_t*>(pictures[1].constData());
    // Luma that differs between the two pictures, near each point and elsewhere.
    int near[2] = {0, 0};
    int elsewhere = 0;
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x) {
            const size_t at = size_t(y) * kScreenW + size_t(x);
            if (std::abs(int(a[at]) - int(b[at])) <= 2)
                continue;
            bool counted = false;
            for (int i = 0; i < 2; ++i)
                if (std::abs(x - points[i][0]) <= 24 && std::abs(y - points[i][1]) <= 24) {
                    ++near[i];
                    counted = true;
                }
            if (!counted)
                ++elsewhere;
        }
    EXPECT_GT(near[0], 10) << "the pointer at its first place";
    EXPECT_GT(near[1], 10) << "the pointer at its second place";
    EXPECT_EQ(0, elsewhere) << "the rest of the screen is the same in both";
}

// A receiver may keep a picture it was given (a shallow copy): later
// pictures must not be written into it.
TEST_F(ScreenCaptureTest, PicturesAReceiverKeptAreNotWrittenAgain)
{
    struct Case {
        const char* what;
        const char* settings;
        int width, height;
        int x, y; // where the screen's point (550, 150) is in the picture
    };
    const Case cases[] = {
        {"duplication, the screen's own size", nullptr, kScreenW, kScreenH, 550, 150},
        {"plain copy, the screen's own size", "[grubtype]\ngdi=true\n", kScreenW, kScreenH, 550, 150},
        {"duplication, letterboxed", nullptr, 1920, 1080, 285 + 550 * 1350 / kScreenW, 150 * 1080 / kScreenH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_painter->drawPattern(kScreenW, kScreenH);
        m_painter->sync();
        std::mutex m;
        std::vector<QByteArray> kept;
        ScreenCapture sc(nullptr, settings(c.settings));
        sc.setCallback([&](const QByteArray& p, int, int) {
            std::lock_guard<std::mutex> l(m);
            kept.push_back(p); // shares the bytes, as a queued signal would
        });
        sc.start(0, 20, c.width, c.height);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QByteArray before;
        {
            std::lock_guard<std::mutex> l(m);
            ASSERT_FALSE(kept.empty());
            before = kept.back();
        }
        const QByteArray snapshot(before.constData(), before.size()); // a real copy
        m_painter->fillRect(500, 100, 100, 100, 0, 0, 0);
        m_painter->sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sc.stop();
        const auto* after = reinterpret_cast<const uint8_t*>(kept.back().constData());
        EXPECT_NEAR(16, after[size_t(c.y) * size_t(c.width) + size_t(c.x)], 3) << "the change reached the picture";
        EXPECT_TRUE(before == snapshot) << "a kept picture was written again";
    }
}

} // namespace
