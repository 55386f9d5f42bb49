#include "RyMediaPlayer.h"

#include "RyAudioSink.h"
#include "RyI420Renderer.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Protocols by what is opened: a local file reads only through "file", a
// URL only through http (what the receiver's own upload server speaks), so
// no container can lead from one to the other or to anything else.
constexpr const char* kFileProtocols = "file";
constexpr const char* kWebProtocols = "http,tcp";
// The demuxers a played file may be opened with: plain media containers
// and sound files. Playlists and list formats (hls, dash, concat, image
// sequences, ...) name further files or URLs and are never opened; the
// probed demuxer of anything else is refused.
constexpr const char* kFormats = "mov,matroska,avi,flv,mpegts,mpeg,asf,mp3,aac,wav,ogg,flac";
constexpr int kAudioLeadMs = 150;   // sound is queued this far ahead of the clock
constexpr int kLateDropMs = 500;    // a picture this late is not shown
constexpr int kWaitSliceMs = 20;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString avErrorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// What FFmpeg is asked to open: local files always through the file
// protocol, so a name can never select another protocol.
QByteArray openTarget(const QString& file)
{
    const QUrl url(file);
    const QString scheme = url.scheme().toLower();
    if (scheme == "http")
        return url.toEncoded();
    const QString local = scheme == "file" ? url.toLocalFile() : file;
    return "file:" + QFileInfo(local).absoluteFilePath().toUtf8();
}

} // namespace

struct PlayOptions {
    QByteArray target;
    double frameRate = 0;
    bool interruptOnTimeout = true;
    qint64 timeoutMs = 30000;
    int bufferPackets = 50;
    double volume = 1.0;
};

class RyMediaPlayer::Worker {
public:
    Worker(RyMediaPlayer* owner, quint64 generation, PlayOptions options, RyI420Renderer* renderer)
        : m_owner(owner), m_generation(generation), m_opt(std::move(options)), m_renderer(renderer)
    {
        m_sink.setVolume(m_opt.volume);
    }
    ~Worker()
    {
        requestStop();
        if (m_thread.joinable())
            m_thread.join();
        cleanup();
    }

    void start() { m_thread = std::thread([this] { run(); }); }

    void requestStop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_stopFlag = true;
        m_cv.notify_all();
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void setPaused(bool paused)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (paused == m_paused)
            return;
        updateClockLocked(paused, m_buffering);
        m_paused = paused;
        m_sink.setPaused(paused);
        m_cv.notify_all();
    }
    void seek(qint64 ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seekTarget = ms;
        m_seekPending = true;
        m_cv.notify_all();
    }
    qint64 position() const { return m_position.load(); }
    void setRenderer(RyI420Renderer* r)
    {
        std::lock_guard<std::mutex> lock(m_rendererMutex);
        m_renderer = r;
    }
    RyAudioSink* audio() { return m_audioOpen.load() ? &m_sink : nullptr; }

private:
    // The playback clock runs while playing and not buffering.
    qint64 clockLocked() const
    {
        if (!m_clockRunning)
            return m_clockBase;
        return m_clockBase + (nowNs() - m_clockStartNs) / 1000000;
    }
    void updateClockLocked(bool paused, bool buffering)
    {
        const bool run = !paused && !buffering;
        if (run == m_clockRunning)
            return;
        if (run) {
            m_clockStartNs = nowNs();
        } else {
            m_clockBase = clockLocked();
        }
        m_clockRunning = run;
    }
    void setBuffering(bool on)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (on == m_buffering)
                return;
            updateClockLocked(m_paused, on);
            m_buffering = on;
        }
        post([](RyMediaPlayer* p, quint64 g, int s) { p->onStatus(g, s); }, on ? BufferingMedia : BufferedMedia);
    }

    template <class F, class... A> void post(F f, A... args)
    {
        RyMediaPlayer* owner = m_owner;
        const quint64 g = m_generation;
        QMetaObject::invokeMethod(
            owner, [owner, g, f, args...] { f(owner, g, args...); }, Qt::QueuedConnection);
    }
    void postError(const QString& text)
    {
        post([](RyMediaPlayer* p, quint64 g, QString t) { p->onError(g, t); }, text);
    }

    static int interruptCallback(void* opaque)
    {
        auto* self = static_cast<Worker*>(opaque);
        if (self->m_stopFlag.load())
            return 1;
        const qint64 since = self->m_blockingSinceNs.load();
        if (self->m_opt.interruptOnTimeout && since > 0
            && (nowNs() - since) / 1000000 > self->m_opt.timeoutMs) {
            self->m_timedOut = true;
            return 1;
        }
        return 0;
    }

    bool stopRequested()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

    bool open()
    {
        m_fmt = avformat_alloc_context();
        if (!m_fmt)
            return false;
        m_fmt->interrupt_callback.callback = &Worker::interruptCallback;
        m_fmt->interrupt_callback.opaque = this;
        AVDictionary* opts = nullptr;
        const bool local = m_opt.target.startsWith("file:");
        av_dict_set(&opts, "protocol_whitelist", local ? kFileProtocols : kWebProtocols, 0);
        av_dict_set(&opts, "format_whitelist", kFormats, 0);
        m_blockingSinceNs = nowNs();
        int rc = avformat_open_input(&m_fmt, m_opt.target.constData(), nullptr, &opts);
        av_dict_free(&opts);
        if (rc < 0) {
            m_blockingSinceNs = 0;
            m_fmt = nullptr; // freed by avformat_open_input on failure
            if (!m_stopFlag.load())
                postError(QStringLiteral("open failed: ") + avErrorText(rc));
            return false;
        }
        rc = avformat_find_stream_info(m_fmt, nullptr);
        m_blockingSinceNs = 0;
        if (rc < 0) {
            if (!m_stopFlag.load())
                postError(QStringLiteral("no stream information: ") + avErrorText(rc));
            return false;
        }
        m_videoIndex = av_find_best_stream(m_fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        m_audioIndex = av_find_best_stream(m_fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_videoIndex >= 0 && !openDecoder(m_videoIndex, &m_video))
            m_videoIndex = -1;
        if (m_audioIndex >= 0 && !openDecoder(m_audioIndex, &m_audio))
            m_audioIndex = -1;
        if (m_videoIndex < 0 && m_audioIndex < 0) {
            postError(QStringLiteral("no playable stream"));
            return false;
        }
        m_startMs = m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time / 1000 : 0;
        m_durationMs = m_fmt->duration > 0 ? m_fmt->duration / 1000 : 0;
        if (m_audioIndex >= 0) {
            int rate = 0, channels = 0;
            if (m_sink.open(&rate, &channels) && setupResampler(rate, channels)) {
                m_audioOpen = true;
                m_outRate = rate;
                m_outChannels = channels;
            } else {
                m_sink.close();
            }
        }
        return true;
    }

    bool openDecoder(int index, AVCodecContext** out)
    {
        const AVCodecParameters* par = m_fmt->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return false;
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (!ctx || avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            return false;
        }
        ctx->pkt_timebase = m_fmt->streams[index]->time_base;
        *out = ctx;
        return true;
    }

    bool setupResampler(int rate, int channels)
    {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        AVChannelLayout inLayout;
        if (m_audio->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&inLayout, &m_audio->ch_layout);
        else
            av_channel_layout_default(&inLayout, 2);
        const int rc = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                           m_audio->sample_fmt, m_audio->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        return rc >= 0 && swr_init(m_swr) >= 0;
    }

    void cleanup()
    {
        for (AVPacket* p : m_queue)
            av_packet_free(&p);
        m_queue.clear();
        avcodec_free_context(&m_video);
        avcodec_free_context(&m_audio);
        if (m_fmt)
            avformat_close_input(&m_fmt);
        swr_free(&m_swr);
        sws_freeContext(m_sws);
        m_sws = nullptr;
        m_sink.close();
        m_audioOpen = false;
    }

    // Reads ahead until the queue holds the buffer's packet count or the
    // input ended. False when reading failed for good.
    bool fill()
    {
        const size_t want = size_t(std::max(1, m_opt.bufferPackets));
        while (!m_eof && m_queue.size() < want) {
            if (stopRequested())
                return false;
            AVPacket* pkt = av_packet_alloc();
            m_blockingSinceNs = nowNs();
            const int rc = av_read_frame(m_fmt, pkt);
            m_blockingSinceNs = 0;
            if (rc < 0) {
                av_packet_free(&pkt);
                if (m_stopFlag.load())
                    return false;
                if (m_timedOut) {
                    postError(QStringLiteral("read timed out"));
                    return false;
                }
                m_eof = true; // end of file, or an error that ends the input
                break;
            }
            if (pkt->stream_index == m_videoIndex || pkt->stream_index == m_audioIndex)
                m_queue.push_back(pkt);
            else
                av_packet_free(&pkt);
            if (m_buffering)
                post([](RyMediaPlayer* p, quint64 g, double v) { p->onBufferProgress(g, v); },
                     double(m_queue.size()) / double(want));
        }
        return true;
    }

    enum class Wait { Ready, Interrupted };

    // Waits until the clock reaches ms. Interrupted by stop and seek.
    Wait waitFor(qint64 ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_stop || m_seekPending)
                return Wait::Interrupted;
            if (m_clockRunning) {
                const qint64 left = ms - clockLocked();
                if (left <= 0)
                    return Wait::Ready;
                m_cv.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(left, kWaitSliceMs)));
            } else {
                m_cv.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs));
            }
        }
    }

    bool handleSeek()
    {
        qint64 target;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_seekPending)
                return false;
            m_seekPending = false;
            target = std::clamp<qint64>(m_seekTarget, 0, m_durationMs > 0 ? m_durationMs : m_seekTarget);
            m_clockBase = target;
            m_clockStartNs = nowNs();
        }
        const int64_t ts = (target + m_startMs) * 1000;
        avformat_seek_file(m_fmt, -1, INT64_MIN, ts, ts, 0);
        for (AVPacket* p : m_queue)
            av_packet_free(&p);
        m_queue.clear();
        if (m_video)
            avcodec_flush_buffers(m_video);
        if (m_audio)
            avcodec_flush_buffers(m_audio);
        if (m_swr)
            swr_init(m_swr);
        m_sink.clear();
        m_eof = false;
        m_skipUntil = target;
        m_showNextAtOnce = true;
        m_videoFrames = 0;
        m_position = target;
        post([](RyMediaPlayer* p, quint64 g, qint64 pos) { p->onSeeked(g, pos); }, target);
        return true;
    }

    qint64 frameMs(const AVFrame* f, int streamIndex) const
    {
        const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (pts == AV_NOPTS_VALUE)
            return m_position.load();
        return av_rescale_q(pts, m_fmt->streams[streamIndex]->time_base, AVRational{1, 1000}) - m_startMs;
    }

    QByteArray packI420(const AVFrame* f, int* w, int* h)
    {
        *w = f->width & ~1;
        *h = f->height & ~1;
        if (*w < 2 || *h < 2)
            return QByteArray();
        QByteArray out(*w * *h * 3 / 2, Qt::Uninitialized);
        auto* y = reinterpret_cast<uint8_t*>(out.data());
        uint8_t* u = y + *w * *h;
        uint8_t* v = u + (*w / 2) * (*h / 2);
        if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
            av_image_copy_plane(y, *w, f->data[0], f->linesize[0], *w, *h);
            av_image_copy_plane(u, *w / 2, f->data[1], f->linesize[1], *w / 2, *h / 2);
            av_image_copy_plane(v, *w / 2, f->data[2], f->linesize[2], *w / 2, *h / 2);
            return out;
        }
        m_sws = sws_getCachedContext(m_sws, f->width, f->height, AVPixelFormat(f->format), *w, *h,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_sws)
            return QByteArray();
        uint8_t* dst[4] = {y, u, v, nullptr};
        const int stride[4] = {*w, *w / 2, *w / 2, 0};
        sws_scale(m_sws, f->data, f->linesize, 0, f->height, dst, stride);
        return out;
    }

    void showVideo(const AVFrame* f)
    {
        qint64 ms = frameMs(f, m_videoIndex);
        if (m_opt.frameRate > 0)
            ms = m_skipUntil + qint64(m_videoFrames * 1000.0 / m_opt.frameRate);
        if (ms < m_skipUntil)
            return;
        ++m_videoFrames;
        if (m_showNextAtOnce) {
            m_showNextAtOnce = false; // the picture at a seek target shows even while paused
        } else {
            if (waitFor(ms) != Wait::Ready)
                return;
            qint64 clock;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                clock = clockLocked();
            }
            if (clock - ms > kLateDropMs)
                return;
        }
        int w = 0, h = 0;
        const QByteArray frame = packI420(f, &w, &h);
        if (!frame.isEmpty()) {
            std::lock_guard<std::mutex> lock(m_rendererMutex);
            if (m_renderer)
                m_renderer->receive(frame, w, h);
        }
        m_position = std::max<qint64>(0, ms);
        m_lastShownMs = ms;
    }

    void playAudio(AVFrame* f)
    {
        const qint64 ms = frameMs(f, m_audioIndex);
        if (ms < m_skipUntil)
            return;
        if (m_showNextAtOnce && m_videoIndex >= 0)
            return; // the picture at a seek target comes first, even while paused
        if (waitFor(ms - kAudioLeadMs) != Wait::Ready)
            return;
        if (m_videoIndex < 0)
            m_position = std::max<qint64>(0, ms);
        m_lastShownMs = std::max(m_lastShownMs, ms);
        if (!m_audioOpen)
            return;
        const int outSamples = swr_get_out_samples(m_swr, f->nb_samples);
        if (outSamples <= 0)
            return;
        QByteArray buf(outSamples * m_outChannels * 2, Qt::Uninitialized);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buf.data())};
        const int got = swr_convert(m_swr, out, outSamples, const_cast<const uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got > 0)
            m_sink.write(buf.constData(), got * m_outChannels * 2);
    }

    void decode(AVCodecContext* ctx, const AVPacket* pkt, AVFrame* frame)
    {
        if (avcodec_send_packet(ctx, pkt) < 0 && pkt)
            return;
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            if (ctx == m_video)
                showVideo(frame);
            else
                playAudio(frame);
            av_frame_unref(frame);
            bool interrupted;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                interrupted = m_stop || m_seekPending;
            }
            if (interrupted)
                return;
        }
    }

    void run()
    {
        if (!open()) {
            const bool stoppedByUser = m_stopFlag.load();
            cleanup();
            if (!stoppedByUser) {
                post([](RyMediaPlayer* p, quint64 g, int s) { p->onStatus(g, s); }, InvalidMedia);
                post([](RyMediaPlayer* p, quint64 g, bool end) { p->finish(g, end); }, false);
            }
            return;
        }
        post([](RyMediaPlayer* p, quint64 g, qint64 d, bool a) { p->onLoaded(g, d, a); }, m_durationMs,
             m_audioOpen.load());

        AVFrame* frame = av_frame_alloc();
        bool atEnd = false;
        setBuffering(true);
        for (;;) {
            if (stopRequested())
                break;
            handleSeek();
            if (!fill())
                break;
            if (m_buffering)
                setBuffering(false);
            if (m_queue.empty()) {
                if (!m_eof) {
                    setBuffering(true); // ran dry: wait for the read-ahead
                    continue;
                }
                // Drain what the decoders still hold, then let the last
                // picture stand for its time.
                if (m_video)
                    decode(m_video, nullptr, frame);
                if (m_audio)
                    decode(m_audio, nullptr, frame);
                bool seekAgain;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    seekAgain = m_seekPending;
                }
                if (seekAgain) {
                    continue;
                }
                if (stopRequested())
                    break;
                if (waitFor(m_lastShownMs + 40) == Wait::Interrupted) {
                    if (stopRequested())
                        break;
                    continue;
                }
                atEnd = true;
                break;
            }
            AVPacket* pkt = m_queue.front();
            m_queue.pop_front();
            if (pkt->stream_index == m_videoIndex)
                decode(m_video, pkt, frame);
            else if (pkt->stream_index == m_audioIndex)
                decode(m_audio, pkt, frame);
            av_packet_free(&pkt);
        }
        av_frame_free(&frame);
        const bool stoppedByUser = m_stopFlag.load();
        cleanup();
        if (!stoppedByUser)
            post([](RyMediaPlayer* p, quint64 g, bool end) { p->finish(g, end); }, atEnd);
    }

    RyMediaPlayer* m_owner;
    const quint64 m_generation;
    const PlayOptions m_opt;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_paused = false;
    bool m_buffering = false;
    bool m_seekPending = false;
    qint64 m_seekTarget = 0;
    bool m_clockRunning = false;
    qint64 m_clockBase = 0;
    qint64 m_clockStartNs = 0;

    std::atomic<bool> m_stopFlag{false}; // mirror of m_stop for the FFmpeg callback
    std::atomic<qint64> m_blockingSinceNs{0};
    std::atomic<bool> m_timedOut{false};
    std::atomic<qint64> m_position{0};
    std::atomic<bool> m_audioOpen{false};

    std::mutex m_rendererMutex;
    RyI420Renderer* m_renderer;
    RyAudioSink m_sink;

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    SwrContext* m_swr = nullptr;
    SwsContext* m_sws = nullptr;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    int m_outRate = 0;
    int m_outChannels = 0;
    qint64 m_startMs = 0;
    qint64 m_durationMs = 0;
    std::deque<AVPacket*> m_queue;
    bool m_eof = false;
    qint64 m_skipUntil = 0;
    bool m_showNextAtOnce = false;
    qint64 m_videoFrames = 0;
    qint64 m_lastShownMs = 0;

public:
};

RyMediaPlayer::RyMediaPlayer(QObject* parent) : QObject(parent)
{
    m_notifyTimer.setInterval(m_notifyInterval);
    connect(&m_notifyTimer, &QTimer::timeout, this, &RyMediaPlayer::notifyPosition);
}

RyMediaPlayer::~RyMediaPlayer()
{
    joinWorker();
}

void RyMediaPlayer::joinWorker()
{
    if (!m_worker)
        return;
    m_worker->requestStop();
    m_worker->join();
    m_worker.reset();
    ++m_generation; // whatever the old thread posted is stale now
}

void RyMediaPlayer::setRenderer(RyI420Renderer* renderer)
{
    m_renderer = renderer;
    if (m_worker)
        m_worker->setRenderer(renderer);
}

void RyMediaPlayer::setFile(const QString& file)
{
    m_file = file;
    if (m_state == StoppedState && !m_worker)
        setStatus(file.isEmpty() ? NoMedia : UnknownMediaStatus);
}

void RyMediaPlayer::setNotifyInterval(int ms)
{
    if (ms <= 0 || ms == m_notifyInterval)
        return;
    m_notifyInterval = ms;
    m_notifyTimer.setInterval(ms);
    emit notifyIntervalChanged();
}

qint64 RyMediaPlayer::position() const
{
    return m_worker ? m_worker->position() : 0;
}

RyAudioSink* RyMediaPlayer::audio()
{
    return m_worker ? m_worker->audio() : nullptr;
}

void RyMediaPlayer::setVolume(double volume)
{
    m_volume = std::max(0.0, volume);
    if (RyAudioSink* sink = audio())
        sink->setVolume(m_volume);
}

void RyMediaPlayer::setState(State s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged(s);
}

void RyMediaPlayer::setStatus(MediaStatus s)
{
    if (s == m_status)
        return;
    m_status = s;
    emit mediaStatusChanged(s);
}

void RyMediaPlayer::play()
{
    if (m_state == PausedState) {
        pause(false);
        return;
    }
    if (m_state == PlayingState || m_worker)
        return; // playing, or still loading
    if (m_file.isEmpty()) {
        setStatus(NoMedia);
        emit error(QStringLiteral("no media to play"));
        return;
    }
    PlayOptions options;
    options.target = openTarget(m_file);
    options.frameRate = m_frameRate;
    options.interruptOnTimeout = m_interruptOnTimeout;
    options.timeoutMs = m_interruptTimeoutMs;
    options.bufferPackets = m_bufferValue;
    options.volume = m_volume;
    ++m_generation;
    m_lastNotified = -1;
    m_pauseOnStart = false;
    m_worker = std::make_unique<Worker>(this, m_generation, options, m_renderer);
    setStatus(LoadingMedia);
    m_worker->start();
}

void RyMediaPlayer::pause(bool p)
{
    if (!m_worker)
        return;
    if (m_state == StoppedState) {
        m_pauseOnStart = p; // still loading
        return;
    }
    if (p && m_state == PlayingState) {
        m_worker->setPaused(true);
        setState(PausedState);
        emit paused(true);
    } else if (!p && m_state == PausedState) {
        m_worker->setPaused(false);
        setState(PlayingState);
        emit paused(false);
    }
}

void RyMediaPlayer::stop()
{
    const bool wasRunning = m_state != StoppedState;
    joinWorker();
    m_notifyTimer.stop();
    if (wasRunning) {
        setState(StoppedState);
        emit stopped();
    }
}

void RyMediaPlayer::seek(qint64 positionMs)
{
    if (!m_worker || m_state == StoppedState)
        return;
    m_worker->seek(std::max<qint64>(0, positionMs));
}

void RyMediaPlayer::onLoaded(quint64 generation, qint64 durationMs, bool)
{
    if (generation != m_generation)
        return;
    if (durationMs != m_duration) {
        m_duration = durationMs;
        emit durationChanged(durationMs);
    }
    setStatus(LoadedMedia);
    setState(PlayingState);
    m_notifyTimer.start();
    if (m_worker)
        m_worker->setRenderer(m_renderer);
    if (RyAudioSink* sink = audio())
        sink->setVolume(m_volume);
    emit started();
    if (m_pauseOnStart) {
        m_pauseOnStart = false;
        pause(true);
    }
}

void RyMediaPlayer::onStatus(quint64 generation, int status)
{
    if (generation == m_generation)
        setStatus(MediaStatus(status));
}

void RyMediaPlayer::onError(quint64 generation, const QString& text)
{
    if (generation == m_generation)
        emit error(text);
}

void RyMediaPlayer::onBufferProgress(quint64 generation, double progress)
{
    if (generation == m_generation)
        emit bufferProgressChanged(progress);
}

void RyMediaPlayer::onSeeked(quint64 generation, qint64 positionMs)
{
    if (generation != m_generation)
        return;
    m_lastNotified = positionMs;
    emit positionChanged(positionMs);
}

void RyMediaPlayer::notifyPosition()
{
    if (m_state != PlayingState)
        return;
    const qint64 pos = position();
    if (pos == m_lastNotified)
        return;
    m_lastNotified = pos;
    emit positionChanged(pos);
}

void RyMediaPlayer::finish(quint64 generation, bool atEnd)
{
    if (generation != m_generation)
        return;
    const bool wasRunning = m_state != StoppedState;
    joinWorker();
    m_notifyTimer.stop();
    if (atEnd)
        setStatus(EndOfMedia);
    if (wasRunning) {
        setState(StoppedState);
        emit stopped();
    }
}
