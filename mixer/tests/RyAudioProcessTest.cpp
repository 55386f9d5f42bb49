// The shared library through its exported interface, on its real worker thread.
#include "AudioTestUtil.h"
#include "RyAudioProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RecordingCallback : public RyAudioProcessCallback {
public:
    void onPcmData(const unsigned char* data, int length, int sampleRate, int channels,
                   int bytesPerSample) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            times.push_back(Clock::now());
            blocks.push_back(audiotest::samples(data, size_t(length)));
            if (length != 1920 || sampleRate != 48000 || channels != 2 || bytesPerSample != 2)
                ++badFormat;
        }
        cond.notify_all();
    }

    bool waitBlocks(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, timeout, [&] { return blocks.size() >= count; });
    }

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }

    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Clock::time_point> times;
    std::vector<std::vector<int16_t>> blocks;
    int badFormat = 0;
};

std::vector<uint8_t> frameOf(int16_t value)
{
    return audiotest::bytes(std::vector<int16_t>(960, value));
}

TEST(RyAudioProcess, TwoLiveChannelsAreMixedEveryTenMs)
{
    RyAudioProcess mixer;
    RecordingCallback callback;
    mixer.setCallback(&callback);

    // Channel 1: 44.1 kHz mono, 1 kHz; channel 2: 48 kHz stereo, 3 kHz.
    long monoPos = 0, stereoPos = 0;
    auto feed = [&](int chunks) {
        for (int i = 0; i < chunks; ++i) {
            const auto mono = audiotest::bytes(audiotest::sine(1000, 44100, 1, monoPos, 441, 8000));
            monoPos += 441;
            mixer.insertPcmData(1, mono.data(), unsigned(mono.size()), 44100, 1, 441);
            const auto stereo = audiotest::bytes(audiotest::sine(3000, 48000, 2, stereoPos, 480, 8000));
            stereoPos += 480;
            mixer.insertPcmData(2, stereo.data(), unsigned(stereo.size()), 48000, 2, 480);
        }
    };
    feed(5);   // 50 ms of lead so that scheduling jitter does not starve the mix
    mixer.start();
    const auto started = Clock::now();
    auto next = started;
    for (int tick = 0; tick < 200; ++tick) {
        next += 10ms;
        std::this_thread::sleep_until(next);
        feed(1);
    }
    mixer.stop();
    const auto stopped = Clock::now();
    const size_t atStop = callback.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(callback.count(), atStop) << "onPcmData after stop returned";

    std::lock_guard<std::mutex> lock(callback.mutex);
    EXPECT_EQ(callback.badFormat, 0);
    const double seconds = std::chrono::duration<double>(stopped - started).count();
    const double expected = seconds * 100.0;
    EXPECT_GT(double(callback.blocks.size()), expected * 0.6);
    EXPECT_LT(double(callback.blocks.size()), expected * 1.2 + 5);

    std::vector<double> gaps;
    for (size_t i = 1; i < callback.times.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(callback.times[i] - callback.times[i - 1]).count());
    ASSERT_FALSE(gaps.empty());
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    EXPECT_GT(median, 5.0);
    EXPECT_LT(median, 15.0);

    // Both tones arrive, on both output channels, at their own pitch.
    std::vector<int16_t> all;
    for (size_t i = 10; i < callback.blocks.size(); ++i)
        all.insert(all.end(), callback.blocks[i].begin(), callback.blocks[i].end());
    for (int ch = 0; ch < 2; ++ch) {
        const auto x = audiotest::channel(all, 2, ch);
        const double at1k = audiotest::toneLevel(x, 1000, 48000);
        const double at3k = audiotest::toneLevel(x, 3000, 48000);
        const double at2k = audiotest::toneLevel(x, 2000, 48000);
        const double at1k5 = audiotest::toneLevel(x, 1500, 48000);
        EXPECT_GT(at1k, 2000) << "channel " << ch;
        EXPECT_GT(at3k, 2000) << "channel " << ch;
        EXPECT_LT(at2k, at1k / 10) << "channel " << ch;
        EXPECT_LT(at1k5, at1k / 10) << "channel " << ch;
    }
}

TEST(RyAudioProcess, QueuedFramesPlayInOrderAfterTheCut)
{
    RyAudioProcess mixer;
    RecordingCallback callback;
    mixer.setCallback(&callback);
    for (int i = 1; i <= 70; ++i) {
        const auto frame = frameOf(int16_t(i));
        mixer.insertPcmData(4, frame.data(), unsigned(frame.size()), 48000, 2, 480);
    }
    mixer.start();
    ASSERT_TRUE(callback.waitBlocks(35, 10s));
    mixer.stop();
    std::lock_guard<std::mutex> lock(callback.mutex);
    for (size_t i = 0; i < 29; ++i)
        ASSERT_EQ(callback.blocks[i], std::vector<int16_t>(960, int16_t(42 + i))) << "block " << i;
    for (size_t i = 29; i < callback.blocks.size(); ++i)
        ASSERT_EQ(callback.blocks[i], std::vector<int16_t>(960, 0)) << "block " << i;
}

TEST(RyAudioProcess, VolumeClampsAndLoudSumsAreLimited)
{
    RyAudioProcess mixer;
    RecordingCallback callback;
    mixer.setCallback(&callback);
    mixer.createAudioPcm(1, 48000, 2, 2, 480);
    mixer.createAudioPcm(2, 48000, 2, 2, 480);
    mixer.setChannelVolume(1, 200);
    std::vector<int16_t> a(960, 0), b(960, 0);
    a[0] = 20000; a[1] = -20000;                  // volume 200: 32767 and -32768 alone
    a[2] = 10000; b[2] = 20000;                   // 20000 + 20000 after the volume
    a[3] = 2500;  b[3] = 5000;
    auto bytesA = audiotest::bytes(a);
    const auto keep = bytesA;
    const auto bytesB = audiotest::bytes(b);
    mixer.insertPcmData(1, bytesA.data(), unsigned(bytesA.size()), 48000, 2, 480);
    mixer.insertPcmData(2, bytesB.data(), unsigned(bytesB.size()), 48000, 2, 480);
    EXPECT_EQ(bytesA, keep);
    mixer.start();
    ASSERT_TRUE(callback.waitBlocks(2, 10s));
    mixer.stop();
    std::lock_guard<std::mutex> lock(callback.mutex);
    const auto& out = callback.blocks[0];
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 32767);
    // g = 32767 / 40000 after index 2, raised by 1/32 of its distance to 1.0.
    EXPECT_EQ(out[3], int16_t(10000 * (32767.0 / 40000 + (1 - 32767.0 / 40000) / 32)));
    EXPECT_EQ(callback.blocks[1], std::vector<int16_t>(960, 0));
}

TEST(RyAudioProcess, DestroyingARunningMixerEndsItsTicks)
{
    RecordingCallback callback;
    auto* mixer = new RyAudioProcess;
    mixer->setCallback(&callback);
    mixer->createAudioPcm(1, 48000, 2, 2, 480);
    mixer->start();
    ASSERT_TRUE(callback.waitBlocks(3, 10s));
    delete mixer;
    const size_t calls = callback.count();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(callback.count(), calls);
}

TEST(RyAudioProcess, StopDropsStreamsAndARestartMixesNewInput)
{
    RyAudioProcess mixer;
    RecordingCallback callback;
    mixer.setCallback(&callback);
    mixer.setChannelVolume(1, 50);
    const auto frame = frameOf(1000);
    mixer.insertPcmData(1, frame.data(), unsigned(frame.size()), 48000, 2, 480);
    mixer.insertPcmData(1, frame.data(), unsigned(frame.size()), 48000, 2, 480);
    mixer.stop();                                 // not started: nothing happens
    mixer.start();
    mixer.start();
    ASSERT_TRUE(callback.waitBlocks(1, 10s));
    mixer.stop();
    const size_t before = callback.count();
    // The old stream and its second frame are gone; the new one starts at volume 100.
    mixer.insertPcmData(1, frame.data(), unsigned(frame.size()), 48000, 2, 480);
    mixer.start();
    ASSERT_TRUE(callback.waitBlocks(before + 3, 10s));
    mixer.stop();
    std::lock_guard<std::mutex> lock(callback.mutex);
    EXPECT_EQ(callback.blocks[0][0], 1000);      // the volume set before the first chunk was replaced
    EXPECT_EQ(callback.blocks[before][0], 1000);
    EXPECT_EQ(callback.blocks[before + 1][0], 0);
}

TEST(RyAudioProcess, LibraryExportsOnlyItsInterface)
{
    const char* exported[] = {
        "_ZN14RyAudioProcessC1Ev", "_ZN14RyAudioProcessD1Ev", "_ZN14RyAudioProcess5startEv",
        "_ZN14RyAudioProcess4stopEv", "_ZN14RyAudioProcess11setCallbackEP22RyAudioProcessCallback",
        "_ZN14RyAudioProcess16setChannelVolumeEii", "_ZN14RyAudioProcess14createAudioPcmEiiiii",
        "_ZN14RyAudioProcess13closeAudioPcmEi", "_ZN14RyAudioProcess13insertPcmDataEiPKhjiii",
    };
    for (const char* name : exported)
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    const char* hidden[] = {
        "_ZN18CTimeTaskScheduler8instanceEv", "_ZN13ZpPcmResample4initEiiiiiii",
        "_ZN21RyAudioProcessPrivate7mixTickEv", "_Z6mixPcmPKPKsiiPs",
    };
    for (const char* name : hidden)
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

} // namespace
