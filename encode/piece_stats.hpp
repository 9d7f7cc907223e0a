#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "encode/byte_stats.hpp"

namespace dezarple {

// Where a piece of the source meets the pieces around it: the run it
// starts with and the one it ends with.
struct PieceEnds {
    int first = -1;
    std::uint64_t leading_run = 0;
    int last = -1;
    std::uint64_t run = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;  // of the piece's bytes
};

// The ByteStats of one piece of the source and its ends, so that pieces
// counted apart add up to the count of them all.
struct PieceStats {
    ByteStats stats;
    int first = -1;
    std::uint64_t leading_run = 0;
};

// `later` added to `stats`, as if its bytes had come after theirs.
void append(ByteStats& stats, const PieceStats& later);

// Adds `bytes` to `into`, a count of pieces that may lie anywhere, with
// the runs of this piece alone; what joins it to its neighbours is
// returned, for a PieceJoin.
PieceEnds count_piece(ByteCounter& into, std::span<const unsigned char> bytes);

// Counts made by count_piece() on several threads, the pieces' ends taken
// in the order of the source, give the ByteStats of all of it: only runs
// that cross from one piece to the next, and the CRC, need the order.
class PieceJoin {
public:
    void add(const PieceEnds& ends);
    ByteStats joined(std::span<const ByteCounter> counts) const;

private:
    std::array<std::uint64_t, 256> longest_run_{};  // of the runs that cross
    std::uint64_t total_ = 0;
    int last_ = -1;
    std::uint64_t run_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace dezarple
