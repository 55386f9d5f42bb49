// The Opus RTP depacketizer with the decoder behind it, as a cast's sound
// port feeds them: every packet handed on is decoded into a buffer of the
// size the receiving object uses, which must never be overrun.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OpusDecoder.h"
#include "OpusRtpReceiver.h"
#include "RyRtpFrameCb.h"
#include "RtpFuzzClock.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "OpusRtpFuzz: %s\n", what);
    std::abort();
}

class Sound : public RyRtpFrameCb {
public:
    Sound() : m_pcm(size_t(OpusDecoder::kMaxSamplesPerChannel * OpusDecoder::kChannels)) { m_decoder.init(); }
    int onFrame(const unsigned char* data, int length, int, int, int packets) override
    {
        if (length <= 0 || packets != 1)
            fail("an empty packet, or one frame of several packets");
        // A heap buffer of exactly the room promised, so that an overrun shows.
        const int samples = m_decoder.decode(data, length, m_pcm.data());
        if (samples > OpusDecoder::kMaxSamplesPerChannel)
            fail("more samples than the buffer holds");
        ++frames;
        return 0;
    }
    uint64_t frames = 0;

private:
    OpusDecoder m_decoder;
    std::vector<short> m_pcm;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::getenv("FUZZ_VERBOSE"))
        qInstallMessageHandler(fuzzapp::quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Sound sound;
    rtpfuzz::FedReceiver<OpusRtpReceiver> port(120, &sound);
    port.feed(data, size);
    if (port.receiver.stats().framesDelivered != sound.frames)
        fail("packets counted that were not handed on");
    return 0;
}
