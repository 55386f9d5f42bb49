#include "AvTestKit.h"

#include "PulseTestServer.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace {

struct GuiProcess {
    XvfbServer xvfb;
    QTemporaryDir home;
    std::unique_ptr<QApplication> app;
    int argc = 1;
    char arg0[8] = "avtest";
    char* argv[2] = {arg0, nullptr};
};

GuiProcess* g_gui = nullptr;
PulseTestServer* g_pulse = nullptr;

// The QApplication and the servers live until the process ends, but the
// servers are separate processes: the X server is stopped at exit, or every
// test process would leave one behind. The sound server is stopped by its
// keeper once the process has ended: Qt's audio still holds a connection to
// it on a thread of its own until then.
void stopServersAtExit()
{
    if (g_gui)
        g_gui->xvfb.stop();
}

void stopServersAtExitOnce()
{
    static const bool registered = std::atexit(stopServersAtExit) == 0;
    (void)registered;
}

} // namespace

bool avPulse()
{
    if (g_pulse)
        return true;
    auto* server = new PulseTestServer;
    if (!server->start()) {
        delete server;
        return false;
    }
    server->stopAfterThisProcess();
    g_pulse = server;
    return true;
}

QApplication* avGuiApp()
{
    if (g_gui)
        return g_gui->app.get();
    auto* gui = new GuiProcess;
    if (!gui->home.isValid() || !gui->xvfb.start(1920, 1080)) {
        delete gui;
        return nullptr;
    }
    g_gui = gui;
    stopServersAtExitOnce();
    const QString runtime = gui->home.path() + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_CACHE_HOME", (gui->home.path() + "/cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", (gui->home.path() + "/config").toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    gui->app = std::make_unique<QApplication>(gui->argc, gui->argv);
    return gui->app.get();
}

bool avWaitFor(const std::function<bool()>& cond, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QString avMakeClip(const QString& dir, const QString& name, int seconds, bool withSound, const QString& size)
{
    const QString out = dir + "/" + name;
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QString("testsrc=size=%1:rate=25").arg(size)};
    if (withSound)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=1000:sample_rate=48000";
    args << "-t" << QString::number(seconds) << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-g" << "25"
         << "-pix_fmt" << "yuv420p";
    if (withSound)
        args << "-c:a" << "aac" << "-ac" << "2";
    args << "-movflags" << "+faststart" << out;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return QString();
    return QFileInfo::exists(out) ? out : QString();
}

QColor avMeanColour(const QImage& image, const QRect& area)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const QRect r = area.intersected(img.rect());
    if (r.isEmpty())
        return QColor();
    qint64 sr = 0, sg = 0, sb = 0, n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            sr += qRed(p);
            sg += qGreen(p);
            sb += qBlue(p);
            ++n;
        }
    }
    return QColor(int(sr / n), int(sg / n), int(sb / n));
}

bool avNear(const QColor& got, const QColor& want, int tolerance)
{
    return std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance
        && std::abs(got.blue() - want.blue()) <= tolerance;
}
