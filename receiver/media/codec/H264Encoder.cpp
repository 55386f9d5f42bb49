#include "H264Encoder.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <x264.h>
}

struct H264Encoder::State {
    x264_t* encoder = nullptr;
    x264_param_t param{};
    x264_picture_t input{};
    x264_picture_t output{};
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    int lastSize = 0;
};

H264Encoder& H264Encoder::instance()
{
    // Kept until the process ends.
    static H264Encoder* encoder = new H264Encoder();
    return *encoder;
}

H264Encoder::~H264Encoder()
{
    close();
}

int H264Encoder::encodeThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::max(1u, std::min(unsigned(kMaxEncodeThreads), cores)));
}

bool H264Encoder::init(int width, int height, int bitRate, int fps, int fifth)
{
    if (m_initialised.load() || m_state)
        close();
    m_width = width;
    m_height = height;
    m_bitRate = bitRate;
    m_fps = fps;
    m_fifth = fifth;
    if (width <= 0 || height <= 0 || fps <= 0)
        return false;

    State* s = new State();
    if (x264_param_default_preset(&s->param, "veryfast", "zerolatency") < 0) {
        delete s;
        return false;
    }
    x264_param_t& p = s->param;
    // Slice threads: each picture is cut into as many slices as threads and
    // the slices are coded at once, so a picture comes out in a fraction of
    // the time one thread takes and still in the same call (no picture is
    // held back, as frame threads would do).
    p.i_threads = encodeThreads();
    p.b_sliced_threads = 1;
    p.i_width = width;
    p.i_height = height;
    p.b_repeat_headers = 1;
    p.i_fps_num = uint32_t(fps);
    p.i_fps_den = 1;
    p.i_keyint_max = fps;
    p.i_keyint_min = fps;
    p.i_csp = X264_CSP_I420;
    p.rc.i_rc_method = X264_RC_CRF;
    p.rc.i_qp_min = 16;
    p.rc.i_qp_max = 32;
    p.rc.i_qp_step = 4;
    p.rc.f_rate_tolerance = 0.1f;
    p.rc.i_vbv_max_bitrate = 6000;
    p.rc.i_vbv_buffer_size = 4000;
    p.i_cqm_preset = X264_CQM_FLAT;
    if (x264_param_apply_profile(&p, "baseline") < 0) {
        delete s;
        return false;
    }
    s->encoder = x264_encoder_open(&p);
    if (!s->encoder) {
        delete s;
        return false;
    }
    x264_picture_init(&s->input); // its planes point at each picture given to encode()
    x264_picture_init(&s->output);
    s->input.i_type = X264_TYPE_AUTO;
    m_state = s;
    m_frameCounter = 0;
    m_forceKeyFrame = false;
    m_initialised.store(true); // published only once everything above is done
    return true;
}

int H264Encoder::encode(const unsigned char* picture, int, int, unsigned char* output, int outputCapacity, int)
{
    if (!m_initialised.load() || !m_state)
        return 0;
    if (!picture || !output)
        return -1;
    State* s = m_state;
    const int w = m_width;
    const int h = m_height;
    // x264 copies the picture into a frame of its own as it encodes, so it
    // reads the caller's planes where they lie: Y, then U at width × height,
    // then V at 5 × width × height / 4, lines of width and width / 2 bytes.
    s->input.img.i_csp = X264_CSP_I420;
    s->input.img.i_plane = 3;
    s->input.img.plane[0] = const_cast<unsigned char*>(picture);
    s->input.img.plane[1] = const_cast<unsigned char*>(picture) + size_t(w) * size_t(h);
    s->input.img.plane[2] = const_cast<unsigned char*>(picture) + size_t(5) * size_t(w) * size_t(h) / 4;
    s->input.img.i_stride[0] = w;
    s->input.img.i_stride[1] = w / 2;
    s->input.img.i_stride[2] = w / 2;
    s->input.i_pts = m_frameCounter++;
    s->input.i_qpplus1 = X264_QP_AUTO;
    s->input.i_type = m_forceKeyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
    m_forceKeyFrame = false;

    const int size = x264_encoder_encode(s->encoder, &s->nals, &s->nalCount, &s->input, &s->output);
    s->lastSize = 0;
    if (size < 0)
        return -1;
    if (size == 0)
        return 0;
    if (s->nalCount <= 0)
        return -1;
    size_t total = 0;
    for (int i = 0; i < s->nalCount; ++i)
        total += size_t(s->nals[i].i_payload);
    if (total > size_t(outputCapacity > 0 ? outputCapacity : 0)) {
        // Not written at all; the receiver can only recover at a keyframe.
        m_forceKeyFrame = true;
        return -1;
    }
    unsigned char* out = output;
    for (int i = 0; i < s->nalCount; ++i) {
        std::memcpy(out, s->nals[i].p_payload, size_t(s->nals[i].i_payload));
        out += s->nals[i].i_payload;
    }
    s->lastSize = int(total);
    return int(total);
}

void H264Encoder::close()
{
    m_initialised.store(false);
    m_frameCounter = 0;
    State* s = m_state;
    m_state = nullptr;
    if (!s)
        return;
    if (s->encoder)
        x264_encoder_close(s->encoder);
    x264_param_cleanup(&s->param);
    delete s;
}
