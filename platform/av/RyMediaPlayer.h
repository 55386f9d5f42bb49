#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class RyI420Renderer;
class RyAudioSink;

// Plays a local file or an http URL: demuxing and decoding with FFmpeg
// on a thread of its own (never the GUI thread), pictures into an
// RyI420Renderer, sound through QAudioOutput. The object itself lives on
// the GUI thread and emits every signal there.
//
// A local file is read only through the file protocol, a URL only through
// http (over tcp); only plain media containers are demuxed (mp4/
// mov, matroska/webm, avi, flv, MPEG-TS/PS, ASF, mp3, aac, wav, ogg, flac),
// never a playlist or list format that names further files.
class RyMediaPlayer : public QObject {
    Q_OBJECT
public:
    enum State { StoppedState = 0, PlayingState = 1, PausedState = 2 };
    enum MediaStatus {
        UnknownMediaStatus = 0,
        NoMedia = 1,
        LoadingMedia = 2,
        LoadedMedia = 3,
        StalledMedia = 4,
        BufferingMedia = 5,
        BufferedMedia = 6,
        EndOfMedia = 7,
        InvalidMedia = 8,
    };
    enum BufferMode { BufferTime = 0, BufferBytes = 1, BufferPackets = 2 };

    explicit RyMediaPlayer(QObject* parent = nullptr);
    ~RyMediaPlayer() override;

    void setRenderer(RyI420Renderer* renderer);
    // A local path (or file: URL) or an http URL; takes effect at the
    // next play from the stopped state.
    void setFile(const QString& file);
    QString file() const { return m_file; }

    // 0 plays at the stream's own timing; a positive rate shows video
    // frames at that many per second.
    void setFrameRate(double fps) { m_frameRate = fps; }
    double frameRate() const { return m_frameRate; }
    // With interruptOnTimeout a read that blocks longer than the timeout
    // ends playback with an error; without it the read keeps waiting.
    void setInterruptOnTimeout(bool on) { m_interruptOnTimeout = on; }
    void setInterruptTimeout(qint64 ms) { m_interruptTimeoutMs = ms; }
    qint64 interruptTimeout() const { return m_interruptTimeoutMs; }
    // Read-ahead before and during playback; only packet counting is
    // supported (the other modes count packets too).
    void setBufferMode(int mode) { m_bufferMode = mode; }
    void setBufferValue(int value) { m_bufferValue = value; }
    int bufferValue() const { return m_bufferValue; }

    // Period of positionChanged while playing, in ms.
    void setNotifyInterval(int ms);
    int notifyInterval() const { return m_notifyInterval; }

    State state() const { return m_state; }
    MediaStatus mediaStatus() const { return m_status; }
    bool isPlaying() const { return m_state != StoppedState; }
    bool isPaused() const { return m_state == PausedState; }
    qint64 position() const;
    qint64 duration() const { return m_duration; }

    // The sound output while a file with sound plays, else null.
    RyAudioSink* audio();
    void setVolume(double volume);
    double volume() const { return m_volume; }

public slots:
    // From the stopped state: starts from the beginning; when paused:
    // resumes; when playing: nothing. A pause asked for while the file is
    // still loading holds playback at its first picture.
    void play();
    void pause(bool paused = true);
    // Ends playback; blocks until the decoding thread has stopped.
    void stop();
    void seek(qint64 positionMs);

signals:
    void stateChanged(int state);
    void mediaStatusChanged(int status);
    void started();
    void stopped();
    void paused(bool paused);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void bufferProgressChanged(double progress);
    void notifyIntervalChanged();
    void error(const QString& text);

private:
    class Worker;
    friend class Worker;

    void setState(State s);
    void setStatus(MediaStatus s);
    void finish(quint64 generation, bool atEnd);
    void onLoaded(quint64 generation, qint64 durationMs, bool hasAudio);
    void onStatus(quint64 generation, int status);
    void onError(quint64 generation, const QString& text);
    void onBufferProgress(quint64 generation, double progress);
    void onSeeked(quint64 generation, qint64 positionMs);
    void notifyPosition();
    void joinWorker();

    QString m_file;
    double m_frameRate = 0;
    bool m_interruptOnTimeout = true;
    qint64 m_interruptTimeoutMs = 30000;
    int m_bufferMode = BufferPackets;
    int m_bufferValue = 50;
    int m_notifyInterval = 500;
    double m_volume = 1.0;

    State m_state = StoppedState;
    MediaStatus m_status = NoMedia;
    qint64 m_duration = 0;
    qint64 m_lastNotified = -1;
    quint64 m_generation = 0;
    bool m_pauseOnStart = false; // pause asked for while still loading

    RyI420Renderer* m_renderer = nullptr;
    std::unique_ptr<Worker> m_worker;
    QTimer m_notifyTimer;
};
