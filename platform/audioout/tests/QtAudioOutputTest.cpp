// The mixed sound reaches a real PulseAudio sink through QAudioOutput while
// another thread plays 10 ms blocks into the output, as the mixer does.
#include "AudioOutTestUtil.h"
#include "PulseTestServer.h"
#include "QtAudioOutput.h"
#include "RequireTool.h"
#include "ToneAnalysis.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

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

    audiouttest::MonitorRecording recording(pulse);
    ASSERT_TRUE(recording.start());
    long phase = 0;
    audiouttest::playFor(app, out, 3500, phase);
    out.close();

    // The last second: the tone, loud.
    const std::vector<int16_t> last = recording.lastSecond();
    ASSERT_FALSE(last.empty()) << "more than a second recorded";
    const int16_t* tail = last.data();
    EXPECT_GT(powerAt(tail, 48000, 48000, 1000), 0.01);
    EXPECT_NEAR(1000.0, leftFrequency(tail, 48000, 48000), 20.0);
    EXPECT_LT(powerAt(tail, 48000, 48000, 3000), 0.001);
}
