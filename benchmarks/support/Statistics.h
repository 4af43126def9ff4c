#pragma once
// Figures of repeated runs on a shared machine: medians and high quantiles resist the
// outliers that other load causes; the maximum shows them.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

// The value that a share q (0 to 1) of the values is at or below, nearest rank.
template <class Number> Number quantile(std::vector<Number> values, double q) {
    if (values.empty())
        throw std::invalid_argument("quantile of no values");
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

template <class Number> Number median(std::vector<Number> values) {
    if (values.empty())
        throw std::invalid_argument("median of no values");
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
