#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class RenderCallback;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Decodes H.264 access units (Annex B) to I420 pictures with libavcodec and
// hands each to a RenderCallback. Slice threads only, so no picture is held
// back; pictures in other formats than 4:2:0 are converted. The first unit
// with slices sets the number of slice threads: one per slice of that
// picture, up to libavcodec's automatic count. A sequence parameter set
// that declares pictures beyond h264::withinPictureBound, or that
// h264::parseSpsSize cannot read, is taken out of its unit before the
// decoder sees it, so it cannot replace a good one.
// A keyframe unit that brings parameter sets starts the decoder afresh
// when the decoder refused data since its last fresh start, or when its
// SPS differs from the last one given: garbage before a stream then leaves
// neither pictures nor a reordering delay behind.
class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Zeroed bytes libavcodec may read past the end of its input.
    static constexpr int kInputPadding = 64;

    int init(RenderCallback* callback);
    // One access unit; the three ints are not used. 0, or -1 when there is
    // no decoder or it refused the data.
    int decode(const unsigned char* data, int length, int timestamp = 0, int keyFrame = 0, int packets = 0);
    // The same for a unit that is followed by kInputPadding zero bytes the
    // caller owns: decoded where it lies, without a copy.
    int decodePadded(const unsigned char* data, int length);
    int close();

    // Slice threads of the open decoder.
    int threads() const { return m_threads; }
    static int automaticThreads();

private:
    static constexpr size_t kMaxPreamble = 64 * 1024;

    int openContext(int threads);
    static int countSlices(const unsigned char* data, int length);
    void sizeThreads(const unsigned char* data, int length);
    void deliver(const AVFrame* frame);
    // The unit without the parameter sets beyond the bound or unreadable, in m_filtered
    // with padding; null when it has none. Notes the unit's SPS and
    // whether it holds an IDR slice.
    const unsigned char* withoutOversizedSps(const unsigned char* data, int length, int& filteredLength);
    // Before a keyframe unit with an SPS: a fresh decoder when the stream
    // before it was not sound or was another one.
    void startAfreshIfNeeded();

    const AVCodec* m_codec = nullptr;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    RenderCallback* m_callback = nullptr;
    std::vector<uint8_t> m_input;  // access unit plus zeroed padding
    std::vector<uint8_t> m_picture; // packed I420 when the decoder's planes are not
    int m_threads = 0;
    bool m_sized = false;
    std::vector<uint8_t> m_preamble; // units without slices before the first picture
    std::vector<uint8_t> m_filtered; // a unit with parameter sets taken out
    int m_oversized = 0; // parameter sets taken out so far (the first is logged)
    // The unit being decoded: its first SPS and whether it has IDR slices.
    std::vector<uint8_t> m_unitSps;
    bool m_unitIdr = false;
    std::vector<uint8_t> m_lastSps; // the last SPS the decoder was given
    bool m_refused = false;         // data refused since the last fresh start
    bool m_decodedAny = false;
};
