#include "BoardTestApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>

namespace {
QApplication* make(const char* platform)
{
    if (qApp)
        return static_cast<QApplication*>(qApp);
    // Qt writes runtime and cache files: keep them in a folder of our own.
    static QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    if (platform && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", platform);
    static int argc = 1;
    static char name[] = "boardtest";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}
} // namespace

namespace BoardTestApp {
QApplication* offscreen()
{
    return make("offscreen");
}

QApplication* onDisplay()
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    return make(nullptr);
}

void processEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}
} // namespace BoardTestApp
