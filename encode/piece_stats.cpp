#include "encode/piece_stats.hpp"

#include <algorithm>

#include "format/file_record.hpp"

namespace dezarple {

void append(ByteStats& stats, const PieceStats& later) {
    const ByteStats& more = later.stats;
    if (more.total == 0) return;
    for (std::size_t b = 0; b < 256; ++b) {
        stats.counts[b] += more.counts[b];
        stats.longest_run[b] = std::max(stats.longest_run[b], more.longest_run[b]);
    }
    // The run that crosses from the bytes before into the piece, and the
    // run the bytes now end with: a piece that is one run carries on the
    // run before it.
    const bool joined = stats.last == later.first;
    const std::uint64_t join_run = joined ? stats.run + later.leading_run : 0;
    if (joined) {
        auto& longest = stats.longest_run[static_cast<unsigned>(later.first)];
        longest = std::max(longest, join_run);
    }
    stats.run = joined && later.leading_run == more.total ? join_run : more.run;
    stats.last = more.last;
    stats.crc = crc32_joined(stats.crc, more.crc, more.total);
    stats.total += more.total;
}

}  // namespace dezarple
