#include "ScreenCounter.h"

#include <X11/Xlib.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <vector>

uint64_t monotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

namespace {

unsigned long rgb(int r, int g, int b)
{
    // The 24-bit TrueColor visual of Xvfb.
    return (unsigned long)((r << 16) | (g << 8) | b);
}

void sleepUntilMicros(uint64_t at)
{
    timespec ts{};
    ts.tv_sec = time_t(at / 1000000u);
    ts.tv_nsec = long(at % 1000000u) * 1000;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

} // namespace

ScreenCounter::~ScreenCounter()
{
    stop();
}

bool ScreenCounter::start(const std::string& displayName, int periodUs, bool scroll)
{
    stop();
    Display* d = XOpenDisplay(displayName.c_str());
    if (!d)
        return false;
    m_running.store(true);
    m_thread = std::thread([this, d, periodUs, scroll] { run(d, periodUs, scroll); });
    return true;
}

std::vector<uint64_t> ScreenCounter::drawTimes() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_drawTimes;
}

void ScreenCounter::stop()
{
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
}

void ScreenCounter::run(void* handle, int periodUs, bool scroll)
{
    m_tid.store(pid_t(syscall(SYS_gettid)));
    {
        // A counter that stalls on a busy machine shows an older moment than
        // the screen's: ask to run first whenever it is due.
        sched_param sp{};
        sp.sched_priority = 10;
        m_realTime.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0);
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_drawTimes.clear();
        m_drawTimes.reserve(4u << 20);
    }
    Display* d = static_cast<Display*>(handle);
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    GC white = XCreateGC(d, root, 0, nullptr);
    GC black = XCreateGC(d, root, 0, nullptr);
    GC paint = XCreateGC(d, root, 0, nullptr);
    XSetForeground(d, white, rgb(255, 255, 255));
    XSetForeground(d, black, rgb(0, 0, 0));

    // A desktop-like grey behind everything.
    XSetForeground(d, paint, rgb(58, 110, 165));
    XFillRectangle(d, root, paint, 0, 0, unsigned(m_width), unsigned(m_height));

    // The band that scrolls: twice the screen's width of coloured tiles and
    // thin lines, drawn once into a pixmap; each step copies a window of it.
    const int bandY = m_pattern.y() + CounterPattern::kHeight + 32;
    const int bandHeight = m_height - bandY - 32;
    Pixmap band = 0;
    if (scroll && bandHeight > 0) {
        band = XCreatePixmap(d, root, unsigned(2 * m_width), unsigned(bandHeight), unsigned(DefaultDepth(d, screen)));
        std::mt19937 rng(7);
        XSetForeground(d, paint, rgb(240, 240, 240));
        XFillRectangle(d, band, paint, 0, 0, unsigned(2 * m_width), unsigned(bandHeight));
        for (int i = 0; i < 3000; ++i) {
            XSetForeground(d, paint, rgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
            const int w = 8 + int(rng() % 120);
            const int h = 4 + int(rng() % 40);
            XFillRectangle(d, band, paint, int(rng() % unsigned(2 * m_width)), int(rng() % unsigned(bandHeight)),
                           unsigned(w), unsigned(h));
        }
    }
    XSync(d, False);

    std::vector<XRectangle> ones, zeros;
    uint16_t sequence = 0;
    uint64_t last = 0;
    int scrollX = 0;
    uint64_t nextScroll = monotonicMicros();
    uint64_t next = monotonicMicros();
    while (m_running.load()) {
        const uint64_t now = monotonicMicros();
        if (band && now >= nextScroll) {
            scrollX = (scrollX + 6) % m_width;
            XCopyArea(d, band, root, paint, scrollX, 0, unsigned(m_width), unsigned(bandHeight), 0, bandY);
            nextScroll += 16667;
            if (nextScroll < now)
                nextScroll = now + 16667;
        }
        CounterValue value;
        value.sequence = ++sequence;
        const uint64_t issued = monotonicMicros(); // the moment it goes to the server
        value.micros = uint32_t(issued);
        {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_drawTimes.push_back(issued);
        }
        ones.clear();
        zeros.clear();
        for (const CounterPattern::Block& b : m_pattern.blocks(value)) {
            XRectangle r{short(b.x), short(b.y), CounterPattern::kBlock, CounterPattern::kBlock};
            (b.white ? ones : zeros).push_back(r);
        }
        XGrabServer(d);
        XFillRectangles(d, root, white, ones.data(), int(ones.size()));
        XFillRectangles(d, root, black, zeros.data(), int(zeros.size()));
        XUngrabServer(d);
        XSync(d, False);
        const uint64_t drawn = monotonicMicros();
        if (last && drawn - last > m_longestGap.load())
            m_longestGap.store(drawn - last);
        last = drawn;
        m_draws.fetch_add(1);
        next += uint64_t(periodUs);
        if (next < drawn)
            next = drawn; // fell behind: no burst to catch up
        else
            sleepUntilMicros(next);
    }
    if (band)
        XFreePixmap(d, band);
    XFreeGC(d, white);
    XFreeGC(d, black);
    XFreeGC(d, paint);
    XCloseDisplay(d);
}
