#include "encode/encode_source.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include "encode/byte_stats.hpp"
#include "encode/code_table.hpp"
#include "encode/mapped_text_writer.hpp"
#include "encode/page_block.hpp"
#include "encode/read_ahead.hpp"
#include "encode/split_read.hpp"
#include "encode/stretch_count.hpp"
#include "format/failure.hpp"
#include "format/format.hpp"

namespace dezarple {
namespace {

constexpr std::size_t read_block = 256 * 1024;
constexpr std::size_t stretch_block = 64 * 1024;
// The writer's three blocks, each with a little room before and after it,
// lie in the read block.
constexpr std::size_t line_block = 84 * 1024;
static_assert(3 * (line_block + 256) <= read_block);

// Counts what both passes read, for the source to show.
struct Passes {
    SourceTwice& source;
    std::uint64_t done = 0;
    void add(std::uint64_t bytes) {
        done += bytes;
        source.progressed(done);
    }
};

ByteStats count_first_pass(SourceTwice& source, std::span<unsigned char> block, const ThreadPlan& plan,
                           Passes& passes) {
    ByteSource& bytes = source.first_pass();
    if (bytes.random_access()) {
        const std::uint64_t size = source.expected_size();
        const unsigned stretches = plan.count_stretches(size);
        plan.spin_for(stretches);
        ByteStats counted = count_in_stretches(bytes, 0, size, stretches, stretch_block);
        passes.add(size);
        return counted;
    }
    ByteStats counted;
    for (;;) {
        const std::size_t got = bytes.read(block);
        if (got == 0) return counted;
        counted.add(block.first(got));
        passes.add(got);
    }
}

// A little more than the mapped text of the counted bytes takes: their
// codes, a check field and line feed for each line, the header.
std::uint64_t mapped_size_about(const ByteStats& counted, const CodeTable& table) {
    std::uint64_t characters = 0;
    for (std::size_t b = 0; b < 256; ++b) characters += counted.counts[b] * table.codes[b].length;
    constexpr std::uint64_t fewest_on_a_line = format::max_line_characters - format::payload_start - 2;
    constexpr std::uint64_t header = 1024;
    return header + characters + (characters / fewest_on_a_line + 1) * (format::check_field_digits + 1);
}

// The second pass, which must meet the bytes the first one counted, from a
// source that shows no change: the same size and CRC-32, which the record
// promises. The writer throws on any byte the table was not chosen for, so
// what it writes maps the bytes it read, whatever they are; the sums are
// what tell a change, and the bytes are counted only once.
void write_second_pass(SourceTwice& source, const ByteStats& counted, const CodeTable& table,
                       const EncodeSettings& settings, MappedTextSink& sink, std::span<unsigned char> block,
                       unsigned workers, bool ahead, Passes& passes) {
    OutputBuffer& buffer = sink.open(mapped_size_about(counted, table));
    ByteSource& bytes = source.second_pass();
    WriterThreads threads;
    threads.workers = workers;
    // With workers, the source is read straight into the writer's blocks,
    // which lie in `block`, so that they cost no memory of their own.
    threads.block = line_block;
    threads.memory = block;
    MappedTextWriter writer(buffer, table, threads);
    const WholeFileSum first{counted.total, counted.crc};
    writer.write_header(settings, &first);
    bool fits = true;
    try {
        if (writer.workers() == 0) {
            ReadAhead reader(bytes, block, ahead);
            for (;;) {
                const std::span<const unsigned char> read = reader.next();
                if (read.empty()) break;
                passes.add(read.size());
                writer.put(read);
            }
        } else {
            // Read in halves at once where the source allows it.
            std::optional<SplitRead> split;
            if (bytes.random_access()) split.emplace(bytes);
            for (std::uint64_t at = 0;;) {
                const std::size_t got = split ? split->read_at(at, writer.space()) : bytes.read(writer.space());
                if (got == 0) break;
                at += got;
                passes.add(got);
                writer.added(got);
            }
        }
        writer.finish();
    } catch (const Failed& failed) {
        if (failed.failure.kind != FailureKind::source_changed) throw;
        fits = false;
    }
    if (fits) fits = source.unchanged();
    if (!fits || !(writer.written() == first)) throw Failed{failure_of(FailureKind::source_changed)};
}

}  // namespace

EncodeResult encode_source(SourceTwice& source, MappedTextSink& sink, const EncodeSettings& settings,
                           const ThreadPlan& plan) {
    // One block for both passes, made before any thread starts.
    const PageBlock memory = make_page_block(read_block);
    const std::span<unsigned char> block(memory.get(), read_block);
    Passes passes{source};
    const ByteStats counted = count_first_pass(source, block, plan, passes);
    const auto table = choose_codes(counted, settings.codes);
    if (!table) throw Failed{failure_of(FailureKind::data_unmappable)};
    const unsigned workers = plan.line_writers(counted.total);
    const bool ahead = workers == 0 && plan.reads_ahead(counted.total);
    // Busy at once: this thread, the workers, their cutter from two on and
    // the reader of the blocks' second halves; or this thread and the one
    // that reads ahead of it.
    plan.spin_for(workers > 0 ? 1 + workers + (workers >= 2 ? 1 : 0) + 1 : 1 + (ahead ? 1 : 0));
    write_second_pass(source, counted, *table, settings, sink, block, workers, ahead, passes);
    return {counted.total, counted.crc};
}

}  // namespace dezarple
