#include "mapped_text/piece_stats.hpp"

#include <algorithm>

namespace dezarple {

void PieceStats::count(std::span<const unsigned char> bytes) {
    stats = {};
    first = bytes.empty() ? -1 : bytes[0];
    const auto other = std::find_if(bytes.begin(), bytes.end(), [&](unsigned char b) { return b != first; });
    leading_run = static_cast<std::uint64_t>(other - bytes.begin());
    stats.add(bytes);
}

void append(ByteStats& stats, const PieceStats& later) {
    const ByteStats& more = later.stats;
    if (more.total == 0) return;
    for (std::size_t b = 0; b < 256; ++b) {
        stats.counts[b] += more.counts[b];
        stats.longest_run[b] = std::max(stats.longest_run[b], more.longest_run[b]);
    }
    const bool joined = stats.last == later.first;
    const std::uint64_t join_run = joined ? stats.run + later.leading_run : 0;
    if (joined) {
        auto& longest = stats.longest_run[static_cast<unsigned>(later.first)];
        longest = std::max(longest, join_run);
    }
    // A piece that is one run carries on the run before it.
    stats.run = joined && later.leading_run == more.total ? join_run : more.run;
    stats.last = more.last;
    stats.total += more.total;
}

}  // namespace dezarple
