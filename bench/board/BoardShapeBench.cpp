// The whiteboard overlay on a bare X server of the benchmark's own while a
// sender draws, one batch every 16 ms as a sender's adaptor sends them: the
// CPU of the GUI thread and of the X server with the window shaped to the
// strokes and, for comparison, unshaped (as with a compositor), how long
// the X server needs after the last batch, and the size of the shape.
//
//   board_shape_bench [--strokes 40] [--points 120] [--per-batch 4] [--size 1920x1080]
//                     [--mode both|shaped|whole]

#include "BoardBatch.h"
#include "BoardTestApp.h"
#include "RyBoardShape.h"
#include "RyBrushObject.h"
#include "RyGraphicsView.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Options {
    int strokes = 40;
    int points = 120;
    int perBatch = 4;
    int width = 1920;
    int height = 1080;
    std::string mode = "both";  // shaped, whole or both
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--strokes")
            o.strokes = std::max(1, atoi(v));
        else if (k == "--points")
            o.points = std::max(2, atoi(v));
        else if (k == "--per-batch")
            o.perBatch = std::max(1, atoi(v));
        else if (k == "--mode")
            o.mode = v;
        else if (k == "--size")
            std::sscanf(v, "%dx%d", &o.width, &o.height);
    }
    return o;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The X server this process started.
pid_t childXvfb()
{
    pid_t found = -1;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            char path[300];
            std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
            FILE* f = std::fopen(path, "r");
            if (!f)
                continue;
            int pid = 0, ppid = 0;
            char comm[64] = {0}, state = 0;
            if (std::fscanf(f, "%d (%63[^)]) %c %d", &pid, comm, &state, &ppid) == 4 && ppid == getpid() &&
                std::string(comm) == "Xvfb")
                found = pid;
            std::fclose(f);
        }
        closedir(dir);
    }
    return found;
}

// CPU seconds (user and system) of a process.
double processCpuSeconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    char buf[1024] = {0};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    // After the name: state and eleven fields, then utime and stime.
    if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    return 0;
}

// The batches of one drawing, as a 1920 x 1080 board sends them: each stroke
// a zigzag across the board, a few points per batch (one 16 ms pass).
std::vector<QByteArray> drawing(const Options& o)
{
    std::vector<QByteArray> batches;
    for (int s = 0; s < o.strokes; ++s) {
        const double y0 = 40 + (1000.0 * s) / o.strokes;
        const std::string uuid = "00000000-0000-0000-0000-" + std::to_string(100000000000 + s);
        for (int p = 0; p < o.points; p += o.perBatch) {
            BoardBatch batch(1920, 1080, "bench");
            for (int q = p; q < std::min(o.points, p + o.perBatch); ++q) {
                const double x = 40 + 1840.0 * q / (o.points - 1);
                const double y = y0 + 30 * std::sin(q * 0.35);
                const int mouse = q == 0 ? 1 : q == o.points - 1 ? 3 : 2;
                batch.pen(mouse, x, y, 6, uuid.c_str(), "#ff0000");
            }
            batches.push_back(batch.bytes());
        }
    }
    return batches;
}

struct Run {
    double seconds = 0;
    double guiCpu = 0;     // share of one core
    double serverCpu = 0;  // share of one core
    double catchUpMs = 0;  // after the last batch until the X server is done
    int rects = 0;
};

Run draw(RyBrushObject& brush, const std::vector<QByteArray>& batches, bool shaped, pid_t server)
{
    brush.hideBoard();
    brush.showBoard();
    brush.boardShape()->setShaped(shaped);
    (void)QTest::qWaitForWindowExposed(brush.boardView());
    BoardTestApp::processEvents(300);
    QGuiApplication::sync();
    Run run;
    QElapsedTimer wall;
    wall.start();
    const double gui0 = threadCpuSeconds(), server0 = processCpuSeconds(server);
    qint64 due = 0;
    for (const QByteArray& b : batches) {
        brush.receiveData(b);
        due += 16;
        // The scene reports its changes, the view paints, the shape follows.
        while (wall.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(due - wall.elapsed()));
    }
    const qint64 last = wall.elapsed();
    BoardTestApp::processEvents(100);
    QGuiApplication::sync();
    run.catchUpMs = double(wall.elapsed() - last) - 100;
    run.seconds = wall.elapsed() / 1000.0;
    run.guiCpu = (threadCpuSeconds() - gui0) / run.seconds;
    run.serverCpu = (processCpuSeconds(server) - server0) / run.seconds;
    run.rects = brush.boardShape()->drawnRegion().rectCount();
    return run;
}

void print(const char* what, const Run& r)
{
    std::printf("%-9s %5.1f s, GUI thread %5.1f %% of a core, X server %5.1f %%, X server done %6.0f ms after the "
                "last batch, shape of %d rectangles\n",
                what, r.seconds, r.guiCpu * 100, r.serverCpu * 100, std::max(0.0, r.catchUpMs), r.rects);
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    XvfbServer xvfb;
    if (!xvfb.start(o.width, o.height)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    const std::vector<QByteArray> batches = drawing(o);
    int result = 0;
    {
        RyBrushObject brush;
        if (!brush.boardView()->isVisible())
            brush.showBoard();
        std::printf("%d strokes of %d points, %d points a batch: %zu batches on %dx%d\n", o.strokes, o.points,
                    o.perBatch, batches.size(), o.width, o.height);
        const pid_t server = childXvfb();
        for (int i = 0; i < 2; ++i) {
            if (o.mode != "whole") {
                const Run shaped = draw(brush, batches, true, server);
                print("shaped:", shaped);
                if (shaped.rects == 0)
                    result = 1;
            }
            if (o.mode != "shaped")
                print("unshaped:", draw(brush, batches, false, server));
        }
    }
    return result;
}
