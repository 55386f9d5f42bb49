// The H.264 RTP depacketizer with the decoder behind it, as a cast's video
// port feeds them: every datagram of the input goes to the receiver, every
// unit it completes to the decoder, every picture to a callback that reads
// all of the planes it is promised. Checks that a unit handed on is Annex B
// (it begins with a start code) and that each picture is as large as it
// says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "H264Decoder.h"
#include "H264RtpReceiver.h"
#include "RyRtpFrameCb.h"
#include "RenderCallback.h"
#include "RtpFuzzClock.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "H264RtpFuzz: %s\n", what);
    std::abort();
}

class Pictures : public RenderCallback {
public:
    int onDecoderOpened() override { return 0; }
    int onDecoderClosed() override { return 0; }
    int onYuvFrame(const unsigned char* y, const unsigned char* u, const unsigned char* v, int w, int h) override
    {
        if (w <= 0 || h <= 0 || w % 2 || h % 2)
            fail("picture of an odd or empty size");
        // Read every byte promised, so that a short plane shows.
        unsigned sum = 0;
        const size_t ys = size_t(w) * size_t(h);
        for (size_t i = 0; i < ys; ++i)
            sum += y[i];
        for (size_t i = 0; i < ys / 4; ++i)
            sum += u[i] + v[i];
        m_sum += sum;
        return 0;
    }

private:
    unsigned m_sum = 0;
};

class Decoding : public RyRtpFrameCb {
public:
    explicit Decoding(Pictures* pictures) { m_decoder.init(pictures); }
    int onFrame(const unsigned char* data, int length, int, int, int) override
    {
        if (length < 5 || std::memcmp(data, "\0\0\0\1", 4) != 0)
            fail("a unit that is not Annex B");
        m_decoder.decode(data, length);
        ++units;
        return 0;
    }
    uint64_t units = 0;

private:
    H264Decoder m_decoder;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    if (!std::getenv("FUZZ_VERBOSE"))
        qInstallMessageHandler(fuzzapp::quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Pictures pictures;
    Decoding decoding(&pictures);
    rtpfuzz::FedReceiver<H264RtpReceiver> port(127, &decoding);
    port.feed(data, size);
    if (port.receiver.stats().framesDelivered != decoding.units)
        fail("units counted that were not handed on");
    return 0;
}
