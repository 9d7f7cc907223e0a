#include "encode/stretch_count.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "encode/piece_stats.hpp"
#include "threads/thread_start.hpp"

namespace dezarple {
namespace {

// What a stretch adds to the stats before it: its own, and the run it
// starts with, which may go on from the stretch before.
struct Stretch : PieceStats {
    std::uint64_t from = 0;
    std::optional<std::uint64_t> to;  // none: to the end of the source
    std::exception_ptr failed;
};

void count_stretch(ByteSource& source, std::size_t block, Stretch& stretch) {
    try {
        const auto buffer = std::make_unique<unsigned char[]>(block);
        bool leading = true;
        for (std::uint64_t at = stretch.from; !stretch.to || at < *stretch.to;) {
            const std::size_t want =
                stretch.to ? static_cast<std::size_t>(std::min<std::uint64_t>(block, *stretch.to - at)) : block;
            const std::size_t got = source.read_at(at, {buffer.get(), want});
            if (got == 0) break;
            const std::span<const unsigned char> bytes(buffer.get(), got);
            if (stretch.first < 0) stretch.first = bytes[0];
            if (leading) {
                const auto other = std::find_if(bytes.begin(), bytes.end(),
                                                [&](unsigned char b) { return b != stretch.first; });
                stretch.leading_run += static_cast<std::uint64_t>(other - bytes.begin());
                leading = other == bytes.end();
            }
            stretch.stats.add(bytes);
            at += got;
        }
    } catch (...) {
        stretch.failed = std::current_exception();
    }
}

}  // namespace

ByteStats count_in_stretches(ByteSource& source, std::uint64_t start, std::uint64_t size, unsigned stretches,
                             std::size_t block) {
    const unsigned count = std::max(1u, stretches);
    std::vector<Stretch> parts(count);
    for (unsigned i = 0; i < count; ++i) {
        parts[i].from = start + size / count * i;
        if (i + 1 < count) parts[i].to = start + size / count * (i + 1);
    }
    {
        std::vector<std::jthread> threads;
        std::vector<Stretch*> in_line{&parts[0]};
        for (unsigned i = 1; i < count; ++i) {
            try {
                threads.push_back(start_thread(ThreadUse::counting, [&source, block, part = &parts[i]] {
                    count_stretch(source, block, *part);
                }));
            } catch (const std::system_error&) {
                in_line.push_back(&parts[i]);
            } catch (const std::bad_alloc&) {
                in_line.push_back(&parts[i]);
            }
        }
        for (Stretch* part : in_line) count_stretch(source, block, *part);
    }
    ByteStats stats;
    for (const Stretch& part : parts) {
        if (part.failed) std::rethrow_exception(part.failed);
    }
    for (const Stretch& part : parts) append(stats, part);
    return stats;
}

}  // namespace dezarple
