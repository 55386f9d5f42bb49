#pragma once
// What the tests of the room's view share: a receiver run that carries the
// widget probe, clicks on widgets found by object name, what zbarimg reads
// off an image, and screenshots kept for a look when VISORRA_TEST_SHOTS
// names a folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QStringList>

#include <cstdlib>
#include <memory>

#include "ProgramTestProbe.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace apptest {

inline void keepShot(const QImage& image, const QString& name)
{
    if (const char* dir = std::getenv("VISORRA_TEST_SHOTS"))
        image.save(QString("%1/%2.png").arg(QString::fromLocal8Bit(dir), name));
}

// Every QR code zbarimg reads in the image, one text each.
inline QStringList qrTextsOf(const QImage& image)
{
    const QString dir = makeTempDir("qr");
    const QString file = dir + "/code.png";
    image.save(file);
    QByteArray out;
    runProgram({"zbarimg", "--raw", "-q", file.toStdString()}, &out);
    QDir(dir).removeRecursively();
    QStringList texts;
    for (const QString& line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts))
        texts << line.trimmed();
    return texts;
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
        VISORRA_REQUIRE_TOOL(QFile::exists(VISORRA_WIDGET_PROBE_LIBRARY), "the widget probe library");
        m_probe = std::make_unique<WidgetProbe>(m_receiver->root());
    }
    void TearDown() override
    {
        if (m_run) {
            m_run->kill(SIGTERM);
            m_run->wait(20000);
        }
        ProgramTest::TearDown();
    }

    // Starts the receiver with the probe and waits for its main window.
    void startReceiver(std::vector<std::string> extra = {})
    {
        const auto probe = m_probe->environment();
        extra.insert(extra.end(), probe.begin(), probe.end());
        m_run = m_receiver->start({}, extra);
        ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 20000)) << "no main window seen";
        ASSERT_TRUE(m_receiver->waitForLog(0, "splash ========== main window shown"));
        ASSERT_FALSE(m_probe->waitForShown("MainWidget").rect.isEmpty()) << "the probe does not answer";
    }

    // Clicks the middle of the one shown widget of that name; its place.
    QRect clickWidget(const QString& objectName)
    {
        const ProbedWidget w = m_probe->waitForShown(objectName);
        EXPECT_FALSE(w.rect.isEmpty()) << qPrintable(objectName) << " is not shown";
        if (!w.rect.isEmpty())
            click(centreOf(w.rect).x(), centreOf(w.rect).y());
        return w.rect;
    }

    std::unique_ptr<WidgetProbe> m_probe;
    Process* m_run = nullptr;
};

}  // namespace apptest
