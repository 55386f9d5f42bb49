#pragma once
// The sound device through Qt Multimedia (PulseAudio on Linux): QAudioOutput
// pulls from a PcmRing that play() fills. While no block comes (no channel
// open in the mixer) the device is suspended, so that neither it nor its
// timers run; the first block resumes it.
#include "AudioOutput.h"
#include "PcmRing.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>

class QAudioOutput;
class QTimer;

class QtAudioOutput : public QObject, public AudioOutput {
    Q_OBJECT
public:
    // ringMs: how much sound may wait before the oldest is dropped.
    explicit QtAudioOutput(QObject* parent = nullptr, int ringMs = 200);
    ~QtAudioOutput() override;

    bool open(int channels, int sampleRate, int bytesPerSample) override;
    bool play(const QByteArray& pcm, double pts = 0) override;
    void close() override;

    bool isOpen() const;
    const PcmRing* ring() const { return m_ring.get(); }
    // Open, and suspended because no block came for a while (or none yet).
    bool isSuspended() const;

    // How long without a block (and with the ring played out) before the
    // device is suspended.
    static constexpr int kIdleMs = 300;

private:
    void resumeDevice();
    void checkIdle();

    int m_ringMs;
    std::unique_ptr<PcmRing> m_ring;
    QAudioOutput* m_output = nullptr;
    QTimer* m_idleCheck = nullptr;      // runs only while the device plays
    mutable std::mutex m_stateLock;     // m_suspended and m_lastPlayMs, between play() and the owner thread
    bool m_suspended = false;
    int64_t m_lastPlayMs = 0;
};
