#include "decode/line_scan.hpp"

#include "decode/line_scan_simd.hpp"

namespace dezarple {
namespace {

LineMarks scan_portable(const unsigned char* bytes, std::size_t window) {
    return simd::scan_line_portable(bytes, window);
}

#if defined(DEZARPLE_SSE2_KERNELS)
LineMarks scan_sse2(const unsigned char* bytes, std::size_t window) {
    return simd::scan_line_sse2(bytes, window);
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) LineMarks scan_avx2(const unsigned char* bytes, std::size_t window) {
    return simd::scan_line_avx2(bytes, window);
}
#endif

}  // namespace

LineScan line_scan_for(SimdLevel level) {
#if defined(__x86_64__)
    switch (level) {
    case SimdLevel::avx2:
        return scan_avx2;
    case SimdLevel::sse2:
        return scan_sse2;
    case SimdLevel::portable:
        break;
    }
#elif defined(DEZARPLE_SSE2_KERNELS)
    if (level == SimdLevel::sse2) return scan_sse2;
#else
    (void)level;
#endif
    return scan_portable;
}

}  // namespace dezarple
