// The mixed sound reaches a real PulseAudio sink through QAudioOutput while
// another thread plays 10 ms blocks into the output, as the mixer does.
#include "AudioOutTestUtil.h"
#include "PulseTestServer.h"
#include "QtAudioOutput.h"
#include "RequireTool.h"
#include "ToneAnalysis.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

TEST(QtAudioOutput, MixerBlocksPlayOnThePulseSink)
{
    VISORRA_REQUIRE_TOOL(PulseTestServer::available(), "pulseaudio");
    VISORRA_REQUIRE_TOOL(std::system("command -v parec >/dev/null 2>&1") == 0, "parec");
    audiouttest::OutputSurroundings sound;
    ASSERT_TRUE(sound.start());
    PulseTestServer& pulse = sound.pulse;
    QCoreApplication& app = *sound.app;

    QtAudioOutput out;
    ASSERT_TRUE(out.open(2, 48000, 2));
    EXPECT_FALSE(out.open(2, 48000, 3)) << "only 16-bit samples";
    ASSERT_TRUE(out.open(2, 48000, 2));

    const std::string raw = pulse.dir() + "/monitor.raw";
    const std::string cmd = "timeout 3 parec -d recsink.monitor --raw --format=s16le --rate=48000 --channels=2 > '"
                            + raw + "' 2>/dev/null &";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    long phase = 0;
    audiouttest::playFor(app, out, 3500, phase);
    out.close();

    FILE* f = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::vector<int16_t> pcm(48000 * 2 * 4);
    const size_t frames = std::fread(pcm.data(), 4, pcm.size() / 2, f);
    std::fclose(f);
    ASSERT_GT(frames, 48000u) << "more than a second recorded";
    // The last second: the tone, loud.
    const int16_t* tail = pcm.data() + (frames - 48000) * 2;
    EXPECT_GT(powerAt(tail, 48000, 48000, 1000), 0.01);
    EXPECT_NEAR(1000.0, leftFrequency(tail, 48000, 48000), 20.0);
    EXPECT_LT(powerAt(tail, 48000, 48000, 3000), 0.001);
}
