#pragma once
#include <cstddef>

#include "format/simd_level.hpp"

namespace dezarple {

// Where the first line of a window of raw input ends.
struct LineMarks {
    std::size_t line_feed;  // index of the first LF, or the window's size
    std::size_t nul;        // index of the first 0x00 before line_feed, else line_feed
};

// Bytes from the window's start that a scan, or a decoder working on the
// line in place, may read whatever the window's size; those past the window
// do not change any result.
inline constexpr std::size_t line_scan_reach = 128;
// The largest window a scan takes: a line of 80 and the byte after it.
inline constexpr std::size_t max_line_window = 81;

// Scans `window` (at most max_line_window) bytes from `bytes`.
using LineScan = LineMarks (*)(const unsigned char* bytes, std::size_t window);

// The scan for a level, which this processor must run; all give the same marks.
LineScan line_scan_for(SimdLevel level);

}  // namespace dezarple
