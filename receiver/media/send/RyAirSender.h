#pragma once
#include "RyAudioCaptrue.h"
#include "RyCastOut.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OpusEncoder;
class ScreenCapture;
class ZpH264Stream;
class ZpOpusStream;
class ZpRtpStream;

// Casts this PC's screen and sound to one peer: pictures of the screen
// capture go through the process-wide H.264 encoder into a ZpH264Stream,
// 10 ms blocks of the system sound through an Opus encoder into a
// ZpOpusStream. The same object, streams and captures serve every cast out.
class RyAirSender : public QObject, public RyCastOut {
    Q_OBJECT
public:
    static constexpr int kVideoBufferBytes = 512000;
    static constexpr int kBitRate = 10000000;

    // settingsFile: the screen capture's settings (RyConfig.ini beside the program when empty).
    // audio: the audio capture (a new one when null).
    explicit RyAirSender(QObject* parent = nullptr, const QString& settingsFile = QString(),
                         std::unique_ptr<RyAudioCaptrue> audio = nullptr);
    ~RyAirSender() override;

    // Called only while isRunning is false.
    void start(int screen, int width, int height, int fps, const QString& remoteIp, int remotePortBase,
               int localPortBase) override;
    void stop() override;
    // The screen capture's running flag.
    bool isRunning() const override;

    // The SSRCs of the current or last cast out (0 before the first).
    uint32_t videoSsrc() const { return m_videoSsrc.load(); }
    uint32_t audioSsrc() const { return m_audioSsrc.load(); }

private:
    // Starts stream on localPort and localPort + 1 towards remotePort and
    // remotePort + 1, tied to that peer. 0, or -1 when it could not be started.
    int startStream(ZpRtpStream& stream, uint32_t ssrc, uint8_t payloadType, int localPort,
                    const std::string& remoteIp, int remotePort);
    void sendPicture(const QByteArray& picture, int width, int height);
    void sendSound(const uint8_t* pcm);

    ScreenCapture* m_screen;
    std::unique_ptr<RyAudioCaptrue> m_audio;
    std::unique_ptr<OpusEncoder> m_opus;
    std::unique_ptr<ZpH264Stream> m_videoStream;
    std::unique_ptr<ZpOpusStream> m_audioStream;
    std::vector<unsigned char> m_videoBuffer;
    bool m_running = false;
    std::atomic<uint32_t> m_videoSsrc{0};
    std::atomic<uint32_t> m_audioSsrc{0};
};
