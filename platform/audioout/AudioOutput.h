#pragma once
// Where the receiver's mixed sound is played: opened once for a format,
// then fed blocks from the mixer's thread. play never blocks its caller.
#include <QByteArray>

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // bytesPerSample 2: signed 16-bit, interleaved. Call on the thread whose
    // event loop serves the device (the main thread). False when no device
    // could be opened.
    virtual bool open(int channels, int sampleRate, int bytesPerSample) = 0;
    // Queues one block; any thread. pts is not used: blocks play in order.
    virtual bool play(const QByteArray& pcm, double pts = 0) = 0;
    virtual void close() = 0;
};
