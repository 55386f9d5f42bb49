// The SPS guard in front of the decoder reads the fields of every profile
// as the installed libavcodec does: for each profile_idc, an SPS written
// with the chroma fields (and one without) is read by the guard and by
// libavcodec's own H.264 parser, and both find the declared size for the
// same profiles. A profile read differently would let the guard take the
// chroma fields for the size (or the other way round) and pass an SPS of
// any size to the decoder.
#include "H264Sps.h"
#include "H264SpsWriter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kW = 1280;
constexpr uint32_t kH = 720;

void appendUnit(std::vector<uint8_t>& out, const std::vector<uint8_t>& nal)
{
    static const uint8_t start[4] = {0, 0, 0, 1};
    out.insert(out.end(), start, start + 4);
    out.insert(out.end(), nal.begin(), nal.end());
}

// An IDR slice header that names PPS 0: first macroblock 0, slice type I,
// frame number 0 in the 4 bits the SPS of the test gives it.
std::vector<uint8_t> idrSliceHeader()
{
    spstest::BitWriter w;
    w.bits(8, 0x65);
    w.ue(0);
    w.ue(7);
    w.ue(0);
    w.bits(4, 0);
    w.ue(0); // idr_pic_id
    w.bits(6, 0);
    return w.finish();
}

// Whether libavcodec's parser finds kW x kH in that SPS.
bool parserFindsTheSize(const std::vector<uint8_t>& sps)
{
    std::vector<uint8_t> unit;
    appendUnit(unit, sps);
    appendUnit(unit, {0x68, 0xce, 0x38, 0x80});
    appendUnit(unit, idrSliceHeader());
    unit.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    std::unique_ptr<AVCodecParserContext, void (*)(AVCodecParserContext*)> parser(av_parser_init(AV_CODEC_ID_H264),
                                                                                  av_parser_close);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!parser || !context) {
        ADD_FAILURE() << "no H.264 parser";
        avcodec_free_context(&context);
        return false;
    }
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser.get(), context, &out, &outSize, unit.data(),
                     int(unit.size()) - AV_INPUT_BUFFER_PADDING_SIZE, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    const bool found = parser->coded_width == int(kW) && parser->coded_height == int(kH);
    avcodec_free_context(&context);
    return found;
}

bool guardFindsTheSize(const std::vector<uint8_t>& sps)
{
    h264::SpsSize size;
    return h264::parseSpsSize(sps.data(), sps.size(), size) && size.widthMbs * 16 == kW &&
           size.heightMbs * 16 == kH;
}

TEST(SpsGuard, ReadsTheChromaFieldsOfTheSameProfilesAsTheDecoder)
{
    int withFields = 0;
    for (uint32_t profile = 0; profile < 256; ++profile) {
        spstest::SpsShape s = spstest::shape(kW, kH, 2);
        s.profile = profile;
        s.pocType = 2;
        s.chromaFields = true;
        s.scalingLists = true;
        const std::vector<uint8_t> with = spstest::makeSps(s);
        s.chromaFields = false;
        const std::vector<uint8_t> without = spstest::makeSps(s);
        const bool decoderReadsFields = parserFindsTheSize(with);
        EXPECT_EQ(decoderReadsFields, guardFindsTheSize(with)) << "profile " << profile << " with the fields";
        EXPECT_EQ(parserFindsTheSize(without), guardFindsTheSize(without)) << "profile " << profile
                                                                           << " without the fields";
        // Each SPS is read as written by the decoder one way or the other.
        EXPECT_NE(decoderReadsFields, parserFindsTheSize(without)) << "profile " << profile;
        withFields += decoderReadsFields ? 1 : 0;
    }
    // High, High 10, 4:2:2, 4:4:4, CAVLC 4:4:4, two scalable, stereo,
    // multiview, multiview depth and the old 4:4:4.
    EXPECT_EQ(11, withFields);
}

} // namespace
