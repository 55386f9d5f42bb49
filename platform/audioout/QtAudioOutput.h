#pragma once
// The sound device through Qt Multimedia (PulseAudio on Linux): QAudioOutput
// pulls from a PcmRing that play() fills.
#include "AudioOutput.h"
#include "PcmRing.h"

#include <QObject>

#include <memory>

class QAudioOutput;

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

private:
    int m_ringMs;
    std::unique_ptr<PcmRing> m_ring;
    QAudioOutput* m_output = nullptr;
};
