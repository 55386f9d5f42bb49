#include "LatencyHistogram.h"

#include <algorithm>
#include <cmath>

LatencyHistogram::LatencyHistogram()
    : m_buckets(kFineUs + (kCoarseUs - kFineUs) / kCoarseStep + 1, 0)
{
}

void LatencyHistogram::Add(uint64_t ns)
{
    const uint64_t us = ns / 1000;
    size_t b;
    if (us < kFineUs)
        b = us;
    else if (us < kCoarseUs)
        b = kFineUs + (us - kFineUs) / kCoarseStep;
    else
        b = m_buckets.size() - 1;
    ++m_buckets[b];
    ++m_count;
    m_maxNs = std::max(m_maxNs, ns);
}

void LatencyHistogram::Merge(const LatencyHistogram& o)
{
    for (size_t i = 0; i < m_buckets.size(); ++i)
        m_buckets[i] += o.m_buckets[i];
    m_count += o.m_count;
    m_maxNs = std::max(m_maxNs, o.m_maxNs);
}

uint64_t LatencyHistogram::PercentileNs(double q) const
{
    if (m_count == 0)
        return 0;
    const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(q * static_cast<double>(m_count))));
    uint64_t seen = 0;
    for (size_t b = 0; b < m_buckets.size(); ++b) {
        seen += m_buckets[b];
        if (seen >= rank) {
            uint64_t upperUs;
            if (b < kFineUs)
                upperUs = b + 1;
            else if (b + 1 < m_buckets.size())
                upperUs = kFineUs + (b - kFineUs + 1) * kCoarseStep;
            else
                return m_maxNs;
            return std::min(upperUs * 1000, m_maxNs);
        }
    }
    return m_maxNs;
}
