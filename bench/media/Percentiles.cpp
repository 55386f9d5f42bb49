#include "Percentiles.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
double rank(const std::vector<double>& sorted, double p)
{
    size_t k = size_t(std::ceil(p * double(sorted.size())));
    if (k < 1)
        k = 1;
    return sorted[std::min(k, sorted.size()) - 1];
}
} // namespace

Percentiles Percentiles::of(std::vector<double> values)
{
    Percentiles r;
    if (values.empty())
        return r;
    std::sort(values.begin(), values.end());
    r.count = values.size();
    r.p50 = rank(values, 0.50);
    r.p99 = rank(values, 0.99);
    r.max = values.back();
    r.mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    return r;
}
