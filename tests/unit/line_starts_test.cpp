#include <gtest/gtest.h>

#include <stop_token>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/range_jobs.hpp"
#include "format/byte_source.hpp"

namespace dezarple {
namespace {

// One long line; the read numbered `stopping_read` asks the search to stop.
class StoppingSource final : public ByteSource {
public:
    StoppingSource(std::string_view bytes, std::stop_source& stopper, int stopping_read)
        : memory_(bytes), stopper_(stopper), stopping_read_(stopping_read) {}
    std::size_t read(std::span<unsigned char> into) override { return memory_.read(into); }
    bool random_access() const override { return true; }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        if (++reads == stopping_read_) stopper_.request_stop();
        return memory_.read_at(offset, into);
    }
    int reads = 0;

private:
    MemorySource memory_;
    std::stop_source& stopper_;
    int stopping_read_;
};

// A search for a line start asked to stop gives up soon, not at the end of
// a long line, and keeps nothing that a later search would take as found.
TEST(LineStarts, ASearchAskedToStopGivesUpAndKeepsNothing) {
    const std::string bytes = std::string(1 << 20, 'a') + "\nb\n";
    std::stop_source stopper;
    StoppingSource source(bytes, stopper, 3);
    LineStarts starts(source);

    const LineStarts::Found given_up = starts.after(10, stopper.get_token());
    EXPECT_FALSE(given_up.start);
    EXPECT_FALSE(given_up.failed_at);
    EXPECT_LE(source.reads, 3);

    const LineStarts::Found found = starts.after(20);
    ASSERT_TRUE(found.start);
    EXPECT_EQ(*found.start, bytes.size() - 2);
}

// Reads counted, for the searches the last long one answers without a
// read; reads from `failing_from` on fail.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::string_view bytes) : memory_(bytes) {}
    std::size_t read(std::span<unsigned char> into) override { return memory_.read(into); }
    bool random_access() const override { return true; }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        ++reads;
        if (failing_from && offset >= *failing_from) throw Failed{read_failure(5)};
        return memory_.read_at(offset, into);
    }
    int reads = 0;
    std::optional<std::uint64_t> failing_from;

private:
    MemorySource memory_;
};

// What after() must give: just after the first line feed at or past
// `offset`, none where the text ends (0x1A) or the bytes do first.
std::optional<std::uint64_t> first_start_after(const std::string& bytes, std::uint64_t offset) {
    for (std::uint64_t at = offset; at < bytes.size(); ++at) {
        if (bytes[at] == '\x1a') return std::nullopt;
        if (bytes[at] == '\n') return at + 1;
    }
    return std::nullopt;
}

// Searches one after another, as the workers make them: each answer is the
// first line start after its offset, whether a long search before it is
// kept or not, and one inside a kept search's stretch reads nothing.
TEST(LineStarts, EverySearchFindsTheFirstLineStartAfterItsOffset) {
    const std::string long_line(10'000, 'a');
    const struct {
        const char* label;
        std::string bytes;
        std::vector<std::uint64_t> offsets;
    } cases[] = {
        // The kept search ends at 10'001: from there on the next line counts.
        {"a long line, then short ones", long_line + "\nb\nc\n", {0, 5, 9'999, 10'000, 10'001, 10'002, 10'003, 0}},
        {"searched from its middle", long_line + "\nb\n", {5'000, 4'999, 5'000, 10'000, 10'001}},
        {"no line feed to the end", long_line, {0, 1, 9'999, 10'000}},
        // Past the 0x1A there is no text, whatever a search from there would find.
        {"the text ends first", long_line + "\x1a\nb\n", {0, 20, 9'999, 10'000}},
        {"short lines only", "ab\ncd\n\nef", {0, 2, 3, 6, 7, 8, 11}},
    };
    for (const auto& c : cases) {
        CountingSource source(c.bytes);
        LineStarts starts(source);
        std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> kept;  // from, found
        for (const std::uint64_t offset : c.offsets) {
            SCOPED_TRACE(::testing::Message() << c.label << ", after " << offset);
            const int reads_before = source.reads;
            const LineStarts::Found found = starts.after(offset);
            const std::optional<std::uint64_t> expected = first_start_after(c.bytes, offset);
            EXPECT_EQ(found.start, expected);
            EXPECT_FALSE(found.failed_at);
            const bool inside_kept =
                kept && offset >= kept->first && (!kept->second || offset < *kept->second);
            if (inside_kept) {
                EXPECT_EQ(source.reads, reads_before) << "the kept search answers it";
            } else {
                const std::uint64_t searched = (expected ? *expected : c.bytes.size()) - offset;
                if (searched >= 4096) kept.emplace(offset, expected);
            }
        }
    }
}

// A read that fails is said, with where, and nothing is kept of it.
TEST(LineStarts, AFailedReadIsToldWithWhereItFailed) {
    const std::string bytes = std::string(10'000, 'a') + "\nb\n";
    CountingSource source(bytes);
    source.failing_from = 8192;
    LineStarts starts(source);
    const LineStarts::Found failed = starts.after(100);
    EXPECT_FALSE(failed.start);
    ASSERT_TRUE(failed.failed_at);
    EXPECT_EQ(*failed.failed_at, 100u + 2 * 4096);
    EXPECT_EQ(failed.error_number, 5);
    source.failing_from.reset();
    EXPECT_EQ(starts.after(100).start, std::optional<std::uint64_t>(10'001));
}

}  // namespace
}  // namespace dezarple
