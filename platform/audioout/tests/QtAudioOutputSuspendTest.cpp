// The output suspends its device while no block comes, and the next block
// resumes it (a real PulseAudio sink; a process of its own, as Qt keeps one
// connection to the sound server per process).
#include "AudioOutTestUtil.h"
#include "PulseTestServer.h"
#include "QtAudioOutput.h"
#include "RequireTool.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using audiouttest::playFor;
using audiouttest::pumpUntil;

TEST(QtAudioOutput, SuspendedWhileNoBlockComesAndResumedByTheNext)
{
    VISORRA_REQUIRE_TOOL(PulseTestServer::available(), "pulseaudio");
    VISORRA_REQUIRE_TOOL(std::system("command -v parec >/dev/null 2>&1") == 0, "parec");
    audiouttest::OutputSurroundings sound;
    ASSERT_TRUE(sound.start());
    PulseTestServer& pulse = sound.pulse;
    QCoreApplication& app = *sound.app;

    QtAudioOutput out;
    ASSERT_TRUE(out.open(2, 48000, 2));
    EXPECT_TRUE(out.isSuspended()) << "nothing to play before the first block";
    long phase = 0;
    for (int round = 0; round < 2; ++round) {
        playFor(app, out, 400, phase);
        EXPECT_FALSE(out.isSuspended()) << "round " << round << ": still suspended while blocks came";
        // The blocks stop: the device is suspended once the ring is played out.
        EXPECT_TRUE(pumpUntil(app, [&] { return out.isSuspended(); }, 5000)) << "round " << round;
    }
    // After a suspension the next blocks are heard again.
    const std::string raw = pulse.dir() + "/monitor.raw";
    const std::string cmd = "timeout 3 parec -d recsink.monitor --raw --format=s16le --rate=48000 --channels=2 > '"
                            + raw + "' 2>/dev/null &";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    playFor(app, out, 3500, phase);
    out.close();
    FILE* f = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::vector<int16_t> pcm(48000 * 2 * 4);
    const size_t frames = std::fread(pcm.data(), 4, pcm.size() / 2, f);
    std::fclose(f);
    ASSERT_GT(frames, 48000u) << "more than a second recorded";
    const int16_t* tail = pcm.data() + (frames - 48000) * 2;
    EXPECT_GT(powerAt(tail, 48000, 48000, 1000), 0.01);
    EXPECT_NEAR(1000.0, leftFrequency(tail, 48000, 48000), 20.0);
}
