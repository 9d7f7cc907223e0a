#pragma once
#include <cstdint>
#include <span>

#include "mapped_text/byte_stats.hpp"

namespace dezarple {

// The ByteStats of one piece of the source and the run it starts with, so
// that pieces counted apart add up to the count of them all.
struct PieceStats {
    ByteStats stats;
    int first = -1;
    std::uint64_t leading_run = 0;

    // Counts `bytes` afresh.
    void count(std::span<const unsigned char> bytes);
};

// `later` added to `stats`, as if its bytes had come after theirs.
void append(ByteStats& stats, const PieceStats& later);

}  // namespace dezarple
