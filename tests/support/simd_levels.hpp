#pragma once
// The instruction levels the tests run: every level there is, each one run
// where this processor has it and reported as skipped where it has not.
#include <vector>

#include "format/simd_level.hpp"

namespace dezarple::testing {

// Every level, the slowest first.
inline constexpr SimdLevel all_simd_levels[] = {SimdLevel::portable, SimdLevel::sse2, SimdLevel::avx2};

// Those of all_simd_levels that this processor runs.
inline std::vector<SimdLevel> simd_levels() {
    std::vector<SimdLevel> runnable;
    for (const SimdLevel level : all_simd_levels) {
        if (runnable_simd_level(level) == level) runnable.push_back(level);
    }
    return runnable;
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

}  // namespace dezarple::testing
