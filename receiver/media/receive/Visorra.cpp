#include "Visorra.h"
#include "AudioFrameCb.h"
#include "H264Decoder.h"
#include "OpusDecoder.h"
#include "RtpRtcpLib.h"
#include "RtpStreamGlobals.h"
#include "ZpH264Stream.h"
#include "ZpOpusStream.h"

#include <QDebug>

#include <cstring>

Visorra::Visorra(QObject* parent)
    : QObject(parent)
    , m_video(std::make_unique<ZpH264Stream>())
    , m_audio(std::make_unique<ZpOpusStream>())
    , m_opus(std::make_unique<OpusDecoder>())
    , m_audioCb(std::make_unique<AudioFrameCb>(this))
    , m_pcm(size_t(OpusDecoder::kMaxSamplesPerChannel * OpusDecoder::kChannels))
{
}

Visorra::~Visorra()
{
    stop();
    m_h264.reset();
    m_video.reset();
    m_audio.reset();
    m_opus.reset();
    m_audioCb.reset();
    m_pcmCallback = nullptr;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
}

void Visorra::setPcmCallback(const RyPcmCallback& callback)
{
    m_pcmCallback = callback;
}

int Visorra::start(const QString& localIp, int localPortBase, const QString& remoteIp, int remotePortBase)
{
    if (m_running.load())
        return -1;
    qDebug() << "localIp================" << localIp;
    bool expected = true;
    if (rtpInitPending.compare_exchange_strong(expected, false))
        RtpRtcpInit();

    m_running.store(true);
    m_decodeThread = std::thread([this] { decodeLoop(); });

    m_h264 = std::make_unique<H264Decoder>();
    const int decoderResult = m_h264->init(this);
    qDebug() << "h264 decoder init" << decoderResult;

    const std::string local = localIp.toStdString();
    const std::string remote = remoteIp.toStdString();
    // Sound binds the same local address as the pictures.
    m_video->setLocalIp(local);
    m_audio->setLocalIp(local);
    const uint32_t videoSsrc = nextReceiveSsrc.fetch_add(1);
    int result = m_video->start(this, videoSsrc, 127, localPortBase, localPortBase + 1, remote, remotePortBase,
                                remotePortBase + 1);
    m_opus->init();
    const uint32_t audioSsrc = nextReceiveSsrc.fetch_add(1);
    // The sound of this cast reaches the mixer under the number after its
    // audio SSRC; set before the audio stream can report anything.
    m_mixerId = int(audioSsrc + 1);
    if (result == 0)
        result = m_audio->start(m_audioCb.get(), audioSsrc, 120, localPortBase + 2, localPortBase + 3, remote,
                                remotePortBase + 2, remotePortBase + 3);
    if (result != 0) {
        qDebug() << "start failed" << localPortBase;
        stop();
        return -1;
    }
    return 0;
}

void Visorra::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_running.load() && !m_decodeThread.joinable())
            return;
        m_running.store(false);
    }
    m_queueCondition.notify_all();
    if (m_decodeThread.joinable())
        m_decodeThread.join();
    m_pictures.clear(); // pictures still held elsewhere stay valid
    m_video->stop();
    m_audio->stop();
    if (m_h264)
        m_h264->close();
    m_opus->close();
}

int Visorra::onFrame(const unsigned char* data, int length, int timestamp, int keyFrame, int packets)
{
    if (!m_running.load() || !data || length <= 0)
        return 0;
    // The one copy of the unit; the decoder reads it in place.
    FrameRecord record{std::vector<unsigned char>(size_t(length) + H264Decoder::kInputPadding), timestamp, keyFrame,
                       packets};
    std::memcpy(record.data.data(), data, size_t(length));
    std::memset(record.data.data() + length, 0, H264Decoder::kInputPadding);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_running.load())
            return 0;
        while (m_queue.size() >= kMaxQueuedFrames)
            m_queue.pop_front();
        m_queue.push_back(std::move(record));
    }
    m_queueCondition.notify_one();
    return 0;
}

void Visorra::decodeLoop()
{
    std::deque<FrameRecord> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_queueCondition.wait(lock, [this] { return !m_queue.empty() || !m_running.load(); });
            if (!m_running.load())
                return;
            batch.swap(m_queue);
        }
        for (FrameRecord& r : batch) {
            if (!m_running.load())
                break;
            if (m_h264)
                m_h264->decodePadded(r.data.data(), int(r.data.size()) - H264Decoder::kInputPadding);
        }
        batch.clear();
    }
}

int Visorra::onDecoderOpened()
{
    return 0;
}

int Visorra::onDecoderClosed()
{
    return 0;
}

int Visorra::onYuvFrame(const unsigned char* y, const unsigned char* u, const unsigned char* v, int width,
                        int height)
{
    if (!m_running.load() || width <= 0 || height <= 0)
        return 0;
    const int ySize = width * height;
    const int cSize = ySize / 4;
    // The only copy of the picture, into a buffer nobody else holds now.
    QByteArray bytes = m_pictures.take(ySize + 2 * cSize);
    char* out = bytes.data(); // not shared: no copy here
    std::memcpy(out, y, size_t(ySize));
    std::memcpy(out + ySize, u, size_t(cSize));
    std::memcpy(out + ySize + cSize, v, size_t(cSize));
    m_pictures.keep(bytes);
    emit yuvData(bytes, width, height);
    return 0;
}

void Visorra::decodeAudio(const unsigned char* data, int length)
{
    if (!m_running.load())
        return;
    const int samples = m_opus->decode(data, length, m_pcm.data());
    if (samples <= 0)
        return; // undecodable packets are dropped
    if (m_pcmCallback)
        m_pcmCallback(m_mixerId, reinterpret_cast<unsigned char*>(m_pcm.data()),
                      unsigned(samples * OpusDecoder::kChannels * 2), OpusDecoder::kChannels, 48000, samples);
}
