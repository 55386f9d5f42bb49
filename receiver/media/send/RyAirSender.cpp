#include "RyAirSender.h"
#include "H264Encoder.h"
#include "OpusEncoder.h"
#include "RtpRtcpLib.h"
#include "RtpStreamGlobals.h"
#include "RtpPeerLock.h"
#include "RyAudioCaptrue.h"
#include "ScreenCapture.h"
#include "ZpH264Stream.h"
#include "ZpOpusStream.h"

#include <QDebug>

RyAirSender::RyAirSender(QObject* parent, const QString& settingsFile, std::unique_ptr<RyAudioCaptrue> audio)
    : QObject(parent)
    , m_screen(new ScreenCapture(this, settingsFile))
    , m_audio(audio ? std::move(audio) : std::make_unique<RyAudioCaptrue>())
    , m_opus(std::make_unique<OpusEncoder>())
    , m_videoStream(std::make_unique<ZpH264Stream>())
    , m_audioStream(std::make_unique<ZpOpusStream>())
    , m_videoBuffer(kVideoBufferBytes)
{
    m_opus->create();
    m_screen->setCallback([this](const QByteArray& picture, int width, int height) {
        sendPicture(picture, width, height);
    });
}

RyAirSender::~RyAirSender()
{
    stop();
    m_screen->stop();
}

void RyAirSender::start(int screen, int width, int height, int fps, const QString& remoteIp, int remotePortBase,
                        int localPortBase)
{
    RtpRtcpInit();
    const std::string ip = remoteIp.toStdString();
    const uint32_t videoSsrc = nextSendSsrc.fetch_add(1);
    m_videoSsrc.store(videoSsrc);
    if (startStream(*m_videoStream, videoSsrc, 127, localPortBase, ip, remotePortBase) != 0)
        qDebug() << "start failed: video stream" << localPortBase;
    // The encoder is ready before the first picture can arrive.
    if (!H264Encoder::instance().init(width, height, kBitRate, fps, 60))
        qDebug() << "init failed: H.264 encoder" << width << height;
    m_screen->start(screen, fps, width, height);
    const uint32_t audioSsrc = nextSendSsrc.fetch_add(1);
    m_audioSsrc.store(audioSsrc);
    if (startStream(*m_audioStream, audioSsrc, 120, localPortBase + 2, ip, remotePortBase + 2) != 0)
        qDebug() << "start failed: audio stream" << localPortBase + 2;
    const bool audioStarted = m_audio->start(false, 0);
    qDebug() << "audio capture start:" << audioStarted;
    m_running = true;
    m_audio->setCallback([this](const uint8_t* pcm, int, int, int) { sendSound(pcm); });
}

int RyAirSender::startStream(ZpRtpStream& stream, uint32_t ssrc, uint8_t payloadType, int localPort,
                             const std::string& remoteIp, int remotePort)
{
    // The cast out goes only to the address and ports the granted sender gave.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (stream.start(nullptr, ssrc, payloadType, localPort, localPort + 1, remoteIp, remotePort, remotePort + 1)
            != 0)
            return -1;
        if (RtpPeerLock::lock(stream, remoteIp, remotePort, remotePort + 1) == 0)
            return 0;
        stream.stop();
    }
    return -1;
}

void RyAirSender::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_audio->stop();
    m_audioStream->stop();
    m_screen->stop();
    H264Encoder::instance().close();
    m_videoStream->stop();
}

bool RyAirSender::isRunning() const
{
    return m_screen->isRunning();
}

void RyAirSender::sendPicture(const QByteArray& picture, int width, int height)
{
    const int n = H264Encoder::instance().encode(reinterpret_cast<const unsigned char*>(picture.constData()), width,
                                                 height, m_videoBuffer.data(), int(m_videoBuffer.size()));
    if (n > 0)
        m_videoStream->send(m_videoBuffer.data(), n);
    else
        qDebug() << "encode failed:" << n;
}

void RyAirSender::sendSound(const uint8_t* pcm)
{
    unsigned char packet[OpusEncoder::kMaxPacketBytes];
    const int n = m_opus->encode(reinterpret_cast<const short*>(pcm), packet);
    if (n > 0)
        m_audioStream->send(packet, n);
}
