#pragma once
// Tone blocks played into a QtAudioOutput from a thread of its own, as the
// mixer plays them.
#include "PulseTestServer.h"
#include "QtAudioOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace audiouttest {

inline QByteArray toneBlock(double frequency, long& phase)
{
    QByteArray block(1920, '\0');
    auto* s = reinterpret_cast<int16_t*>(block.data());
    for (int i = 0; i < 480; ++i, ++phase) {
        const auto v = int16_t(12000 * std::sin(2 * M_PI * frequency * double(phase) / 48000.0));
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    return block;
}

// Plays 10 ms tone blocks from a thread of its own (as the mixer does) for
// ms, running the owner's events meanwhile.
inline void playFor(QCoreApplication& app, QtAudioOutput& out, int ms, long& phase)
{
    std::atomic<bool> quit{false};
    std::thread mixer([&] {
        auto next = std::chrono::steady_clock::now();
        while (!quit) {
            out.play(toneBlock(1000, phase));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        app.processEvents(QEventLoop::AllEvents, 20);
    quit = true;
    mixer.join();
}

// What a test of the real output needs: a sound server of its own (with
// the sink "recsink" to record from) and the application the output runs in.
struct OutputSurroundings {
    bool start()
    {
        if (!pulse.start())
            return false;
        app = std::make_unique<QCoreApplication>(argc, argv);
        return true;
    }

    PulseTestServer pulse;
    int argc = 1;
    char name[18] = "QtAudioOutputTest";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
};

// Three seconds of what the sink "recsink" plays, recorded from its monitor
// from the moment start() is called.
class MonitorRecording {
public:
    explicit MonitorRecording(const PulseTestServer& pulse) : m_raw(pulse.dir() + "/monitor.raw") {}
    bool start() const
    {
        const std::string cmd = "timeout 3 parec -d recsink.monitor --raw --format=s16le --rate=48000 --channels=2 > '" +
                                m_raw + "' 2>/dev/null &";
        return std::system(cmd.c_str()) == 0;
    }
    // The last second of the recording (stereo frames), empty when less
    // than a second was recorded.
    std::vector<int16_t> lastSecond() const
    {
        std::vector<int16_t> pcm(48000 * 2 * 4);
        FILE* f = std::fopen(m_raw.c_str(), "rb");
        if (!f)
            return {};
        const size_t frames = std::fread(pcm.data(), 4, pcm.size() / 2, f);
        std::fclose(f);
        if (frames <= 48000)
            return {};
        return std::vector<int16_t>(pcm.begin() + long(frames - 48000) * 2, pcm.begin() + long(frames) * 2);
    }

private:
    std::string m_raw;
};

inline bool pumpUntil(QCoreApplication& app, const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        app.processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace audiouttest
