#pragma once
#include <QByteArray>
#include <QString>

#include <memory>

// Sound of a played file: signed 16-bit interleaved PCM written from the
// decoding thread into a bounded ring, which a QAudioOutput on a thread of
// its own pulls from. While paused, or when the ring runs dry, it plays
// silence. The volume is a gain applied to the samples (1.0 unchanged,
// above 1.0 amplifies, clipped).
class RyAudioSink {
public:
    RyAudioSink();
    ~RyAudioSink();
    RyAudioSink(const RyAudioSink&) = delete;
    RyAudioSink& operator=(const RyAudioSink&) = delete;

    // Opens the default output device; false when there is none or it
    // takes no 16-bit PCM. rate and channels are what the device plays.
    bool open(int* sampleRate, int* channels);
    void close();
    bool isOpen() const;
    QString deviceName() const;

    // Decoding thread. Bytes beyond about a second of sound are dropped.
    void write(const char* data, int bytes);
    // Milliseconds of sound waiting in the ring.
    int bufferedMs() const;
    void clear();
    void setPaused(bool paused);

    void setVolume(double volume);
    double volume() const;

    // Bytes handed to the device so far that were sound (not silence).
    qint64 playedBytes() const;

private:
    class Ring;
    class Thread;
    std::unique_ptr<Ring> m_ring;
    std::unique_ptr<Thread> m_thread;
};
