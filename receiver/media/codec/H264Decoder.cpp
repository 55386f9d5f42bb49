#include "H264Decoder.h"
#include "H264Nal.h"
#include "H264Sps.h"
#include "RenderCallback.h"

#include <QDebug>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/cpu.h>
}

static_assert(H264Decoder::kInputPadding >= AV_INPUT_BUFFER_PADDING_SIZE, "libavcodec's input padding grew");

H264Decoder::H264Decoder() = default;

H264Decoder::~H264Decoder()
{
    close();
    if (m_callback)
        m_callback->onDecoderClosed();
}

int H264Decoder::automaticThreads()
{
    // libavcodec's own choice for thread_count 0.
    return std::min(av_cpu_count() + 1, 16);
}

int H264Decoder::openContext(int threads)
{
    avcodec_free_context(&m_context);
    m_context = avcodec_alloc_context3(m_codec);
    if (!m_context) {
        qDebug("avcodec_alloc_context3 fail\n");
        return -1;
    }
    // Frame threads would delay every picture by one frame per thread.
    m_context->thread_type = FF_THREAD_SLICE;
    m_context->thread_count = threads;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // The decoder's own guard behind the parameter-set check.
    m_context->max_pixels = int64_t(h264::kMaxFrameMbs) * 256;
    if (avcodec_open2(m_context, m_codec, nullptr) < 0) {
        qDebug("avcodec_open2 fail\n");
        avcodec_free_context(&m_context);
        return -1;
    }
    m_threads = threads;
    return 0;
}

int H264Decoder::init(RenderCallback* callback)
{
    close();
    m_callback = callback;
    if (m_callback)
        m_callback->onDecoderOpened();
    m_codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!m_codec) {
        qDebug("avcodec_find_decoder fail\n");
        return -1;
    }
    if (openContext(automaticThreads()) != 0)
        return -1;
    m_frame = av_frame_alloc();
    if (!m_frame) {
        qDebug("av_frame_alloc fail\n");
        avcodec_free_context(&m_context);
        return -1;
    }
    m_packet = av_packet_alloc();
    if (!m_packet) {
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
        return -1;
    }
    m_sized = false;
    m_preamble.clear();
    m_lastSps.clear();
    m_refused = false;
    m_decodedAny = false;
    return 0;
}

int H264Decoder::countSlices(const unsigned char* data, int length)
{
    int slices = 0;
    for (int i = 0; i + 3 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const int type = data[i + 3] & 0x1f;
        if (type == 1 || type == 5)
            ++slices;
        i += 2;
    }
    return slices;
}

void H264Decoder::sizeThreads(const unsigned char* data, int length)
{
    const int slices = countSlices(data, length);
    if (slices == 0) {
        // Parameter sets ahead of the first picture: kept for a new context.
        if (m_preamble.size() + size_t(length) <= kMaxPreamble)
            m_preamble.insert(m_preamble.end(), data, data + length);
        return;
    }
    m_sized = true;
    // Slice threads beyond the slices of a picture are woken for every
    // picture and find nothing to do; as many as the slices decode a
    // picture as fast as more would.
    const int wanted = std::max(1, std::min(slices, automaticThreads()));
    bool reopened = false;
    if (wanted != m_threads) {
        if (openContext(wanted) != 0 && openContext(automaticThreads()) != 0) {
            m_preamble.clear();
            return; // no decoder any more: decode() refuses from here on
        }
        reopened = true;
    }
    if (reopened && !m_preamble.empty()) {
        m_preamble.resize(m_preamble.size() + kInputPadding, 0);
        m_packet->data = m_preamble.data();
        m_packet->size = int(m_preamble.size()) - kInputPadding;
        avcodec_send_packet(m_context, m_packet);
        while (avcodec_receive_frame(m_context, m_frame) == 0)
            av_frame_unref(m_frame);
    }
    m_preamble.clear();
    m_preamble.shrink_to_fit();
}

int H264Decoder::decode(const unsigned char* data, int length, int, int, int)
{
    if (!m_context || !m_packet || !data || length <= 0)
        return -1;
    // libavcodec reads past the end of its input; give it zeroed padding.
    m_input.resize(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_input.data(), data, size_t(length));
    std::memset(m_input.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return decodePadded(m_input.data(), length);
}

const unsigned char* H264Decoder::withoutOversizedSps(const unsigned char* data, int length, int& filteredLength)
{
    m_unitSps.clear();
    m_unitIdr = false;
    // Cheap look first: most units hold no parameter set at all.
    bool anySps = false;
    for (int i = 0; i + 3 < length; ++i) {
        if (data[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const int type = data[i + 3] & 0x1f;
        anySps = anySps || type == h264::Sps;
        m_unitIdr = m_unitIdr || type == h264::IdrSlice;
    }
    if (!anySps)
        return nullptr;
    const std::vector<h264::NalView> nals = h264::splitAnnexB(data, size_t(length));
    std::vector<bool> drop(nals.size(), false);
    bool dropAny = false;
    for (size_t i = 0; i < nals.size(); ++i) {
        if (h264::nalType(nals[i].data[0]) != h264::Sps)
            continue;
        h264::SpsSize sps;
        // What cannot be read is not let through: the decoder might read
        // it otherwise, and find any size in it.
        const bool readable = h264::parseSpsSize(nals[i].data, nals[i].size, sps);
        if (!readable || !h264::withinPictureBound(sps)) {
            if (m_oversized++ == 0) {
                if (readable)
                    qDebug() << "h264 parameter set beyond the picture bound dropped" << sps.widthMbs * 16
                             << sps.heightMbs * 16 << sps.maxRefFrames;
                else
                    qDebug() << "h264 parameter set that cannot be read dropped";
            }
            drop[i] = true;
            dropAny = true;
        } else if (m_unitSps.empty()) {
            m_unitSps.assign(nals[i].data, nals[i].data + nals[i].size);
        }
    }
    if (!dropAny)
        return nullptr;
    m_filtered.clear();
    for (size_t i = 0; i < nals.size(); ++i)
        if (!drop[i])
            h264::appendAnnexB(m_filtered, nals[i].data, nals[i].size);
    filteredLength = int(m_filtered.size());
    m_filtered.resize(m_filtered.size() + kInputPadding, 0);
    return m_filtered.data();
}

void H264Decoder::startAfreshIfNeeded()
{
    if (m_unitSps.empty())
        return;
    const bool another = m_unitSps != m_lastSps;
    m_lastSps = m_unitSps;
    if (!m_unitIdr || !m_decodedAny || (!m_refused && !another))
        return;
    // Pictures held for reordering belong to what came before.
    if (openContext(m_threads > 0 ? m_threads : automaticThreads()) != 0)
        openContext(automaticThreads());
    m_sized = false; // slice threads are sized by this stream's pictures
    m_preamble.clear();
    m_refused = false;
}

int H264Decoder::decodePadded(const unsigned char* data, int length)
{
    if (!m_context || !m_packet || !data || length <= 0)
        return -1;
    int filteredLength = 0;
    if (const unsigned char* filtered = withoutOversizedSps(data, length, filteredLength)) {
        if (filteredLength == 0)
            return 0; // nothing but refused parameter sets
        data = filtered;
        length = filteredLength;
    }
    startAfreshIfNeeded();
    if (!m_context)
        return -1;
    m_decodedAny = true;
    if (!m_sized)
        sizeThreads(data, length); // before the first picture only
    if (!m_context)
        return -1;
    m_packet->data = const_cast<uint8_t*>(data); // read only: the packet is not reference counted
    m_packet->size = length;
    if (avcodec_send_packet(m_context, m_packet) < 0) {
        qDebug("avcodec_send_packet -1");
        m_refused = true;
        return -1;
    }
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
        deliver(m_frame);
        av_frame_unref(m_frame);
    }
    return 0;
}

void H264Decoder::deliver(const AVFrame* f)
{
    if (!m_callback || f->width <= 0 || f->height <= 0)
        return;
    const int w = f->width;
    const int h = f->height;
    const int cw = w / 2;
    const int ch = h / 2;
    const bool planar420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
    if (planar420 && f->linesize[0] == w && f->linesize[1] == cw && f->linesize[2] == cw && (w % 2) == 0
        && (h % 2) == 0) {
        m_callback->onYuvFrame(f->data[0], f->data[1], f->data[2], w, h);
        return;
    }

    // Packed copy; each chroma plane gets at least width * height / 4 bytes,
    // the size a Video frame gives it.
    const size_t ySize = size_t(w) * size_t(h);
    size_t cSize = size_t(cw) * size_t(ch);
    if (ySize / 4 > cSize)
        cSize = ySize / 4;
    m_picture.assign(ySize + 2 * cSize, 128);
    uint8_t* y = m_picture.data();
    uint8_t* u = y + ySize;
    uint8_t* v = u + cSize;
    if (planar420) {
        for (int r = 0; r < h; ++r)
            std::memcpy(y + size_t(r) * size_t(w), f->data[0] + size_t(r) * size_t(f->linesize[0]), size_t(w));
        for (int r = 0; r < ch; ++r) {
            std::memcpy(u + size_t(r) * size_t(cw), f->data[1] + size_t(r) * size_t(f->linesize[1]), size_t(cw));
            std::memcpy(v + size_t(r) * size_t(cw), f->data[2] + size_t(r) * size_t(f->linesize[2]), size_t(cw));
        }
    } else {
        // Other layouts are converted; swscale writes (width + 1) / 2 chroma
        // bytes per line, so only even sizes fit the packed planes.
        if (w % 2 || h % 2)
            return;
        m_sws = sws_getCachedContext(m_sws, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!m_sws)
            return;
        uint8_t* dst[4] = {y, u, v, nullptr};
        int dstStride[4] = {w, cw, cw, 0};
        sws_scale(m_sws, f->data, f->linesize, 0, h, dst, dstStride);
    }
    m_callback->onYuvFrame(y, u, v, w, h);
}

int H264Decoder::close()
{
    if (m_sws) {
        sws_freeContext(m_sws);
        m_sws = nullptr;
    }
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
    m_codec = nullptr;
    m_threads = 0;
    m_sized = false;
    m_preamble.clear();
    m_lastSps.clear();
    m_refused = false;
    m_decodedAny = false;
    return 0;
}
