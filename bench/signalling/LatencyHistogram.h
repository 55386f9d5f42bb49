#pragma once
// Delivery latencies of one worker thread: 1 us buckets up to 20 ms, 100 us
// buckets up to 1 s, one bucket beyond; the exact maximum is kept.
#include <cstdint>
#include <vector>

class LatencyHistogram {
public:
    LatencyHistogram();

    void Add(uint64_t ns);
    void Merge(const LatencyHistogram& other);

    uint64_t Count() const { return m_count; }
    uint64_t MaxNs() const { return m_maxNs; }
    // The latency below which the fraction q of the samples lie, in ns
    // (upper edge of its bucket); 0 without samples.
    uint64_t PercentileNs(double q) const;

private:
    static constexpr uint64_t kFineUs = 20000;     // 1 us buckets below this
    static constexpr uint64_t kCoarseUs = 1000000; // 100 us buckets below this
    static constexpr uint64_t kCoarseStep = 100;

    std::vector<uint64_t> m_buckets;
    uint64_t m_count = 0;
    uint64_t m_maxNs = 0;
};
