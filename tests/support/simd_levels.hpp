#pragma once
// The instruction levels a test can run here, and a scope that holds the
// kernels chosen in it to one of them.
#include <vector>

#include "platform/cpu_features.hpp"

namespace dezarple::testing {

// Every level this processor runs, the slowest first.
inline std::vector<SimdLevel> simd_levels() {
    std::vector<SimdLevel> all;
    for (const SimdLevel level : {SimdLevel::portable, SimdLevel::sse2, SimdLevel::avx2}) {
        if (level <= best_simd_level()) all.push_back(level);
    }
    return all;
}

inline const char* level_name(SimdLevel level) {
    switch (level) {
    case SimdLevel::portable:
        return "portable";
    case SimdLevel::sse2:
        return "sse2";
    case SimdLevel::avx2:
        return "avx2";
    }
    return "?";
}

class ScopedLevel {
public:
    explicit ScopedLevel(SimdLevel level) : before_(limit_simd_level(level)) {}
    ~ScopedLevel() { limit_simd_level(before_); }
    ScopedLevel(const ScopedLevel&) = delete;
    ScopedLevel& operator=(const ScopedLevel&) = delete;

private:
    SimdLevel before_;
};

}  // namespace dezarple::testing
