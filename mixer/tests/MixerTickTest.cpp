// The mixer's state and its tick, driven directly without the worker thread.
#include "AudioTestUtil.h"
#include "CTimeTaskScheduler.h"
#include "RyAudioProcess.h"
#include "RyAudioProcessPrivate.h"
#include "SchedulerIdle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class RecordingCallback : public RyAudioProcessCallback {
public:
    void onPcmData(const unsigned char* data, int length, int sampleRate, int channels,
                   int bytesPerSample) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        blocks.push_back(audiotest::samples(data, size_t(length)));
        lengths.push_back(length);
        EXPECT_EQ(sampleRate, 48000);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(bytesPerSample, 2);
    }
    std::mutex mutex;
    std::vector<std::vector<int16_t>> blocks;
    std::vector<int> lengths;
};

// A 48 kHz stereo frame starting with `head`, zeros after it.
std::vector<uint8_t> frameWith(std::vector<int16_t> head, int16_t fill = 0)
{
    std::vector<int16_t> s(960, fill);
    std::copy(head.begin(), head.end(), s.begin());
    return audiotest::bytes(s);
}

class MixerTick : public ::testing::Test {
protected:
    void insert(int id, const std::vector<uint8_t>& frame)
    {
        mixer.insertPcmData(id, frame.data(), frame.size(), 48000, 2, 480);
    }

    CTimeTaskScheduler scheduler;   // never started here: the test ticks by hand
    RyAudioProcessPrivate mixer{&scheduler};
    RecordingCallback callback;
};

TEST_F(MixerTick, TwoChannelsMixWithAdaptiveGain)
{
    struct Case { std::vector<int16_t> a, b, expected; };
    const Case cases[] = {
        {{20000, 20000, 5000, 5000}, {20000, 20000, 5000, 5000}, {32767, 32767, 9933, 9935}},
        {{15000, 16500, 16500, 10000}, {15000, 16500, 16500, 10000}, {30000, 32767, 32767, 19995}},
        {{-20000, -20000, 5000}, {-20000, -20000, 5000}, {-32768, -32768, 9933}},
        {{30000, -100}, {10000, 50}, {32767, -41}},
    };
    mixer.setCallback(&callback);
    for (const Case& c : cases) {
        insert(1, frameWith(c.a));
        insert(2, frameWith(c.b));
        mixer.mixTick();
        ASSERT_FALSE(callback.blocks.empty());
        const auto& out = callback.blocks.back();
        ASSERT_EQ(out.size(), 960u);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(out[i], c.expected[i]) << "index " << i;
        for (size_t i = c.expected.size(); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0);
    }
    // Every tick starts again at full gain.
    insert(1, frameWith({10000}));
    insert(2, frameWith({10000}));
    mixer.mixTick();
    EXPECT_EQ(callback.blocks.back()[0], 20000);
}

TEST_F(MixerTick, VolumeScalesTheFollowingChunks)
{
    struct Case { int volume; int16_t in, out; };
    const Case cases[] = {
        {200, 20000, 32767}, {200, -20000, -32768}, {150, 21845, 32767}, {50, 7, 3},
        {50, -7, -3}, {100, -32768, -32768}, {0, 12345, 0}, {33, 100, 33},
        {-100, -32768, 32767}, {100000, 1, 1000}, {100000, 2, 2000}, {1000000, 1, 10000},
    };
    mixer.setCallback(&callback);
    for (const Case& c : cases) {
        mixer.createAudioPcm(1, 48000, 2, 2, 480);
        mixer.setChannelVolume(1, c.volume);
        auto frame = frameWith({c.in, c.in}, c.in);
        const auto copy = frame;
        insert(1, frame);
        EXPECT_EQ(frame, copy) << "the caller's buffer was changed";
        mixer.mixTick();
        const auto& out = callback.blocks.back();
        for (int16_t v : out)
            ASSERT_EQ(v, c.out) << "volume " << c.volume << " on " << c.in;
    }
}

TEST_F(MixerTick, OddLastByteIsNotScaled)
{
    mixer.setCallback(&callback);
    mixer.createAudioPcm(1, 48000, 2, 2, 480);
    mixer.setChannelVolume(1, 50);
    std::vector<uint8_t> chunk = {0x10, 0x00, 0x7F};   // sample 16 and one stray byte
    mixer.insertPcmData(1, chunk.data(), chunk.size(), 48000, 2, 480);
    std::vector<uint8_t> rest(1917, 0);
    mixer.insertPcmData(1, rest.data(), rest.size(), 48000, 2, 480);
    mixer.mixTick();
    const auto& out = callback.blocks.back();
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1] & 0xFF, 0x7F);
}

TEST_F(MixerTick, StreamCreationResetsTheVolumeTo100)
{
    mixer.setCallback(&callback);
    mixer.setChannelVolume(5, 50);          // before the first chunk: replaced
    insert(5, frameWith({1000}));
    int volume = 0;
    ASSERT_TRUE(mixer.channelVolume(5, &volume));
    EXPECT_EQ(volume, 100);
    mixer.setChannelVolume(5, 50);
    insert(5, frameWith({1001}));
    mixer.mixTick();
    mixer.mixTick();
    EXPECT_EQ(callback.blocks[0][0], 1000);
    EXPECT_EQ(callback.blocks[1][0], 500);

    // Another rate rebuilds the stream: queued frames are lost, volume back to 100.
    insert(5, frameWith({1002}));
    EXPECT_EQ(mixer.queuedFrames(5), 1);
    std::vector<uint8_t> other(441 * 4, 0);
    mixer.insertPcmData(5, other.data(), other.size(), 44100, 2, 441);
    EXPECT_LE(mixer.queuedFrames(5), 0);
    ASSERT_TRUE(mixer.channelVolume(5, &volume));
    EXPECT_EQ(volume, 100);

    // Another channel count as well; another chunk size alone does not.
    mixer.setChannelVolume(5, 70);
    std::vector<uint8_t> other2(441 * 2 * 2, 0);
    mixer.insertPcmData(5, other2.data(), other2.size(), 44100, 2, 882);
    ASSERT_TRUE(mixer.channelVolume(5, &volume));
    EXPECT_EQ(volume, 70);
    mixer.insertPcmData(5, other2.data(), other2.size() / 2, 44100, 1, 441);
    ASSERT_TRUE(mixer.channelVolume(5, &volume));
    EXPECT_EQ(volume, 100);
}

TEST_F(MixerTick, CreateAudioPcmKeepsAnExistingStream)
{
    insert(3, frameWith({9}));
    EXPECT_EQ(mixer.createAudioPcm(3, 44100, 1, 2, 441), 0);
    EXPECT_EQ(mixer.queuedFrames(3), 1);
    EXPECT_EQ(mixer.createAudioPcm(4, 44100, 1, 2, 441), 0);
    EXPECT_EQ(mixer.streamCount(), 2u);
    int volume = 0;
    EXPECT_TRUE(mixer.channelVolume(4, &volume));
    EXPECT_EQ(volume, 100);
}

TEST_F(MixerTick, NothingWithoutStreamsSilenceWithoutFrames)
{
    mixer.setCallback(&callback);
    mixer.mixTick();
    EXPECT_TRUE(callback.blocks.empty());
    mixer.createAudioPcm(1, 48000, 2, 2, 480);
    mixer.mixTick();
    ASSERT_EQ(callback.blocks.size(), 1u);
    EXPECT_EQ(callback.lengths[0], 1920);
    EXPECT_EQ(callback.blocks[0], std::vector<int16_t>(960, 0));
}

TEST_F(MixerTick, OneChannelIsPassedThrough)
{
    mixer.setCallback(&callback);
    const auto tone = audiotest::sine(440, 48000, 2, 0, 480, 32767);
    insert(9, audiotest::bytes(tone));
    mixer.mixTick();
    ASSERT_EQ(callback.blocks.size(), 1u);
    EXPECT_EQ(callback.blocks[0], tone);
}

TEST_F(MixerTick, WithoutCallbackFramesAreTakenButNothingIsCalled)
{
    insert(1, frameWith({5}));
    mixer.mixTick();
    EXPECT_EQ(mixer.queuedFrames(1), 0);
    mixer.setCallback(&callback);
    insert(1, frameWith({6}));
    mixer.mixTick();
    ASSERT_EQ(callback.blocks.size(), 1u);
    EXPECT_EQ(callback.blocks[0][0], 6);
    mixer.setCallback(nullptr);
    mixer.mixTick();
    EXPECT_EQ(callback.blocks.size(), 1u);
}

TEST_F(MixerTick, AtMostTenChannelsAreMixedAndAllKeepTime)
{
    mixer.setCallback(&callback);
    // Channel k adds 1 << k at index 0, so the output names who was mixed.
    for (int k = 0; k < 12; ++k)
        insert(k, frameWith({int16_t(1 << k)}, 1));
    mixer.mixTick();
    EXPECT_EQ(callback.blocks.back()[0], 0x3FF);   // ids 0 to 9, ascending
    EXPECT_EQ(callback.blocks.back()[1], 10);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(mixer.queuedFrames(k), 0) << k;    // 10 and 11 dropped their frame too

    // A channel without a frame leaves no gap; closing one frees its place.
    for (int k = 0; k < 12; ++k)
        if (k != 4)
            insert(k, frameWith({int16_t(1 << k)}));
    mixer.mixTick();
    EXPECT_EQ(callback.blocks.back()[0], 0x7FF & ~(1 << 4));
    mixer.closeAudioPcm(0);
    mixer.closeAudioPcm(1);
    for (int k = 2; k < 12; ++k)
        insert(k, frameWith({int16_t(1 << k)}));
    mixer.mixTick();
    EXPECT_EQ(callback.blocks.back()[0], 0xFFC);
}

TEST_F(MixerTick, CloseKeepsTheVolumeEntryAndTheNextChunkStartsAgain)
{
    mixer.setCallback(&callback);
    insert(2, frameWith({100}));
    mixer.setChannelVolume(2, 30);
    insert(2, frameWith({100}));
    mixer.closeAudioPcm(2);
    mixer.closeAudioPcm(77);                      // unknown: ignored
    EXPECT_EQ(mixer.streamCount(), 0u);
    int volume = 0;
    ASSERT_TRUE(mixer.channelVolume(2, &volume));
    EXPECT_EQ(volume, 30);
    mixer.mixTick();
    EXPECT_TRUE(callback.blocks.empty());
    insert(2, frameWith({100}));
    ASSERT_TRUE(mixer.channelVolume(2, &volume));
    EXPECT_EQ(volume, 100);
    mixer.mixTick();
    ASSERT_EQ(callback.blocks.size(), 1u);
    EXPECT_EQ(callback.blocks[0][0], 100);
}

TEST_F(MixerTick, OnlyItsOwnTaskIdTicks)
{
    mixer.setCallback(&callback);
    insert(1, frameWith({1}));
    mixer.start();
    const int32_t id = mixer.taskId();
    ASSERT_GE(id, 0);
    mixer.stop();
    // The worker may have ticked while the mixer ran; none ticks after stop.
    const size_t mixed = callback.blocks.size();
    insert(1, frameWith({1}));
    mixer.onTimer(id + 1);
    mixer.onTimer(id);   // stopped: the id is no longer the mixer's
    EXPECT_EQ(callback.blocks.size(), mixed);
    EXPECT_EQ(mixer.queuedFrames(1), 1);
}

TEST_F(MixerTick, TaskIsActiveOnlyWhileAStreamExists)
{
    mixer.setCallback(&callback);
    mixer.start();
    const int32_t id = mixer.taskId();
    // (step, streams afterwards, ticking afterwards)
    struct Step { const char* what; std::function<void()> run; size_t streams; bool ticking; };
    const auto frame = frameWith({5});
    const Step steps[] = {
        {"started without a stream", [] {}, 0, false},
        {"createAudioPcm", [&] { mixer.createAudioPcm(1, 48000, 2, 2, 480); }, 1, true},
        {"a second channel's first chunk", [&] { insert(2, frame); }, 2, true},
        {"one of two closed", [&] { mixer.closeAudioPcm(1); }, 1, true},
        {"an unknown id closed", [&] { mixer.closeAudioPcm(99); }, 1, true},
        {"the last one closed", [&] { mixer.closeAudioPcm(2); }, 0, false},
        {"a chunk of a new channel", [&] { insert(3, frame); }, 1, true},
        {"a chunk at another rate", [&] { mixer.insertPcmData(3, frame.data(), frame.size(), 44100, 2, 441); }, 1, true},
        {"closed again", [&] { mixer.closeAudioPcm(3); }, 0, false},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(mixer.streamCount(), step.streams) << step.what;
        EXPECT_EQ(mixer.isTicking(), step.ticking) << step.what;
        EXPECT_EQ(scheduler.isTimerArmed(), step.ticking) << step.what;
        EXPECT_EQ(mixer.taskId(), id) << step.what;
    }
    EXPECT_TRUE(scheduler.isRunning());
    // Asleep with nothing to mix: the worker's pass count stands still.
    EXPECT_TRUE(schedtest::staysAsleep(scheduler));
    mixer.stop();
    EXPECT_FALSE(mixer.isTicking());
}

TEST_F(MixerTick, StreamsMadeBeforeStartTickFromTheStartAndNotAfterStop)
{
    mixer.setCallback(&callback);
    insert(1, frameWith({7}));
    EXPECT_FALSE(mixer.isTicking());      // not started
    EXPECT_FALSE(scheduler.isRunning());
    mixer.start();
    EXPECT_TRUE(mixer.isTicking());
    EXPECT_TRUE(scheduler.isTimerArmed());
    mixer.stop();
    EXPECT_FALSE(mixer.isTicking());
    EXPECT_FALSE(scheduler.isTimerArmed());
    insert(1, frameWith({7}));            // stopped: a new stream starts nothing
    EXPECT_FALSE(mixer.isTicking());
    EXPECT_FALSE(scheduler.isRunning());
}

TEST_F(MixerTick, StartTwiceRegistersOneTaskAndStopFreesTheStreams)
{
    mixer.setChannelVolume(8, 40);
    insert(1, frameWith({1}));
    mixer.start();
    const int32_t first = mixer.taskId();
    mixer.start();
    EXPECT_EQ(mixer.taskId(), first);
    EXPECT_TRUE(scheduler.isRunning());
    mixer.stop();
    EXPECT_FALSE(mixer.isStarted());
    EXPECT_FALSE(scheduler.isRunning());
    EXPECT_EQ(mixer.streamCount(), 0u);
    int volume = 0;
    EXPECT_TRUE(mixer.channelVolume(8, &volume));
    EXPECT_EQ(volume, 40);
    mixer.stop();
    mixer.start();
    EXPECT_EQ(mixer.taskId(), first + 1);   // the second start added no task
    mixer.stop();
}

} // namespace
