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
        for (std::size_t w = 0; w < 4; ++w) stats.after_full_run[b][w] |= more.after_full_run[b][w];
    }
    // The run that crosses from the bytes before into the piece, and the
    // run the bytes now end with: a piece that is one run carries on the
    // run before it.
    const auto first = static_cast<unsigned>(later.first);
    const bool joined = stats.last == later.first;
    if (!joined && stats.last >= 0) stats.run_ended(static_cast<unsigned>(stats.last), stats.run, first);
    const std::uint64_t leading = joined ? stats.run + later.leading_run : later.leading_run;
    if (later.after_leading >= 0) {
        stats.run_ended(first, leading, static_cast<unsigned>(later.after_leading));
    } else {
        stats.longest_run[first] = std::max(stats.longest_run[first], leading);
    }
    stats.run = later.after_leading < 0 ? leading : more.run;
    stats.last = more.last;
    stats.crc = crc32_joined(stats.crc, more.crc, more.total);
    stats.total += more.total;
}

}  // namespace dezarple
