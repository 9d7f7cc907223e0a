#include "encode/piece_stats.hpp"

#include <algorithm>

#include "format/file_record.hpp"

namespace dezarple {
namespace {

std::uint64_t leading_run_of(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return 0;
    const auto other = std::find_if(bytes.begin(), bytes.end(), [&](unsigned char b) { return b != bytes[0]; });
    return static_cast<std::uint64_t>(other - bytes.begin());
}

// A piece with ends `later` comes after bytes that end in a run of `run`
// of `last`: the run that crosses, and the run the bytes now end with.
void join(std::array<std::uint64_t, 256>& longest_run, int& last, std::uint64_t& run, const PieceEnds& later) {
    if (later.size == 0) return;
    const bool joined = last == later.first;
    const std::uint64_t join_run = joined ? run + later.leading_run : 0;
    if (joined) {
        auto& longest = longest_run[static_cast<unsigned>(later.first)];
        longest = std::max(longest, join_run);
    }
    // A piece that is one run carries on the run before it.
    run = joined && later.leading_run == later.size ? join_run : later.run;
    last = later.last;
}

}  // namespace

void append(ByteStats& stats, const PieceStats& later) {
    const ByteStats& more = later.stats;
    if (more.total == 0) return;
    for (std::size_t b = 0; b < 256; ++b) {
        stats.counts[b] += more.counts[b];
        stats.longest_run[b] = std::max(stats.longest_run[b], more.longest_run[b]);
    }
    join(stats.longest_run, stats.last, stats.run, {later.first, later.leading_run, more.last, more.run, more.total});
    stats.crc = crc32_joined(stats.crc, more.crc, more.total);
    stats.total += more.total;
}

PieceEnds count_piece(ByteCounter& into, std::span<const unsigned char> bytes) {
    if (bytes.empty()) return {};
    into.break_run();
    into.add(bytes);
    return {bytes[0], leading_run_of(bytes), into.last(), into.run(), bytes.size(), crc32_of(0, bytes)};
}

void PieceJoin::add(const PieceEnds& ends) {
    join(longest_run_, last_, run_, ends);
    crc_ = crc32_joined(crc_, ends.crc, ends.size);
    total_ += ends.size;
}

ByteStats PieceJoin::joined(std::span<const ByteCounter> counters) const {
    ByteStats stats;
    stats.longest_run = longest_run_;
    for (const ByteCounter& counter : counters) {
        const ByteStats count = counter.stats();
        for (std::size_t b = 0; b < 256; ++b) {
            stats.counts[b] += count.counts[b];
            stats.longest_run[b] = std::max(stats.longest_run[b], count.longest_run[b]);
        }
    }
    stats.total = total_;
    stats.last = last_;
    stats.run = run_;
    stats.crc = crc_;
    return stats;
}

}  // namespace dezarple
