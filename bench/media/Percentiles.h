#pragma once
#include <cstddef>
#include <vector>

// Order statistics of a sample (nearest rank); all zero for no sample.
struct Percentiles {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double mean = 0;
    size_t count = 0;

    static Percentiles of(std::vector<double> values);
};
