#include "UiTestApp.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {
std::vector<std::unique_ptr<QTemporaryDir>>& tempDirs()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    return dirs;
}
}

QString uiTestTempDir()
{
    tempDirs().push_back(std::make_unique<QTemporaryDir>());
    return tempDirs().back()->path();
}

void uiTestApp()
{
    if (qApp)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString base = uiTestTempDir();
    for (const char* sub : {"runtime", "cache", "config", "data", "home"})
        QDir(base).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(base + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (base + "/runtime").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (base + "/cache").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (base + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (base + "/data").toLocal8Bit());
    qputenv("HOME", (base + "/home").toLocal8Bit());
    static int argc = 1;
    static char arg0[] = "visorra-ui-test";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv); // lives until the process ends
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QTest::qWait(5);
    }
    return true;
}

double colourCoverage(const QImage& img, const QRect& r, const QColor& c, int tolerance)
{
    const QRect area = r.intersected(img.rect());
    if (area.isEmpty())
        return 0.0;
    long hits = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance
                && std::abs(p.blue() - c.blue()) <= tolerance)
                ++hits;
        }
    }
    return double(hits) / double(area.width() * area.height());
}
