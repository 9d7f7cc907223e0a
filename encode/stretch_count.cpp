#include "encode/stretch_count.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "encode/page_block.hpp"
#include "encode/piece_stats.hpp"
#include "threads/job_engine.hpp"

namespace dezarple {
namespace {

// What a stretch of the source adds to the stats before it: its own, and
// the run it starts with, which may go on from the stretch before.
struct StretchCount final : Job, PieceStats {
    void run(unsigned) override;

    ByteSource* source = nullptr;
    std::span<unsigned char> buffer;  // made before any thread starts
    std::uint64_t from = 0;
    std::optional<std::uint64_t> to;  // none: to the end of the source
};

void StretchCount::run(unsigned) {
    bool leading = true;
    for (std::uint64_t at = from; !to || at < *to;) {
        const std::size_t want =
            to ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), *to - at)) : buffer.size();
        const std::size_t got = source->read_at(at, buffer.first(want));
        if (got == 0) break;
        std::span<const unsigned char> bytes = buffer.first(got);
        if (this->first < 0) this->first = bytes[0];
        if (leading) {
            const auto other =
                std::find_if(bytes.begin(), bytes.end(), [&](unsigned char b) { return b != this->first; });
            const auto run = static_cast<std::size_t>(other - bytes.begin());
            leading_run += run;
            leading = other == bytes.end();
            if (!leading) {
                // What follows the leading run is told apart, as the run
                // may go on from the stretch before.
                after_leading = *other;
                stats.add(bytes.first(run));
                stats.break_run();
                bytes = bytes.subspan(run);
            }
        }
        stats.add(bytes);
        at += got;
    }
}

// The stretches' counts and blocks, made before any thread starts: for
// `count` stretches, or for one where there is not the memory.
struct Stretches {
    PageBlock blocks;
    std::unique_ptr<StretchCount[]> parts;
    unsigned count = 0;
};

Stretches make_stretches(unsigned count, std::size_t block) {
    try {
        Stretches made;
        made.blocks = make_page_block(count * block);
        made.parts.reset(new StretchCount[count]);
        made.count = count;
        return made;
    } catch (const std::bad_alloc&) {
        if (count == 1) throw;
    }
    return make_stretches(1, block);
}

}  // namespace

ByteStats count_in_stretches(ByteSource& source, std::uint64_t start, std::uint64_t size, unsigned stretches,
                             std::size_t block) {
    Stretches stretched = make_stretches(std::max(1u, stretches), block);
    StretchCount* const parts = stretched.parts.get();
    const unsigned count = stretched.count;
    for (unsigned i = 0; i < count; ++i) {
        parts[i].source = &source;
        parts[i].buffer = {stretched.blocks.get() + i * block, block};
        parts[i].from = start + size / count * i;
        if (i + 1 < count) parts[i].to = start + size / count * (i + 1);
    }
    {
        // Every stretch but the first on a worker of its own, where one
        // starts; the caller counts the rest.
        JobEngine engine(ThreadUse::counting, count - 1);
        const unsigned shared = engine.workers();
        for (unsigned i = 1; i <= shared; ++i) engine.post(parts[i]);
        std::exception_ptr failed;
        for (unsigned i = 0; i < count; ++i) {
            try {
                if (i == 0 || i > shared) {
                    parts[i].run(shared);
                } else {
                    JobEngine::wait(parts[i]);
                }
            } catch (...) {
                if (!failed) failed = std::current_exception();
            }
        }
        if (failed) std::rethrow_exception(failed);
    }
    ByteStats stats;
    for (unsigned i = 0; i < count; ++i) append(stats, parts[i]);
    return stats;
}

}  // namespace dezarple
