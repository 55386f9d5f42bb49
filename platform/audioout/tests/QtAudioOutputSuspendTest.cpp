// The output suspends its device while no block comes, and the next block
// resumes it (a real PulseAudio sink; a process of its own, as Qt keeps one
// connection to the sound server per process).
#include "AudioOutTestUtil.h"
#include "PulseTestServer.h"
#include "QtAudioOutput.h"
#include "RequireTool.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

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
    audiouttest::MonitorRecording recording(pulse);
    ASSERT_TRUE(recording.start());
    playFor(app, out, 3500, phase);
    out.close();
    const std::vector<int16_t> last = recording.lastSecond();
    ASSERT_FALSE(last.empty()) << "more than a second recorded";
    const int16_t* tail = last.data();
    EXPECT_GT(powerAt(tail, 48000, 48000, 1000), 0.01);
    EXPECT_NEAR(1000.0, leftFrequency(tail, 48000, 48000), 20.0);
}
