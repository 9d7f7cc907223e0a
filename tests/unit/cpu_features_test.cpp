#include <gtest/gtest.h>

#include "format/simd_level.hpp"
#include "simd_levels.hpp"

namespace dezarple {
namespace {

using testing::level_name;

TEST(SimdChoice, PicksTheFastestLevelTheFeaturesRun) {
    const struct {
        CpuFeatures features;
        SimdLevel level;
    } cases[] = {
        {{false, false, false}, SimdLevel::portable},
        {{true, false, false}, SimdLevel::sse2},
        {{true, true, false}, SimdLevel::sse2},
        // The AVX2 kernels count bits with POPCNT.
        {{true, false, true}, SimdLevel::sse2},
        {{true, true, true}, SimdLevel::avx2},
        // Both vector levels use SSE2 instructions.
        {{false, true, true}, SimdLevel::portable},
        {{false, false, true}, SimdLevel::portable},
    };
    // A mismatch does not stop the loop, so one run reports every wrong row, each named by its
    // features.
    for (const auto& c : cases) {
        EXPECT_EQ(choose_simd_level(c.features), c.level)
            << "sse2 " << c.features.sse2 << ", popcnt " << c.features.popcnt << ", avx2 " << c.features.avx2
            << ": expected " << level_name(c.level) << ", got " << level_name(choose_simd_level(c.features));
    }
}

}  // namespace
}  // namespace dezarple
