#pragma once
#include <cstddef>
#include <cstdint>

#include "encode/byte_stats.hpp"
#include "format/byte_source.hpp"

namespace dezarple {

// The ByteStats of a random-access `source` from `start` to its end, as
// one add() of all its bytes would give them: the first `size` bytes are
// cut into `stretches` stretches counted at once, each on a thread of its
// own but the first, which the caller counts; the last stretch goes on to
// wherever the source ends. Each stretch reads blocks of `block` bytes.
// Where a thread cannot be started its stretch is counted by the caller.
// Throws what the source throws (a failed read), and std::bad_alloc, once
// every stretch has stopped.
ByteStats count_in_stretches(ByteSource& source, std::uint64_t start, std::uint64_t size, unsigned stretches,
                             std::size_t block);

}  // namespace dezarple
