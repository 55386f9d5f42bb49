#pragma once
// A bounded, locked byte ring between a writer that must never wait (the
// mixer's thread) and the audio device that pulls from it. When the writer
// gets ahead the oldest bytes are dropped; when the device gets ahead it
// reads silence, so playback never stalls.
#include <QIODevice>

#include <mutex>
#include <vector>

class PcmRing : public QIODevice {
    Q_OBJECT
public:
    // capacity in bytes; frameBytes keeps dropping and silence whole frames.
    // The ring is open for reading and writing from the start.
    PcmRing(qint64 capacity, int frameBytes, QObject* parent = nullptr);

    // Appends data, dropping the oldest bytes that no longer fit.
    void push(const char* data, qint64 length);
    qint64 queued() const;
    // Bytes dropped for overrun and silence bytes handed out for underrun.
    qint64 dropped() const;
    qint64 silence() const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    mutable std::mutex m_mutex;
    std::vector<char> m_buffer;
    qint64 m_head = 0; // next byte to read
    qint64 m_size = 0; // bytes queued
    int m_frameBytes;
    qint64 m_dropped = 0;
    qint64 m_silence = 0;
};
