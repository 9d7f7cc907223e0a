#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "encode/byte_stats.hpp"

namespace dezarple {

// The ByteStats of one piece of the source and its ends, so that pieces
// counted apart add up to the count of them all.
// The piece's own stats leave out what follows its leading run, which may
// go on from the bytes before it: `after_leading` says.
struct PieceStats {
    ByteStats stats;
    int first = -1;
    std::uint64_t leading_run = 0;
    int after_leading = -1;  // the byte after the leading run, -1 where the piece is one run
};

// `later` added to `stats`, as if its bytes had come after theirs.
void append(ByteStats& stats, const PieceStats& later);

}  // namespace dezarple
