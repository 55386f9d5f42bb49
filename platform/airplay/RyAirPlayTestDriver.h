#pragma once
// Plays the AirPlay engine's part for tests: every event is delivered to the
// engine's callback on a thread of the driver's own, in the order posted, as
// the engine would from its threads. Nothing is delivered for a connection
// the host has closed (RyAirPlayLib::closeConnect).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RyAirPlayLib;

class RyAirPlayTestDriver {
public:
    explicit RyAirPlayTestDriver(RyAirPlayLib& engine);
    ~RyAirPlayTestDriver();
    RyAirPlayTestDriver(const RyAirPlayTestDriver&) = delete;
    RyAirPlayTestDriver& operator=(const RyAirPlayTestDriver&) = delete;

    void connect(int id, const std::string& ip);
    void startRender(int id);
    void stopRender(int id);
    void disconnect(int id);
    // An I420 picture whose planes are filled with the given values.
    void frame(int id, int width, int height, unsigned char y, unsigned char u, unsigned char v);
    // 10 ms of interleaved signed 16-bit sound.
    void pcm(int id, const std::vector<short>& samples, int channels, int sampleRate);
    void volume(int id, int volume);
    void log(int level, const std::string& text);

    // Waits until everything posted so far has been delivered.
    void flush();

private:
    void post(int id, std::function<void()> event);
    void run();

    RyAirPlayLib& m_engine;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_events;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};
