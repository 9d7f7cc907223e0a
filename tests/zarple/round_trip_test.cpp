// decode(encode(x)) == x, in memory, over sources of every kind and size
// that matters to the line and block boundaries of both sides, every line
// keeping the writer's rules, whichever way the lines are written.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include "encode/code_table.hpp"
#include "encode/encode_source.hpp"
#include "restore/date_stamp.hpp"
#include "threads/thread_plan.hpp"
#include "threads/thread_start.hpp"
#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

struct Source {
    std::string label;
    Bytes bytes;
};

const std::vector<Source>& sources() {
    static const std::vector<Source> all = [] {
        std::vector<Source> made;
        made.push_back({"empty", {}});
        for (const unsigned v : {0x00u, 0x0Au, 0x0Du, 0x1Au, 0x20u, 0x40u, 0x41u, 0x7Fu, 0xFFu}) {
            made.push_back({"one byte " + std::to_string(v), {static_cast<unsigned char>(v)}});
            made.push_back({"run of " + std::to_string(v), Bytes(100'000, static_cast<unsigned char>(v))});
        }
        made.push_back({"blanks", Bytes(10'000, ' ')});
        made.push_back({"zeros", Bytes(10'000, 0)});
        made.push_back({"every byte value", every_byte_value()});
        Bytes twice = every_byte_value();
        for (unsigned i = 0; i < 256; ++i) twice.push_back(static_cast<unsigned char>(255 - i));
        made.push_back({"every byte value, up and down", twice});
        made.push_back({"text", sample_text(500)});
        made.push_back({"more text", sample_text(3000)});
        made.push_back({"CR LF pairs", bytes_of(std::string(5000, '\r') + std::string(5000, '\n') + "\r\n\r\n\x1a")});
        // Sizes around one line of one-character codes (75), a text-input
        // block (64 KiB) and an output block (256 KiB), and past the least
        // that an encoder on enough processors gives line workers.
        unsigned seed = 1;
        for (const std::size_t size : {1u, 2u, 74u, 75u, 76u, 150u, 151u, 4096u, 50'000u, 65'535u, 65'536u,
                                       65'537u, 262'143u, 262'144u, 262'145u, 1'000'003u}) {
            made.push_back({"random " + std::to_string(size), random_bytes(size, seed++)});
        }
        // Long and short runs of skewed values put blanks and escape pairs at
        // every place of a line.
        for (unsigned s = 0; s < 20; ++s) {
            made.push_back({"skewed runs, seed " + std::to_string(s), skewed_runs(20'000, s, 1 + s * 3)});
        }
        for (unsigned s = 0; s < 200; ++s) {
            made.push_back({"short skewed runs, seed " + std::to_string(s), skewed_runs(3000, s, 1 + s % 40)});
        }
        made.push_back({"long skewed runs", skewed_runs(700'000, 77, 40)});
        // An escape that only runs of 37, each on a line of its own, allow.
        const std::size_t rest = full_runs_rest_size(0xC5);
        made.push_back({"runs of 37 at the start, within and before the last byte",
                        full_runs_source(0xC5, {{0, 0xFE}, {full_runs_prefix(), 0x7F}, {rest / 2, 0xA0},
                                                {rest, 0xFE}})});
        // Each of them at another place of its line, the line before it
        // ending early by as many characters.
        std::vector<FullRun> runs;
        const unsigned char after[] = {0xFE, 0x7F, 0xA0, 0xE1};
        for (std::size_t at = full_runs_prefix(); at < rest; at += 997) runs.push_back({at, after[at % 4]});
        made.push_back({"runs of 37 all through", full_runs_source(0xC5, runs)});
        return made;
    }();
    return all;
}

// How the lines are written: by the encoder, as a run on that many
// processors writes them, or by the writer itself on workers, fed by put()
// or read into its blocks in place.
struct Way {
    std::string name;
    unsigned processors = 0;  // 0: the writer itself, with `threads`
    WriterThreads threads{};
    bool in_place = false;
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

std::atomic<int> mapping_starts{0};

void count_mapping(ThreadUse use) {
    if (use == ThreadUse::mapping) ++mapping_starts;
}

std::string encode_on(const Bytes& bytes, const EncodeSettings& settings, unsigned processors) {
    mapping_starts = 0;
    const ScopedThreadStartCheck counting(count_mapping);
    std::string file = encode_mapped_text(bytes, settings, processors);
    // The lines are written on workers exactly where the plan gives them.
    EXPECT_EQ(mapping_starts > 0, ThreadPlan(processors).line_writers(bytes.size()) > 0)
        << processors << " processors, " << bytes.size() << " bytes";
    return file;
}

class StringSink final : public ByteSink {
public:
    void write(std::span<const unsigned char> bytes) override { text.append(bytes.begin(), bytes.end()); }
    std::string text;
};

std::string write_on_workers(const Bytes& bytes, const EncodeSettings& settings, const Way& way) {
    ByteStats stats;
    stats.add(bytes);
    const std::optional<CodeTable> table = choose_codes(stats, settings.codes);
    if (!table) {
        ADD_FAILURE() << "no map";
        return {};
    }
    StringSink sink;
    {
        OutputBuffer buffer(sink, 64 * 1024);
        MappedTextWriter writer(buffer, *table, way.threads);
        // Else it writes in line, which would pass for it.
        EXPECT_EQ(writer.workers(), way.threads.workers);
        const WholeFileSum whole{stats.total, stats.crc};
        writer.write_header(settings, &whole);
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t n = std::min<std::size_t>(bytes.size() - at, 4099);
            if (way.in_place) {
                const std::span<unsigned char> space = writer.space();
                if (space.empty()) {
                    ADD_FAILURE() << "no space in the writer's blocks, " << at << " bytes in";
                    return {};
                }
                n = std::min(n, space.size());
                std::copy_n(bytes.data() + at, n, space.data());
                writer.added(n);
            } else {
                writer.put(std::span<const unsigned char>(bytes.data() + at, n));
            }
            at += n;
        }
        writer.finish();
        buffer.flush();
        // What was written, the workers' pieces joined in order, gives the
        // record again.
        EXPECT_EQ(writer.written(), (WholeFileSum{bytes.size(), stats.crc}));
    }
    return std::move(sink.text);
}

class EveryWriter : public ::testing::TestWithParam<Way> {};

INSTANTIATE_TEST_SUITE_P(
    RoundTrip, EveryWriter,
    ::testing::Values(Way{"InLine", 1}, Way{"TwoProcessors", 2}, Way{"ThreeProcessors", 3}, Way{"FourProcessors", 4},
                      Way{"EightProcessors", 8}, Way{"SixtyFourProcessors", 64},
                      // Blocks of the least size and more, so that small
                      // sources are shared out too.
                      Way{"OneWorker", 0, {1, 1, 100}}, Way{"ThreeWorkersInPlace", 0, {3, 4096, 1000}, true},
                      Way{"SevenWorkers", 0, {7, 20'000, 2000}},
                      Way{"ThreeWorkersPortable", 0, {3, 20'000, 2000, SimdLevel::portable}}),
    [](const ::testing::TestParamInfo<Way>& way) { return way.param.name; });

TEST_P(EveryWriter, KeepsTheLineRulesAndGivesEverySourceBack) {
    const Way& way = GetParam();
    const EncodeSettings settings = settings_for("SOME.BIN");
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.label);
        const std::string file = way.processors > 0 ? encode_on(source.bytes, settings, way.processors)
                                                    : write_on_workers(source.bytes, settings, way);
        ASSERT_EQ(rule_breaks(file), std::vector<std::string>{});
        const Decoded decoded = decode(file);
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_EQ(decoded.out, "Writing SOME.BIN\n");
        EXPECT_EQ(decoded.name, "SOME.BIN");
        EXPECT_TRUE(decoded.bytes == source.bytes) << decoded.bytes.size() << " bytes came back";
        // Any way writes the same bytes.
        if (way.processors != 1) {
            EXPECT_TRUE(file == encode_mapped_text(source.bytes, settings)) << "not as in line";
        }
    }
}

void expect_stamp(const Decoded& decoded, const DateTime& date) {
    ASSERT_TRUE(decoded.stamp.has_value());
    const PackedStamp expected = pack_stamp(date);
    EXPECT_EQ(decoded.stamp->date, expected.date);
    EXPECT_EQ(decoded.stamp->time, expected.time);
}

TEST(RoundTrip, SurvivesAnyReadBlockEdge) {
    const Bytes bytes = skewed_runs(3000, 99, 20);
    const std::string file = encode_mapped_text(bytes, settings_for());
    // The file is mapped once and just the size of the pieces given to decode changes, so a
    // failure points at the reading side.
    for (const std::size_t chunk : {1u, 2u, 79u, 80u, 81u, 4096u}) {
        SCOPED_TRACE(chunk);
        const Decoded decoded = decode(file, chunk);
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_TRUE(decoded.bytes == bytes);
    }
}

TEST(RoundTrip, StampCarriesDateTimeAndName) {
    const std::string file = encode_mapped_text(bytes_of("x"), settings_for("A.B"));
    EXPECT_EQ(file.substr(file.find('\n') + 1, 24), "07/14/2003 15:09:27 A.B\n");
    const Decoded decoded = decode(file);
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    expect_stamp(decoded, DateTime{7, 14, 2003, 15, 9, 27});
}

TEST(RoundTrip, LongestStoredNameIsCarried) {
    // The longest name accepted; the next test refuses one character more.
    const std::string name(FileStamp::max_name_length, 'n');
    const Decoded decoded = decode(encode_mapped_text(bytes_of("abc"), settings_for(name)));
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    EXPECT_EQ(decoded.name, name);
}

TEST(RoundTrip, RefusesWhatTheStampCannotCarry) {
    for (const std::string& name : {std::string(), std::string("a b"), std::string("a\tb"),
                                   std::string("a\x01"), std::string("dir/x"), std::string("d\\x"),
                                   std::string("c:x"), std::string("."), std::string(".."),
                                   std::string(FileStamp::max_name_length + 1, 'n')}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(encode_mapped_text(bytes_of("x"), settings_for(name)), std::invalid_argument);
    }
    EncodeSettings wide = settings_for();
    wide.stamp.date.year = 10000;
    EXPECT_THROW(encode_mapped_text(bytes_of("x"), wide), std::invalid_argument);
    EncodeSettings negative = settings_for();
    negative.stamp.date.second = -1;
    EXPECT_THROW(encode_mapped_text(bytes_of("x"), negative), std::invalid_argument);
}

TEST(RoundTrip, OddDatesStillScanBack) {
    // The in-memory encoder does not judge the calendar, so tests of the
    // decoder can make any stamp.
    EncodeSettings odd = settings_for();
    odd.stamp.date.month = 13;
    odd.stamp.date.day = 0;
    odd.stamp.date.year = 1979;
    const Decoded decoded = decode(encode_mapped_text(bytes_of("x"), odd));
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    expect_stamp(decoded, DateTime{13, 0, 1979, 15, 9, 27});
}

}  // namespace
}  // namespace dezarple

namespace dezarple {
namespace {

using namespace dezarple::testing;

// A source whose second pass meets other bytes than the first.
class ChangingTwice final : public SourceTwice {
public:
    ChangingTwice(std::string_view first, std::string_view second) : first_(first), second_(second), size_(first.size()) {}
    ByteSource& first_pass() override { return first_; }
    ByteSource& second_pass() override { return second_; }
    std::uint64_t expected_size() const override { return size_; }

private:
    MemorySource first_;
    MemorySource second_;
    std::uint64_t size_;
};

class DiscardingSink final : public MappedTextSink, ByteSink {
public:
    OutputBuffer& open(std::uint64_t) override { return buffer_; }
    void write(std::span<const unsigned char>) override {}

private:
    OutputBuffer buffer_{*this};
};

TEST(RoundTrip, ASourceReorderedBetweenThePassesIsRefused) {
    // Two bytes swapped where neither meets its like: every count, run and
    // the last byte stay, and only the CRC-32 tells.
    const Bytes bytes = sample_text(60'000);
    const std::string first(bytes.begin(), bytes.end());
    std::size_t i = first.size() / 3, j = 2 * first.size() / 3;
    const auto alone = [&](std::size_t at, char a, char b) {
        return first[at - 1] != a && first[at + 1] != a && first[at - 1] != b && first[at + 1] != b;
    };
    while (!(first[i] != first[j] && alone(i, first[i], first[j]) && alone(j, first[i], first[j]))) ++j;
    std::string second = first;
    std::swap(second[i], second[j]);
    for (const unsigned processors : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        ChangingTwice source(first, second);
        DiscardingSink sink;
        try {
            encode_source(source, sink, settings_for(), ThreadPlan(processors));
            ADD_FAILURE() << "no failure";
        } catch (const Failed& failed) {
            EXPECT_EQ(failed.failure.kind, FailureKind::source_changed);
        }
    }
}

// A source whose runs of 37 no longer fit on the second pass fails as a
// changed source, whichever way the lines are written, and no line written
// before that ends in a blank or splits a pair.
TEST(RoundTrip, ARunOf37ThatNoLongerFitsIsAChangedSource) {
    constexpr unsigned char escape = 0xC5;
    const std::size_t at = full_runs_prefix() + 5000;
    const Bytes good = full_runs_source(escape, {{full_runs_prefix(), 0xFE}, {at, 0xFE}});
    ByteStats stats;
    stats.add(good);
    const auto table = choose_codes(stats, CodeRange::any);
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->map.escape(), escape);
    const std::size_t follower = at + 37 + 38;
    ASSERT_EQ(good[follower], 0xFE);
    ASSERT_EQ(table->codes[0x00].length, 2);
    const auto changed = [&](std::size_t where, unsigned char to) {
        Bytes bytes = good;
        bytes[where] = to;
        return bytes;
    };
    const struct {
        const char* label;
        Bytes second;
    } cases[] = {
        {"before a code of two", changed(follower, 0x00)},
        {"before the blank", changed(follower, table->map[0x20])},
        {"a run of 38", changed(follower, escape)},
        {"at the end", [&] {
             Bytes bytes = good;
             bytes.insert(bytes.end(), 37, escape);
             bytes.erase(bytes.begin(), bytes.begin() + 37);
             return bytes;
         }()},
    };
    const WriterThreads ways[] = {{0}, {1, 1, 100}, {3, 4096, 1000}, {7, 20'000, 2000},
                                  {3, 20'000, 2000, SimdLevel::portable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string first(good.begin(), good.end());
        const std::string second(c.second.begin(), c.second.end());
        for (const unsigned processors : {1u, 4u}) {
            ChangingTwice source(first, second);
            DiscardingSink sink;
            try {
                encode_source(source, sink, settings_for(), ThreadPlan(processors));
                ADD_FAILURE() << "no failure on " << processors << " processors";
            } catch (const Failed& failed) {
                EXPECT_EQ(failed.failure.kind, FailureKind::source_changed);
            }
        }
        for (const WriterThreads& threads : ways) {
            SCOPED_TRACE(std::to_string(threads.workers) + " workers");
            StringSink sink;
            try {
                // Small, so that the lines before the fault reach the sink.
                OutputBuffer buffer(sink, 1024);
                MappedTextWriter writer(buffer, *table, threads);
                const WholeFileSum whole{stats.total, stats.crc};
                writer.write_header(settings_for(), &whole);
                for (std::size_t from = 0; from < c.second.size(); from += 4099) {
                    writer.put(std::span<const unsigned char>(c.second).subspan(
                        from, std::min<std::size_t>(4099, c.second.size() - from)));
                }
                writer.finish();
                ADD_FAILURE() << "no failure";
            } catch (const Failed& failed) {
                EXPECT_EQ(failed.failure.kind, FailureKind::source_changed);
            }
            // What reached the sink is whole lines that keep the rules.
            const std::string_view text = sink.text;
            ASSERT_GT(text.size(), 10'000u);
            EXPECT_EQ(rule_breaks(text.substr(0, text.rfind('\n') + 1)), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace dezarple
