#pragma once
// What the tests of the room's view share: a receiver run that publishes
// its widgets on the accessibility bus, clicks on elements found there by
// role and name (standing where the X server has their windows), what zbarimg reads off an image, and screenshots kept for
// a look when VISORRA_TEST_SHOTS names a folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <cstdlib>
#include <memory>

#include "ProgramTestA11y.h"
#include "ProgramTestInk.h"
#include "ProgramTestSettingsPopup.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"
#include "WindowsProgramLook.h"

namespace apptest {

inline void keepShot(const QImage& image, const QString& name)
{
    if (const char* dir = std::getenv("VISORRA_TEST_SHOTS"))
        image.save(QString("%1/%2.png").arg(QString::fromLocal8Bit(dir), name));
}

// ---- text on the screen ----

// The interface font as the package installs it; the receiver embeds the same.
inline const char* const kInterfaceFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

inline bool whiteInk(QRgb c)
{
    return qRed(c) > 160 && qGreen(c) > 160 && qBlue(c) > 160;
}

// The white ink of text drawn on one line in the interface font, or in the
// family a style sheet names (which the font matching then resolves as it
// does in the program, the interface font installed in both).
// The text drawn centred on an image of its own, in the interface font
// (or styleFamily) at pixelSize: pen on paper.
inline QImage drawnText(const QString& text, int pixelSize, Qt::GlobalColor pen, Qt::GlobalColor paper,
                        const QString& styleFamily = QString())
{
    static const QString family =
        QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(kInterfaceFontFile)).value(0);
    QFont font(styleFamily.isEmpty() ? family : styleFamily);
    font.setPixelSize(pixelSize);
    QImage image(QFontMetrics(font).horizontalAdvance(text) + 20, pixelSize * 2, QImage::Format_RGB32);
    image.fill(paper);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(pen);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    p.end();
    return image;
}

inline QImage referenceInk(const QString& text, int pixelSize, const QString& styleFamily = QString())
{
    const QImage image = drawnText(text, pixelSize, Qt::white, Qt::black, styleFamily);
    return inkMask(image, image.rect(), whiteInk);
}

// The family the toasts' style sheet names.
inline const char* const kToastFamily = "PingFang SC";

// The columns of box in which pick holds somewhere, as runs from left to
// right, runs closer than gap merged: one run per word or sign on a line.
inline std::vector<std::pair<int, int>> inkColumns(const QImage& image, const QRect& box,
                                                   const std::function<bool(QRgb)>& pick, int gap)
{
    std::vector<std::pair<int, int>> runs;
    const QRect r = box.intersected(image.rect());
    for (int x = r.left(); x <= r.right(); ++x) {
        bool ink = false;
        for (int y = r.top(); y <= r.bottom() && !ink; ++y)
            ink = pick(image.pixel(x, y));
        if (!ink)
            continue;
        if (!runs.empty() && runs.back().second >= x - gap)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    return runs;
}

inline QPoint centreOf(const QRect& r)
{
    return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

class RoomViewTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(m_a11y.start(), "the accessibility bus (dbus-daemon, at-spi2-core, python3-gi)");
        if (needsInterfaceFont()) {
            VISORRA_REQUIRE_TOOL(QFile::exists(kInterfaceFontFile),
                                 "the interface font (Debian package fonts-wqy-microhei)");
        }
    }
    // Tests that compare the screen's text with text drawn here.
    virtual bool needsInterfaceFont() const { return false; }
    void TearDown() override
    {
        if (m_run) {
            m_run->kill(SIGTERM);
            m_run->wait(20000);
        }
        ProgramTest::TearDown();
    }

    // Starts the receiver on the accessibility bus and waits for its main
    // window on the screen.
    void startReceiver(std::vector<std::string> extra = {})
    {
        const auto bus = m_a11y.programEnvironment();
        extra.insert(extra.end(), bus.begin(), bus.end());
        m_run = m_receiver->start({}, extra);
        ASSERT_TRUE(m_receiver->waitForLog(0, "splash ========== main window shown", 20000));
        ASSERT_TRUE(m_a11y.waitFor(kWindowRole, kMainWindowName, &m_window, 10000))
            << "no main window on the accessibility bus:\n" << qPrintable(m_a11y.dump());
        // Its red title bar on the screen, wherever the screen's size put it;
        // a window manager may still place the window after it was shown,
        // so the check follows where the X server has it now (the bus
        // finds it; its place comes from the server, see AccessibilityBus).
        int red = 0;
        if (!pumpUntil(
                [&] {
                    const std::vector<QRect> at = m_a11y.find(kWindowRole, kMainWindowName);
                    if (at.size() == 1)
                        m_window = at.front();
                    red = countPixels(grabScreen(), titleBarOf(m_window), titleRed);
                    return red > 20000;
                },
                20000)) {
            keepShot(grabScreen(), "start-no-main-window");
            FAIL() << "no main window seen: " << red << " red pixels in the title bar at (" << m_window.x() << ", "
                   << m_window.y() << "); the bus has:\n" << qPrintable(m_a11y.dump());
        }
    }

    // Stops the receiver and makes a fresh one, for a run of its own.
    void restartFresh()
    {
        if (!m_run)
            return;
        m_run->kill(SIGTERM);
        ASSERT_EQ(0, m_run->wait(20000));
        m_run = nullptr;
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->ok);
    }

    // Where the one showing element of role and name is, once it shows
    // within ms; an empty rect (and a failure naming what shows) when not.
    QRect element(const QString& role, const QString& name, int ms = 10000, const QString& window = QString())
    {
        QRect at;
        if (!m_a11y.waitFor(role, name, &at, ms, window))
            ADD_FAILURE() << "no " << qPrintable(role) << " \"" << qPrintable(name) << "\" shows:\n"
                          << qPrintable(m_a11y.dump());
        return at;
    }

    // Clicks the middle of the one showing element of role and name; its place.
    QRect press(const QString& role, const QString& name, int ms = 10000, const QString& window = QString())
    {
        const QRect at = element(role, name, ms, window);
        if (!at.isEmpty())
            click(centreOf(at).x(), centreOf(at).y());
        return at;
    }

    // The settings popup (see openSettingsPopup); its line's middle.
    QRect settingsPopup(QImage* shown = nullptr) { return openSettingsPopup(m_a11y, shown); }
    static int lineOf(const QImage& screen, const QRect& popup, int line)
    {
        return settingsPopupLine(screen, popup, line);
    }

    // Qt publishes the main window as a filler named by its title.
    static inline const QString kWindowRole = QStringLiteral("filler");
    static inline const QString kMainWindowName = QStringLiteral("Ryvane传屏");

    AccessibilityBus m_a11y;
    QRect m_window;  // the main window on the screen
    Process* m_run = nullptr;
};

}  // namespace apptest
