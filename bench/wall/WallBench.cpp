// Six 1080p30 casts drawn on the video wall at once, under an Xvfb of the
// benchmark's own: CPU of the render path per frame (the GUI thread, which
// converts and paints) and the time from a frame's arrival at the wall to
// its paint (p50, p99).
//
//   wall_bench [--seconds 10] [--casts 6] [--size 1920x1080] [--fps 30]

#include "RyAirVideoModel.h"
#include "RyI420Renderer.h"
#include "RyVideoItem.h"
#include "RyVideoLayouts.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

struct Options {
    int seconds = 10;
    int casts = 6;
    int width = 1920;
    int height = 1080;
    int fps = 30;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--seconds")
            o.seconds = std::max(1, atoi(v));
        else if (k == "--casts")
            o.casts = std::max(1, atoi(v));
        else if (k == "--fps")
            o.fps = std::max(1, atoi(v));
        else if (k == "--size")
            std::sscanf(v, "%dx%d", &o.width, &o.height);
    }
    o.width &= ~1;
    o.height &= ~1;
    return o;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double processCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A moving test picture: a bright bar whose position changes per frame,
// so every frame differs (nothing can be skipped as unchanged).
std::vector<QByteArray> makeFrames(int w, int h, int count)
{
    std::vector<QByteArray> frames;
    for (int n = 0; n < count; ++n) {
        QByteArray f(w * h * 3 / 2, Qt::Uninitialized);
        auto* y = reinterpret_cast<uint8_t*>(f.data());
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                y[row * w + col] = uint8_t((col + row + n * 16) & 0xff);
        std::memset(y + w * h, 90 + n * 7, size_t(w * h / 4));
        std::memset(y + w * h + w * h / 4, 160 - n * 5, size_t(w * h / 4));
        frames.push_back(f);
    }
    return frames;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * v.size())) - (p > 0 ? 1 : 0));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    const Options opt = parse(argc, argv);
    XvfbServer xvfb;
    if (!xvfb.start(1920, 1080)) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    QTemporaryDir home;
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LOGGING_RULES", "*.debug=false;qt.svg=false");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type >= QtWarningMsg && !msg.contains("svg"))
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    QApplication app(argc, argv);

    RyAirVideoModel model;
    RyVideoLayouts wall;
    wall.setModel(&model);
    std::vector<QString> ids;
    for (int i = 0; i < opt.casts; ++i) {
        RyAirVideoInfo info;
        info.id = QString("cast%1").arg(i);
        info.name = info.id;
        model.addItem(info);
        ids.push_back(info.id);
    }

    std::mutex latencyMutex;
    std::vector<double> latenciesMs;
    std::atomic<bool> measuring{false};
    for (const QString& id : ids) {
        wall.cellOf(id)->renderer()->setPaintObserver([&](qint64 receivedNs) {
            if (!measuring.load())
                return;
            const double ms = (steadyNs() - receivedNs) / 1e6;
            std::lock_guard<std::mutex> lock(latencyMutex);
            latenciesMs.push_back(ms);
        });
    }

    const std::vector<QByteArray> frames = makeFrames(opt.width, opt.height, 8);
    std::atomic<bool> stop{false};
    std::atomic<quint64> sent{0};
    std::vector<std::thread> casts;
    for (int c = 0; c < opt.casts; ++c) {
        casts.emplace_back([&, c] {
            const auto period = std::chrono::nanoseconds(1000000000LL / opt.fps);
            auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(c * 5);
            for (int n = 0; !stop.load(); ++n) {
                std::this_thread::sleep_until(next);
                next += period;
                wall.setYuvData(ids[size_t(c)], frames[size_t(n) % frames.size()], opt.width, opt.height);
                if (measuring.load())
                    sent.fetch_add(1);
            }
        });
    }

    // One second to settle, then the measured window.
    double guiCpu0 = 0, procCpu0 = 0;
    quint64 painted0 = 0;
    auto paintedNow = [&] {
        quint64 n = 0;
        for (const QString& id : ids)
            n += wall.cellOf(id)->renderer()->paintedFrames();
        return n;
    };
    QElapsedTimer window;
    QTimer::singleShot(1000, [&] {
        guiCpu0 = threadCpuSeconds();
        procCpu0 = processCpuSeconds();
        painted0 = paintedNow();
        measuring = true;
        window.start();
    });
    QTimer::singleShot(1000 + opt.seconds * 1000, [&] {
        measuring = false;
        app.quit();
    });
    app.exec();
    const double seconds = window.elapsed() / 1000.0;
    const double guiCpu = threadCpuSeconds() - guiCpu0;
    const double procCpu = processCpuSeconds() - procCpu0;
    const quint64 painted = paintedNow() - painted0;
    stop = true;
    for (std::thread& t : casts)
        t.join();

    const quint64 in = sent.load();
    std::printf("casts %d at %dx%d, %d fps, window %.1f s, wall %dx%d (%d columns)\n", opt.casts, opt.width,
                opt.height, opt.fps, seconds, wall.width(), wall.height(), wall.columnCount());
    std::printf("frames in %llu (%.1f/s), painted %llu (%.1f/s), %.1f%% painted\n", (unsigned long long)in,
                in / seconds, (unsigned long long)painted, painted / seconds, in ? 100.0 * painted / in : 0.0);
    std::printf("render path (GUI thread) CPU: %.1f%% of one core, %.2f ms per painted frame\n",
                100.0 * guiCpu / seconds, painted ? guiCpu * 1000.0 / painted : 0.0);
    std::printf("whole process CPU: %.1f%% of one core\n", 100.0 * procCpu / seconds);
    std::printf("frame-in to paint latency: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu paints)\n",
                percentile(latenciesMs, 50), percentile(latenciesMs, 99), percentile(latenciesMs, 100),
                latenciesMs.size());
    return 0;
}
