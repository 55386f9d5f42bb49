#pragma once
#include "PictureBufferPool.h"
#include "RenderCallback.h"
#include "RyPcmCallback.h"
#include "RyRtpFrameCb.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioFrameCb;
class H264Decoder;
class OpusDecoder;
class ZpH264Stream;
class ZpOpusStream;

// The receiving object of one sender's cast: its H.264 and Opus streams on
// the cast's local port base, a decode thread that turns the queued access
// units into I420 pictures (signal yuvData), and the Opus decoder whose 10 ms
// blocks go to the PCM callback.
class Visorra : public QObject, public RyRtpFrameCb, public RenderCallback {
    Q_OBJECT
public:
    explicit Visorra(QObject* parent = nullptr);
    ~Visorra() override;

    // Access units waiting for the decoder at most; the oldest goes first.
    static constexpr size_t kMaxQueuedFrames = 60;

    void setPcmCallback(const RyPcmCallback& callback);
    // Opens the four UDP ports (local base .. base + 3) and starts decoding.
    // Returns 0, or -1 when a port could not be bound (nothing keeps running).
    int start(const QString& localIp, int localPortBase, const QString& remoteIp, int remotePortBase);
    void stop();

    bool isRunning() const { return m_running.load(); }
    int mixerId() const { return m_mixerId; }

    // RyRtpFrameCb: one access unit of the video stream.
    int onFrame(const unsigned char* data, int length, int timestamp, int keyFrame, int packets) override;
    // RenderCallback
    int onDecoderOpened() override;
    int onDecoderClosed() override;
    int onYuvFrame(const unsigned char* y, const unsigned char* u, const unsigned char* v, int width,
                   int height) override;

    // One Opus packet of the audio stream, from AudioFrameCb.
    void decodeAudio(const unsigned char* data, int length);

signals:
    // The picture's bytes are this object's hand-over buffer: receivers may
    // keep the QByteArray (assign or swap it; never write through it) and
    // it is not written again until every one of them has let it go.
    void yuvData(QByteArray data, int width, int height);

private:
    struct FrameRecord {
        std::vector<unsigned char> data; // the unit, then the decoder's zeroed padding
        int timestamp;
        int keyFrame;
        int packets;
    };

    void decodeLoop();
    void stopStreams();

    std::unique_ptr<ZpH264Stream> m_video;
    std::unique_ptr<ZpOpusStream> m_audio;
    std::unique_ptr<H264Decoder> m_h264;
    std::unique_ptr<OpusDecoder> m_opus;
    std::unique_ptr<AudioFrameCb> m_audioCb;

    std::mutex m_queueMutex;
    std::condition_variable m_queueCondition;
    std::deque<FrameRecord> m_queue;
    std::thread m_decodeThread;
    std::atomic<bool> m_running{false};

    PictureBufferPool m_pictures; // decode thread only

    RyPcmCallback m_pcmCallback;
    std::vector<short> m_pcm;
    int m_mixerId = 0;
};
