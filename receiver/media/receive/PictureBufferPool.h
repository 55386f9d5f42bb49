#pragma once
#include <QByteArray>

#include <cstddef>
#include <vector>

// The hand-over buffers of one decode thread. Each decoded picture is
// copied once, into a QByteArray that goes out with the picture signal and
// that its receivers may keep for as long as they like (by assignment or
// swap: the bytes are shared, never copied again). The pool keeps its own
// reference to the last few buffers it handed out; once every receiver has
// let go of one, it is written again for a later picture, so a steady cast
// needs no allocation, no fresh pages and no free per picture.
//
// A buffer that somebody still holds is never written: take() only gives
// out buffers that nobody but the pool refers to.
//
// One thread uses a pool; the buffers it hands out may be released on any
// thread.
class PictureBufferPool {
public:
    static constexpr size_t kDefaultKept = 4;

    explicit PictureBufferPool(size_t kept = kDefaultKept);

    // A buffer of exactly size bytes that nobody else refers to: a released
    // one of that size, or a new one. Its bytes are whatever a former
    // picture left; the caller writes all of them.
    QByteArray take(int size);
    // Keeps a reference to buffer (the one take() gave, after it was
    // written) so that it can be written again once its receivers let go.
    // The oldest reference is dropped when more than kept are held.
    void keep(const QByteArray& buffer);
    void clear();

    size_t held() const { return m_buffers.size(); }
    // Buffers made because none of the right size was free.
    size_t allocations() const { return m_allocations; }

private:
    std::vector<QByteArray> m_buffers; // oldest first
    size_t m_kept;
    size_t m_allocations = 0;
};
