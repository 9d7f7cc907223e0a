#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "encode/byte_stats.hpp"

namespace dezarple {

// The ByteStats of one piece of the source and its ends, so that pieces
// counted apart add up to the count of them all.
struct PieceStats {
    ByteStats stats;
    int first = -1;
    std::uint64_t leading_run = 0;
};

// `later` added to `stats`, as if its bytes had come after theirs.
void append(ByteStats& stats, const PieceStats& later);

}  // namespace dezarple
