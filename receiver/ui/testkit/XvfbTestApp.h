#pragma once
// The one QApplication of a widget test process that looks at a real
// screen: an Xvfb of the test's own, private runtime, cache and home
// folders, and Qt's xcb platform on that display. Made in a fixture's
// SetUpTestSuite, removed in its TearDownTestSuite.
#include "XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <functional>
#include <memory>

namespace xvfbtest {

inline XvfbServer*& server()
{
    static XvfbServer* s = nullptr;
    return s;
}

inline QTemporaryDir*& runtimeDir()
{
    static QTemporaryDir* d = nullptr;
    return d;
}

inline QApplication*& app()
{
    static QApplication* a = nullptr;
    return a;
}

// Starts the Xvfb at width x height and makes the application, named name;
// false when Xvfb could not be started (app() stays null then). Variables
// the application should see besides these are set before the call.
inline bool start(int width, int height, const char* name)
{
    server() = new XvfbServer;
    if (!server()->start(width, height))
        return false;
    runtimeDir() = new QTemporaryDir;
    const QString runtime = runtimeDir()->path();
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_CACHE_HOME", (runtime + "/cache").toUtf8());
    qputenv("HOME", runtime.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static QByteArray arg0;
    static char* argv[2];
    arg0 = name;
    argv[0] = arg0.data();
    argv[1] = nullptr;
    app() = new QApplication(argc, argv);
    return true;
}

inline void stop()
{
    delete app();
    app() = nullptr;
    delete server();
    server() = nullptr;
    delete runtimeDir();
    runtimeDir() = nullptr;
}

// Runs the event loop until done() holds or ms passed; returns whether it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// The colour of screen pixel p, without alpha; 0 when the grab failed.
inline QRgb screenAt(const QPoint& p)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage();
    return image.isNull() ? 0 : image.pixel(0, 0) & 0xFFFFFF;
}

// A frameless top-level window of one colour at geometry, not shown yet.
inline std::unique_ptr<QWidget> colourWindow(const QColor& colour, const QRect& geometry,
                                             Qt::WindowFlags extra = {})
{
    auto w = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | extra);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setGeometry(geometry);
    return w;
}

}  // namespace xvfbtest
