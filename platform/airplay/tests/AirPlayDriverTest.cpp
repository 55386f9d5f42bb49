#include "RyAirPlayCallback.h"
#include "RyAirPlayLib.h"
#include "RyAirPlayTestDriver.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what the engine reported, and on which thread.
struct Recorder : RyAirPlayCallback {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<unsigned char> lastFrame;
    std::thread::id thread;

    void note(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
        thread = std::this_thread::get_id();
    }
    void onStartRender(int id) override { note("start " + std::to_string(id)); }
    void onStopRender(int id) override { note("stop " + std::to_string(id)); }
    void incomingConnect(int id, const char* ip) override { note("connect " + std::to_string(id) + " " + ip); }
    void disconnect(int id) override { note("disconnect " + std::to_string(id)); }
    void onVideoFrame(int id, const unsigned char* y, const unsigned char* u, const unsigned char* v, int w,
                      int h) override
    {
        std::vector<unsigned char> f(y, y + w * h);
        f.insert(f.end(), u, u + w * h / 4);
        f.insert(f.end(), v, v + w * h / 4);
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastFrame = f;
        }
        note("frame " + std::to_string(id) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void onPcmData(int id, const unsigned char*, int length, int channels, int rate, int samples) override
    {
        note("pcm " + std::to_string(id) + " " + std::to_string(length) + " " + std::to_string(channels) + " "
             + std::to_string(rate) + " " + std::to_string(samples));
    }
    void onLog(int level, const char* text) override { note("log " + std::to_string(level) + " " + text); }
    void audioSetVolume(int id, int volume) override
    {
        note("volume " + std::to_string(id) + " " + std::to_string(volume));
    }
};

} // namespace

TEST(AirPlayLayer, StartSaysAirPlayIsNotSupported)
{
    RyAirPlayLib engine;
    Recorder rec;
    engine.setCallback(&rec);
    EXPECT_EQ(-1, engine.startServer("room-pc", "AA-BB-CC-DD-EE-FF", 20, false));
    EXPECT_TRUE(engine.serverStarted());
    ASSERT_EQ(1u, rec.events.size());
    EXPECT_NE(std::string::npos, rec.events[0].find("not supported"));
}

TEST(AirPlayLayer, DriverDeliversInOrderOnItsOwnThreadAndNothingAfterClose)
{
    RyAirPlayLib engine;
    Recorder rec;
    engine.setCallback(&rec);
    RyAirPlayTestDriver driver(engine);
    driver.connect(3, "10.0.0.7");
    driver.startRender(3);
    driver.frame(3, 4, 2, 1, 2, 3);
    driver.pcm(3, std::vector<short>(960, 100), 2, 44100);
    driver.volume(3, 40);
    driver.flush();
    EXPECT_NE(std::this_thread::get_id(), rec.thread);
    engine.closeConnect(3);
    driver.frame(3, 4, 2, 1, 2, 3);
    driver.stopRender(3);
    driver.log(1, "after");
    driver.flush();

    const std::vector<std::string> want = {"connect 3 10.0.0.7", "start 3",   "frame 3 4x2",
                                           "pcm 3 1920 2 44100 480", "volume 3 40", "log 1 after"};
    EXPECT_EQ(want, rec.events);
    EXPECT_EQ((std::vector<unsigned char>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3}), rec.lastFrame);
}
