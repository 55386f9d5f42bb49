#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Converts a BGRA image to an I420 picture of the same size (BT.601, video
// range: Y 16..235, U and V 16..240; each chroma sample from the mean of its
// 2 × 2 pixels). The rows are cut into bands that a few threads of the
// converter convert at once with the calling thread, so a 1080p picture
// takes a fraction of a millisecond of wall time. One converter belongs to
// one calling thread.
class BgraToI420 {
public:
    // threads: bands converted at once, the caller's included (at least 1).
    // wideRegisters: use AVX2 where the processor has it (the same bytes
    // come out either way).
    explicit BgraToI420(int threads, bool wideRegisters = true);
    ~BgraToI420();
    BgraToI420(const BgraToI420&) = delete;
    BgraToI420& operator=(const BgraToI420&) = delete;

    struct Target {
        uint8_t* y;
        int yStride;
        uint8_t* u;
        uint8_t* v;
        int chromaStride;
    };

    // Converts width × height pixels of bgra (stride bytes per line) into
    // target. width and height must be even and at least 2; returns false
    // (and writes nothing) otherwise.
    bool convert(const uint8_t* bgra, int stride, int width, int height, const Target& target);

    // Same, into a packed picture: Y of width × height bytes, then U, then V.
    bool convertPacked(const uint8_t* bgra, int stride, int width, int height, uint8_t* out);

    int threads() const { return int(m_workers.size()) + 1; }
    bool usesAvx2() const { return m_avx2; }

    // One band of rows [firstRow, endRow) (both even), on the calling thread.
    static void convertRows(const uint8_t* bgra, int stride, int width, int firstRow, int endRow,
                            const Target& target, bool avx2);

private:
    struct Job {
        const uint8_t* bgra = nullptr;
        int stride = 0;
        int width = 0;
        int height = 0;
        Target target{};
    };

    void workerLoop(int index);
    // Rows of band index out of bands, both ends even.
    static void bandRows(int height, int bands, int index, int* first, int* end);

    const bool m_avx2;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    Job m_job;
    uint64_t m_generation = 0; // counts jobs handed out; workers run each one once
    int m_pending = 0;         // worker bands of the current job not yet done
    bool m_quit = false;
};
