#include "BgraToI420.h"

#include <algorithm>

namespace {

// BT.601 video range in 16-bit fixed point (the coefficients times 65536).
constexpr int kYR = 16829, kYG = 33039, kYB = 6416;
constexpr int kUR = -9714, kUG = -19070, kUB = 28784;
constexpr int kVR = 28784, kVG = -24103, kVB = -4681;

inline uint8_t lumaOf(const uint8_t* px)
{
    // px is B, G, R, A; the result stays within 16..235.
    return uint8_t((kYR * px[2] + kYG * px[1] + kYB * px[0] + (16 << 16) + (1 << 15)) >> 16);
}

bool haveAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

} // namespace

BgraToI420::BgraToI420(int threads, bool wideRegisters)
    : m_avx2(wideRegisters && haveAvx2())
{
    const int extra = std::max(1, threads) - 1;
    m_workers.reserve(size_t(extra));
    for (int i = 0; i < extra; ++i)
        m_workers.emplace_back([this, i] { workerLoop(i + 1); });
}

BgraToI420::~BgraToI420()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_start.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

void BgraToI420::bandRows(int height, int bands, int index, int* first, int* end)
{
    const int pairs = height / 2;
    *first = 2 * int(int64_t(pairs) * index / bands);
    *end = 2 * int(int64_t(pairs) * (index + 1) / bands);
}

namespace {

// The band's loops, compiled once for any x86-64 and once for AVX2, whose
// wider registers convert a picture in about half the time.
inline __attribute__((always_inline)) void rows(const uint8_t* bgra, int stride, int width, int firstRow,
                                                int endRow, const BgraToI420::Target& t)
{
    for (int row = firstRow; row < endRow; row += 2) {
        const uint8_t* top = bgra + size_t(row) * size_t(stride);
        const uint8_t* bottom = top + stride;
        uint8_t* y0 = t.y + size_t(row) * size_t(t.yStride);
        uint8_t* y1 = y0 + t.yStride;
        uint8_t* u = t.u + size_t(row / 2) * size_t(t.chromaStride);
        uint8_t* v = t.v + size_t(row / 2) * size_t(t.chromaStride);
        for (int x = 0; x < width; ++x) {
            y0[x] = lumaOf(top + 4 * x);
            y1[x] = lumaOf(bottom + 4 * x);
        }
        for (int cx = 0; cx < width / 2; ++cx) {
            const uint8_t* a = top + 8 * cx;
            const uint8_t* b = bottom + 8 * cx;
            // Sums of four pixels (up to 1020); the coefficients then divide by 4 more.
            const int sb = a[0] + a[4] + b[0] + b[4];
            const int sg = a[1] + a[5] + b[1] + b[5];
            const int sr = a[2] + a[6] + b[2] + b[6];
            u[cx] = uint8_t((kUR * sr + kUG * sg + kUB * sb + (128 << 18) + (1 << 17)) >> 18);
            v[cx] = uint8_t((kVR * sr + kVG * sg + kVB * sb + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

__attribute__((target("avx2"))) void rowsAvx2(const uint8_t* bgra, int stride, int width, int firstRow,
                                              int endRow, const BgraToI420::Target& t)
{
    rows(bgra, stride, width, firstRow, endRow, t);
}

void rowsPlain(const uint8_t* bgra, int stride, int width, int firstRow, int endRow, const BgraToI420::Target& t)
{
    rows(bgra, stride, width, firstRow, endRow, t);
}

} // namespace

void BgraToI420::convertRows(const uint8_t* bgra, int stride, int width, int firstRow, int endRow,
                             const Target& t, bool avx2)
{
    if (avx2)
        rowsAvx2(bgra, stride, width, firstRow, endRow, t);
    else
        rowsPlain(bgra, stride, width, firstRow, endRow, t);
}

bool BgraToI420::convert(const uint8_t* bgra, int stride, int width, int height, const Target& target)
{
    if (!bgra || !target.y || !target.u || !target.v || width < 2 || height < 2 || width % 2 || height % 2
        || stride < 4 * width || target.yStride < width || target.chromaStride < width / 2)
        return false;
    // Small pictures are not worth waking the workers for.
    const bool spread = !m_workers.empty() && height / 2 >= 8 * threads();
    if (!spread) {
        convertRows(bgra, stride, width, 0, height, target, m_avx2);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = Job{bgra, stride, width, height, target};
        m_pending = int(m_workers.size());
        ++m_generation;
    }
    m_start.notify_all();
    int first = 0, end = 0;
    bandRows(height, threads(), 0, &first, &end);
    convertRows(bgra, stride, width, first, end, target, m_avx2);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
    }
    return true;
}

bool BgraToI420::convertPacked(const uint8_t* bgra, int stride, int width, int height, uint8_t* out)
{
    if (!out)
        return false;
    const size_t luma = size_t(width) * size_t(height);
    const Target t{out, width, out + luma, out + luma + luma / 4, width / 2};
    return convert(bgra, stride, width, height, t);
}

void BgraToI420::workerLoop(int index)
{
    uint64_t seen = 0;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_start.wait(lock, [&] { return m_quit || m_generation != seen; });
            if (m_quit)
                return;
            seen = m_generation;
            job = m_job;
        }
        int first = 0, end = 0;
        bandRows(job.height, threads(), index, &first, &end);
        convertRows(job.bgra, job.stride, job.width, first, end, job.target, m_avx2);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            last = --m_pending == 0;
        }
        if (last)
            m_done.notify_one();
    }
}
