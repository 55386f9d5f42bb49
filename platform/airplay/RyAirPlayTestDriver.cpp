#include "RyAirPlayTestDriver.h"
#include "RyAirPlayCallback.h"
#include "RyAirPlayLib.h"

RyAirPlayTestDriver::RyAirPlayTestDriver(RyAirPlayLib& engine)
    : m_engine(engine)
    , m_thread([this] { run(); })
{
}

RyAirPlayTestDriver::~RyAirPlayTestDriver()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RyAirPlayTestDriver::post(int id, std::function<void()> event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back([this, id, event = std::move(event)] {
            if (id >= 0 && m_engine.isClosed(id))
                return;
            if (m_engine.callback())
                event();
        });
    }
    m_wake.notify_one();
}

void RyAirPlayTestDriver::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_events.empty(); });
        if (m_events.empty()) {
            if (m_quit)
                return;
            continue;
        }
        auto event = std::move(m_events.front());
        m_events.pop_front();
        m_busy = true;
        lock.unlock();
        event();
        lock.lock();
        m_busy = false;
        if (m_events.empty())
            m_idle.notify_all();
    }
}

void RyAirPlayTestDriver::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_events.empty() && !m_busy; });
}

void RyAirPlayTestDriver::connect(int id, const std::string& ip)
{
    post(id, [this, id, ip] { m_engine.callback()->incomingConnect(id, ip.c_str()); });
}

void RyAirPlayTestDriver::startRender(int id)
{
    post(id, [this, id] { m_engine.callback()->onStartRender(id); });
}

void RyAirPlayTestDriver::stopRender(int id)
{
    post(id, [this, id] { m_engine.callback()->onStopRender(id); });
}

void RyAirPlayTestDriver::disconnect(int id)
{
    post(id, [this, id] { m_engine.callback()->disconnect(id); });
}

void RyAirPlayTestDriver::frame(int id, int width, int height, unsigned char y, unsigned char u, unsigned char v)
{
    post(id, [this, id, width, height, y, u, v] {
        const size_t luma = size_t(width) * size_t(height);
        std::vector<unsigned char> yp(luma, y), up(luma / 4, u), vp(luma / 4, v);
        m_engine.callback()->onVideoFrame(id, yp.data(), up.data(), vp.data(), width, height);
    });
}

void RyAirPlayTestDriver::pcm(int id, const std::vector<short>& samples, int channels, int sampleRate)
{
    post(id, [this, id, samples, channels, sampleRate] {
        std::vector<short> copy = samples;
        const int frames = channels > 0 ? int(copy.size()) / channels : 0;
        m_engine.callback()->onPcmData(id, reinterpret_cast<const unsigned char*>(copy.data()),
                                       int(copy.size() * sizeof(short)), channels, sampleRate, frames);
    });
}

void RyAirPlayTestDriver::volume(int id, int volume)
{
    post(id, [this, id, volume] { m_engine.callback()->audioSetVolume(id, volume); });
}

void RyAirPlayTestDriver::log(int level, const std::string& text)
{
    post(-1, [this, level, text] { m_engine.callback()->onLog(level, text.c_str()); });
}
