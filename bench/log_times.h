// Figures the benchmarks read from the program's log and report as counters.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace bench_times {

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A duration as the log writes it ("41.234567ms", "850µs", "12ns", "1.5s") in milliseconds.
inline double duration_ms(const std::string& text) {
    double value = std::stod(text);
    if (text.ends_with("ms")) return value;
    if (text.ends_with("µs")) return value / 1000;
    if (text.ends_with("ns")) return value / 1e6;
    return value * 1000;
}

}  // namespace bench_times
