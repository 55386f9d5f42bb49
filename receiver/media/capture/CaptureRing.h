#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// A byte queue of fixed capacity between the audio capture's tick and its
// reader. Unread bytes lie between the read and the write position and are
// moved to the front whenever both positions are non-zero.
class CaptureRing {
public:
    explicit CaptureRing(size_t capacity);

    // Takes as much of data as fits behind the write position; the rest is
    // dropped. Returns the bytes taken.
    size_t write(const uint8_t* data, size_t length);
    // Copies exactly length bytes out, or nothing (-1) when fewer are unread.
    int read(uint8_t* destination, size_t length);
    size_t unread() const;
    size_t capacity() const { return m_buffer.size(); }

private:
    void compact();

    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_buffer;
    size_t m_read = 0;
    size_t m_write = 0;
};
