#include "H264Decoder.h"
#include "RequireTool.h"
#include "H264Encoder.h"
#include "H264Nal.h"
#include "MediaTestUtil.h"
#include "OpusDecoder.h"
#include "OpusEncoder.h"
#include "RenderCallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

extern "C" {
#include <x264.h>
}
#include <iterator>
#include <string>

using namespace mediatest;

namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> i420;
};

class PictureLog : public RenderCallback {
public:
    int onDecoderOpened() override { return ++opened, 0; }
    int onDecoderClosed() override { return ++closed, 0; }
    int onYuvFrame(const unsigned char* y, const unsigned char* u, const unsigned char* v, int w, int h) override
    {
        Picture p{w, h, {}};
        const size_t ys = size_t(w) * size_t(h);
        p.i420.insert(p.i420.end(), y, y + ys);
        p.i420.insert(p.i420.end(), u, u + ys / 4);
        p.i420.insert(p.i420.end(), v, v + ys / 4);
        pictures.push_back(std::move(p));
        return 0;
    }
    int opened = 0, closed = 0;
    std::vector<Picture> pictures;
};

std::vector<int> nalTypes(const unsigned char* data, int length)
{
    std::vector<int> types;
    for (const auto& n : h264::splitAnnexB(data, size_t(length)))
        types.push_back(h264::nalType(n.data[0]));
    return types;
}

struct SizeCase {
    int width, height;
};

class H264RoundTrip : public ::testing::TestWithParam<SizeCase> {};

TEST_P(H264RoundTrip, EncodedPicturesDecodeAtTheirSizeWithKeyframesEverySecond)
{
    const int w = GetParam().width, h = GetParam().height;
    H264Encoder& enc = H264Encoder::instance();
    ASSERT_TRUE(enc.init(w, h, 10000000, 30, 60));
    H264Decoder dec;
    PictureLog log;
    ASSERT_EQ(0, dec.init(&log));
    EXPECT_EQ(1, log.opened);

    std::vector<uint8_t> out(H264Encoder::kOutputBufferSize);
    std::vector<std::vector<uint8_t>> inputs;
    int sinceKey = -1;
    int keyFrames = 0;
    for (int n = 0; n < 70; ++n) {
        inputs.push_back(makeI420(w, h, n));
        const int bytes = enc.encode(inputs.back().data(), w, h, out.data());
        ASSERT_GT(bytes, 0) << "picture " << n; // zerolatency: every picture gives a unit
        const auto types = nalTypes(out.data(), bytes);
        const auto idr = std::find(types.begin(), types.end(), 5);
        if (idr != types.end()) {
            ++keyFrames;
            // SPS and PPS come before the keyframe's slice.
            const auto sps = std::find(types.begin(), idr, 7);
            const auto pps = std::find(types.begin(), idr, 8);
            EXPECT_TRUE(sps != idr && pps != idr) << "picture " << n;
            if (sinceKey >= 0) {
                EXPECT_LE(sinceKey, 30);
            }
            sinceKey = 0;
        } else {
            ASSERT_GE(sinceKey, 0) << "the first unit must be a keyframe";
            ++sinceKey;
            EXPECT_LE(sinceKey, 30);
        }
        ASSERT_EQ(0, dec.decode(out.data(), bytes));
    }
    EXPECT_GE(keyFrames, 3);
    enc.close();

    ASSERT_EQ(inputs.size(), log.pictures.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Picture& p = log.pictures[i];
        ASSERT_EQ(w, p.width);
        ASSERT_EQ(h, p.height);
        ASSERT_EQ(size_t(w) * size_t(h) * 3 / 2, p.i420.size());
        EXPECT_GT(psnr(inputs[i].data(), p.i420.data(), size_t(w) * size_t(h)), 30.0) << "picture " << i;
        const size_t ys = size_t(w) * size_t(h);
        EXPECT_GT(psnr(inputs[i].data() + ys, p.i420.data() + ys, ys / 2), 30.0) << "chroma of picture " << i;
    }
}

// 200 and 1080 are not multiples of the decoder's line alignment, so these
// pictures come out of libavcodec with padded lines.
INSTANTIATE_TEST_SUITE_P(Sizes, H264RoundTrip,
                         ::testing::Values(SizeCase{320, 240}, SizeCase{200, 120}, SizeCase{1080, 1920},
                                           SizeCase{1920, 1080}),
                         [](const ::testing::TestParamInfo<SizeCase>& i) {
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

TEST(H264Encoder, GivesNothingWithoutInitAndRestartsCleanly)
{
    H264Encoder& enc = H264Encoder::instance();
    enc.close();
    const auto pic = makeI420(64, 48, 0);
    std::vector<uint8_t> out(H264Encoder::kOutputBufferSize);
    EXPECT_EQ(0, enc.encode(pic.data(), 64, 48, out.data()));
    EXPECT_FALSE(enc.init(0, 48, 1, 30, 60));
    ASSERT_TRUE(enc.init(64, 48, 1000000, 30, 60));
    ASSERT_TRUE(enc.init(64, 48, 1000000, 30, 60)); // the second init replaces the first
    const int n = enc.encode(pic.data(), 64, 48, out.data());
    ASSERT_GT(n, 0);
    const auto types = nalTypes(out.data(), n);
    EXPECT_NE(types.end(), std::find(types.begin(), types.end(), 5)) << "a fresh encoder starts with a keyframe";
    enc.close();
    EXPECT_EQ(0, enc.encode(pic.data(), 64, 48, out.data()));
}

// Reads the unsigned Exp-Golomb numbers at the start of a slice header.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t bit = 0;
    int next()
    {
        if (bit / 8 >= size)
            return 0;
        const int b = (data[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return b;
    }
    unsigned ue()
    {
        int zeros = 0;
        while (next() == 0 && zeros < 31)
            ++zeros;
        unsigned v = 1;
        for (int i = 0; i < zeros; ++i)
            v = (v << 1) | unsigned(next());
        return v - 1;
    }
};

// A 1080p cast: every picture comes out of its own encode call, coded in as
// many slices as the encoder has threads, with baseline parameter sets and
// no B slices; our decoder takes one thread per slice and ffmpeg decodes the
// same stream to the same pictures.
TEST(H264Encoder, CastPicturesComeAtOnceInSlicesThatBothDecodersRead)
{
    VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg"), "ffmpeg");
    const int w = 1920, h = 1080, frames = 40;
    H264Encoder& enc = H264Encoder::instance();
    ASSERT_TRUE(enc.init(w, h, 10000000, 30, 60));
    H264Decoder dec;
    PictureLog log;
    ASSERT_EQ(0, dec.init(&log));
    const std::string dir = tempDir();
    std::ofstream file(dir + "/cast.h264", std::ios::binary);
    std::vector<uint8_t> out(H264Encoder::kOutputBufferSize);
    std::vector<std::vector<uint8_t>> inputs;
    for (int n = 0; n < frames; ++n) {
        inputs.push_back(makeI420(w, h, n));
        const int bytes = enc.encode(inputs.back().data(), w, h, out.data());
        ASSERT_GT(bytes, 0) << "picture " << n << " was held back";
        int slices = 0;
        for (const auto& nal : h264::splitAnnexB(out.data(), size_t(bytes))) {
            const int type = h264::nalType(nal.data[0]);
            if (type == 7) {
                EXPECT_EQ(66, nal.data[1]) << "profile of the SPS: baseline";
                EXPECT_EQ(40, nal.data[3]) << "level of the SPS";
            }
            if (type != 1 && type != 5)
                continue;
            ++slices;
            BitReader r{nal.data + 1, nal.size - 1};
            r.ue(); // first macroblock
            const unsigned sliceType = r.ue() % 5;
            EXPECT_TRUE(sliceType == 0 || sliceType == 2) << "P or I slices only, picture " << n;
        }
        EXPECT_EQ(H264Encoder::encodeThreads(), slices) << "picture " << n;
        ASSERT_EQ(0, dec.decode(out.data(), bytes));
        EXPECT_EQ(size_t(n + 1), log.pictures.size()) << "our decoder held picture " << n << " back";
        file.write(reinterpret_cast<const char*>(out.data()), bytes);
    }
    enc.close();
    file.close();
    EXPECT_EQ(std::min(H264Encoder::encodeThreads(), H264Decoder::automaticThreads()), dec.threads());

    Child ff({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "h264", "-i", dir + "/cast.h264", "-f",
              "rawvideo", "-pix_fmt", "yuv420p", dir + "/cast.yuv"});
    ASSERT_EQ(0, ff.wait(30000));
    std::ifstream in(dir + "/cast.yuv", std::ios::binary);
    const std::vector<uint8_t> yuv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t picture = size_t(w) * size_t(h) * 3 / 2;
    ASSERT_EQ(size_t(frames) * picture, yuv.size());
    ASSERT_EQ(size_t(frames), log.pictures.size());
    for (int n = 0; n < frames; ++n) {
        const uint8_t* theirs = yuv.data() + size_t(n) * picture;
        EXPECT_GT(psnr(inputs[size_t(n)].data(), theirs, size_t(w) * size_t(h)), 30.0) << "picture " << n;
        EXPECT_TRUE(std::equal(theirs, theirs + picture, log.pictures[size_t(n)].i420.begin()))
            << "ffmpeg and our decoder differ on picture " << n;
    }
    std::system(("rm -rf " + dir).c_str());
}

TEST(H264Encoder, UnitTooBigForTheBufferIsRefusedAndTheNextIsAKeyframe)
{
    H264Encoder& enc = H264Encoder::instance();
    ASSERT_TRUE(enc.init(320, 240, 1000000, 30, 60));
    std::vector<uint8_t> out(H264Encoder::kOutputBufferSize, 0xee);
    for (int i = 0; i < 3; ++i)
        ASSERT_GT(enc.encode(makeI420(320, 240, i).data(), 320, 240, out.data()), 0);
    std::vector<uint8_t> small(64, 0xee);
    EXPECT_EQ(-1, enc.encode(makeI420(320, 240, 3).data(), 320, 240, small.data(), int(small.size())));
    EXPECT_EQ(std::vector<uint8_t>(64, 0xee), small) << "nothing is written into a buffer that is too small";
    const int n = enc.encode(makeI420(320, 240, 4).data(), 320, 240, out.data());
    ASSERT_GT(n, 0);
    const auto types = nalTypes(out.data(), n);
    EXPECT_NE(types.end(), std::find(types.begin(), types.end(), 5));
    enc.close();
}

TEST(H264Decoder, RefusesInputWithoutInitAndSurvivesGarbage)
{
    H264Decoder idle;
    const uint8_t junk[8] = {0, 0, 0, 1, 0x65, 0xff, 0xff, 0xff};
    EXPECT_EQ(-1, idle.decode(junk, 8));

    H264Decoder dec;
    PictureLog log;
    ASSERT_EQ(0, dec.init(&log));
    std::vector<uint8_t> garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 131 + 7);
    dec.decode(garbage.data(), int(garbage.size()));
    EXPECT_TRUE(log.pictures.empty());
    dec.close();
    EXPECT_EQ(-1, dec.decode(junk, 8));
}

// Access units of a stream of `slices` slices per picture, made by x264 as a
// sender would; with headersApart the first unit's SPS and PPS come as a
// unit of their own, ahead of the first picture.
std::vector<std::vector<uint8_t>> slicedUnits(int w, int h, int slices, int frames, bool headersApart)
{
    x264_param_t p;
    x264_param_default_preset(&p, "veryfast", "zerolatency");
    p.i_threads = 1;
    p.i_width = w;
    p.i_height = h;
    p.i_csp = X264_CSP_I420;
    p.i_slice_count = slices;
    p.b_repeat_headers = 1;
    p.b_annexb = 1;
    p.i_log_level = X264_LOG_NONE;
    x264_param_apply_profile(&p, "baseline");
    x264_t* enc = x264_encoder_open(&p);
    std::vector<std::vector<uint8_t>> units;
    if (!enc)
        return units;
    x264_picture_t in, out;
    x264_picture_alloc(&in, X264_CSP_I420, w, h);
    for (int n = 0; n < frames; ++n) {
        const std::vector<uint8_t> src = makeI420(w, h, n);
        std::memcpy(in.img.plane[0], src.data(), size_t(w) * size_t(h));
        std::memcpy(in.img.plane[1], src.data() + size_t(w) * size_t(h), size_t(w) * size_t(h) / 4);
        std::memcpy(in.img.plane[2], src.data() + size_t(w) * size_t(h) * 5 / 4, size_t(w) * size_t(h) / 4);
        in.i_pts = n;
        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_encode(enc, &nals, &count, &in, &out) <= 0)
            continue;
        std::vector<uint8_t> headers, unit;
        for (int i = 0; i < count; ++i) {
            const bool parameterSet = nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS;
            std::vector<uint8_t>& to = headersApart && units.empty() && parameterSet ? headers : unit;
            to.insert(to.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
        }
        if (!headers.empty())
            units.push_back(headers);
        units.push_back(unit);
    }
    x264_picture_clean(&in);
    x264_encoder_close(enc);
    return units;
}

TEST(H264Decoder, TakesOneSliceThreadPerSliceAndKeepsEarlyParameterSets)
{
    const int w = 320, h = 240, frames = 8;
    struct Case {
        const char* what;
        int slices;
        bool headersApart;
    };
    const Case cases[] = {
        {"one slice per picture", 1, false},
        {"four slices per picture", 4, false},
        {"four slices, SPS and PPS sent ahead on their own", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto units = slicedUnits(w, h, c.slices, frames, c.headersApart);
        ASSERT_EQ(size_t(frames + (c.headersApart ? 1 : 0)), units.size());
        H264Decoder dec;
        PictureLog log;
        ASSERT_EQ(0, dec.init(&log));
        for (size_t i = 0; i < units.size(); ++i) {
            const int result = dec.decode(units[i].data(), int(units[i].size()));
            if (!(c.headersApart && i == 0)) { // libavcodec refuses a unit without a picture, yet keeps its SPS and PPS
                EXPECT_EQ(0, result) << "unit " << i;
            }
        }
        EXPECT_EQ(std::min(c.slices, H264Decoder::automaticThreads()), dec.threads());
        ASSERT_EQ(size_t(frames), log.pictures.size()) << "a picture was lost when the decoder was sized";
        for (int n = 0; n < frames; ++n) {
            const std::vector<uint8_t> src = makeI420(w, h, n);
            EXPECT_GT(psnr(src.data(), log.pictures[size_t(n)].i420.data(), size_t(w) * size_t(h)), 30.0) << n;
        }
    }
}

TEST(H264Decoder, DestructorReportsClosed)
{
    PictureLog log;
    {
        H264Decoder dec;
        dec.init(&log);
    }
    EXPECT_EQ(1, log.closed);
}

// Streams in other layouts than 4:2:0 come out as I420 of the same size.
TEST(H264Decoder, ConvertsOtherChromaFormatsToI420)
{
    VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg"), "ffmpeg");
    const std::string dir = tempDir();
    struct Case {
        const char* pixFmt;
        const char* profile;
    } cases[] = {{"yuv444p", "high444"}, {"yuv422p", "high422"}};
    for (const auto& c : cases) {
        const std::string file = dir + "/" + c.pixFmt + ".h264";
        Child ff({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=96x64:rate=10", "-frames:v", "5", "-c:v", "libx264", "-pix_fmt", c.pixFmt,
                  "-profile:v", c.profile, "-bf", "0", "-bsf:v", "h264_metadata=aud=insert", file});
        ASSERT_EQ(0, ff.wait(30000)) << c.pixFmt;
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(stream.empty());

        H264Decoder dec;
        PictureLog log;
        ASSERT_EQ(0, dec.init(&log));
        // One access unit per AUD.
        const auto nals = h264::splitAnnexB(stream.data(), stream.size());
        std::vector<uint8_t> unit;
        auto flush = [&] {
            if (!unit.empty())
                dec.decode(unit.data(), int(unit.size()));
            unit.clear();
        };
        for (const auto& n : nals) {
            if (h264::nalType(n.data[0]) == h264::Aud)
                flush();
            h264::appendAnnexB(unit, n.data, n.size);
        }
        flush();
        ASSERT_EQ(5u, log.pictures.size()) << c.pixFmt;
        for (const auto& p : log.pictures) {
            EXPECT_EQ(96, p.width);
            EXPECT_EQ(64, p.height);
            // testsrc2 is colourful: the chroma planes are not flat grey.
            const uint8_t* u = p.i420.data() + 96 * 64;
            int notGrey = 0;
            for (int i = 0; i < 96 * 64 / 4; ++i)
                notGrey += std::abs(int(u[i]) - 128) > 20;
            EXPECT_GT(notGrey, 100) << c.pixFmt;
        }
    }
    std::system(("rm -rf " + dir).c_str());
}

std::vector<int16_t> tone(int blocks, double freq, double amplitude = 8000)
{
    std::vector<int16_t> pcm(size_t(blocks) * 960);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const auto v = int16_t(amplitude * std::sin(2 * M_PI * freq * double(i) / 48000.0));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    return pcm;
}

TEST(Opus, TenMillisecondBlocksRoundTripAsATone)
{
    OpusEncoder enc;
    ASSERT_EQ(0, enc.create());
    OpusDecoder dec;
    ASSERT_EQ(0, dec.init());
    const auto pcm = tone(100, 1000);
    std::vector<int16_t> decoded;
    std::vector<short> block(OpusDecoder::kMaxSamplesPerChannel * OpusDecoder::kChannels);
    for (int b = 0; b < 100; ++b) {
        unsigned char packet[OpusEncoder::kMaxPacketBytes];
        const int n = enc.encode(pcm.data() + size_t(b) * 960, packet);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, OpusEncoder::kMaxPacketBytes);
        ASSERT_EQ(480, dec.decode(packet, n, block.data()));
        if (b >= 10)
            decoded.insert(decoded.end(), block.begin(), block.begin() + 960);
    }
    EXPECT_NEAR(1000.0, toneFrequency(decoded, 48000), 10.0);
    EXPECT_GT(rms(decoded), 3000.0);
}

TEST(Opus, BadPacketsGiveErrors)
{
    OpusDecoder dec;
    std::vector<short> block(OpusDecoder::kMaxSamplesPerChannel * OpusDecoder::kChannels);
    const unsigned char packet[3] = {0x08, 1, 2};
    EXPECT_LT(dec.decode(packet, 3, block.data()), 0) << "no state before init";
    dec.init();
    // Code 3 (arbitrary frame count) with a frame count of 0 is malformed.
    const unsigned char bad[2] = {0x03, 0x00};
    EXPECT_LT(dec.decode(bad, 2, block.data()), 0);
    EXPECT_LT(dec.decode(packet, 0, block.data()), 0);
    dec.close();
    EXPECT_LT(dec.decode(packet, 3, block.data()), 0);

    OpusEncoder enc;
    unsigned char out[OpusEncoder::kMaxPacketBytes];
    EXPECT_LT(enc.encode(tone(1, 440).data(), out), 0) << "no state before create";
}

} // namespace
