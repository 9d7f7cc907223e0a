// The encoder's choice of escape and map: every byte that occurs has a code
// that decodes to it, and the most frequent bytes have the short codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "encode/code_table.hpp"
#include "encode/mapped_text_writer.hpp"
#include "format/format.hpp"
#include "sorting_planner.hpp"
#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

ByteStats stats_of(const Bytes& bytes) {
    ByteStats stats;
    stats.add(bytes);
    return stats;
}

// What the decoder makes of a code.
unsigned decoded_byte(const CodeTable& table, const Code& code) {
    const unsigned escape = table.map.escape();
    const unsigned first = code.chars[0];
    if (code.length == 1) return table.map[first];
    const unsigned second = code.chars[1];
    return table.map[second == escape ? escape : second - format::escape_bias];
}

// Characters beyond one per byte that the codes cost, line ends aside.
std::uint64_t extra_characters(const CodeTable& table, const ByteStats& stats) {
    std::uint64_t extra = 0;
    for (unsigned b = 0; b < 256; ++b) extra += stats.counts[b] * (table.codes[b].length - 1u);
    return extra;
}

std::uint64_t sum_of_smallest(std::vector<std::uint64_t> counts, std::size_t n) {
    std::sort(counts.begin(), counts.end());
    return std::accumulate(counts.begin(), counts.begin() + static_cast<long>(n), std::uint64_t{0});
}

// Each value `count(v)` times, dealt out in rounds so that runs stay short.
template <typename Count>
Bytes interleaved(Count count) {
    Bytes bytes;
    for (std::size_t round = 0;; ++round) {
        bool any = false;
        for (unsigned v = 0; v < 256; ++v) {
            if (round < count(v)) {
                bytes.push_back(static_cast<unsigned char>(v));
                any = true;
            }
        }
        if (!any) return bytes;
    }
}

void expect_sound(const CodeTable& table, const ByteStats& stats, bool printable = false) {
    const unsigned escape = table.map.escape();
    if (table.has_escape && !printable) {
        EXPECT_TRUE(is_code_character(escape) && escape >= 0x40 && escape != 0x9F) << escape;
    }
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const Code& code = table.codes[b];
        if (stats.counts[b] > 0) {
            ASSERT_GT(code.length, 0);
        }
        if (code.length == 0) continue;
        EXPECT_EQ(decoded_byte(table, code), b);
        EXPECT_TRUE(is_code_character(code.chars[0]));
        if (code.length == 1) {
            EXPECT_TRUE(!table.has_escape || code.chars[0] != escape);
        } else {
            EXPECT_TRUE(table.has_escape && code.chars[0] == escape && is_code_character(code.chars[1]));
        }
        const Code& end = table.line_end[b];
        if (end.length > 0) {
            EXPECT_FALSE(end.ends_in_blank());
            EXPECT_EQ(decoded_byte(table, end), b);
        } else {
            // Only a code that ends in a blank lacks a line-end form, and only
            // a byte whose runs fit on a line and that does not end the file.
            EXPECT_TRUE(code.ends_in_blank());
            EXPECT_NE(stats.last, static_cast<int>(b));
        }
    }
}

TEST(CodeTable, RandomBytesGiveTheRarest34TwoCharacters) {
    const Bytes bytes = random_bytes(200'000, 5);
    const ByteStats stats = stats_of(bytes);
    const auto table = choose_codes(stats, CodeRange::any);
    ASSERT_TRUE(table.has_value());
    expect_sound(*table, stats);
    ASSERT_TRUE(table->has_escape);
    const std::vector<std::uint64_t> counts(stats.counts.begin(), stats.counts.end());
    EXPECT_EQ(extra_characters(*table, stats), sum_of_smallest(counts, 34));
    std::size_t one_char = 0;
    for (const Code& code : table->codes) one_char += code.length == 1;
    EXPECT_EQ(one_char, 222u);
}

TEST(CodeTable, TextNeedsNoEscapeAtAll) {
    const ByteStats stats = stats_of(sample_text(200));
    const auto table = choose_codes(stats, CodeRange::any);
    ASSERT_TRUE(table.has_value());
    expect_sound(*table, stats);
    EXPECT_EQ(extra_characters(*table, stats), 0u);
    // Every byte value stays reachable, and printable text reads as itself.
    for (unsigned b = 0; b < 256; ++b) EXPECT_GT(table->codes[b].length, 0) << b;
    for (const char text : std::string_view("The quick brown fox, \"jumps\"")) {
        const auto c = static_cast<unsigned char>(text);
        if (c != ' ') {
            EXPECT_EQ(table->codes[c].chars[0], c);
        }
    }
}

TEST(CodeTable, AsManyOneCharacterBytesAsTheFormatAllows) {
    // 223 values fit one-character codes when no escape is needed; the 224th
    // and on cost a second character each, the rarest first.
    for (const unsigned distinct : {222u, 223u, 224u, 230u, 255u}) {
        SCOPED_TRACE(distinct);
        Bytes bytes;
        std::vector<std::uint64_t> counts;
        for (unsigned v = 0; v < distinct; ++v) {
            bytes.insert(bytes.end(), 10 + v, static_cast<unsigned char>(v));
            counts.push_back(10 + v);
        }
        const ByteStats stats = stats_of(bytes);
        const auto table = choose_codes(stats, CodeRange::any);
        ASSERT_TRUE(table.has_value());
        expect_sound(*table, stats);
        const std::size_t two_char = distinct <= 223 ? 0 : distinct - 222;
        EXPECT_EQ(extra_characters(*table, stats), sum_of_smallest(counts, two_char));
    }
}

TEST(CodeTable, RarestBytesBelowTheEscapeRangeCostTheRarestEscapeCandidate) {
    // The escape must be 0x40 or above, so when the 34 rarest bytes all lie
    // below that, the escape is the rarest byte above, and 33 others pay.
    const Bytes bytes = interleaved([](unsigned v) -> std::size_t { return v < 0x40 ? 1 + v : 2000 - v; });
    const ByteStats stats = stats_of(bytes);
    const auto table = choose_codes(stats, CodeRange::any);
    ASSERT_TRUE(table.has_value());
    expect_sound(*table, stats);
    const std::vector<std::uint64_t> low(stats.counts.begin(), stats.counts.begin() + 0x40);
    std::uint64_t rarest_candidate = UINT64_MAX;
    for (unsigned v = 0x40; v < 256; ++v) {
        if (v != 0x7F && v != 0x9F) rarest_candidate = std::min(rarest_candidate, stats.counts[v]);
    }
    EXPECT_EQ(extra_characters(*table, stats), sum_of_smallest(low, 33) + rarest_candidate);
}

TEST(CodeTable, EscapeByteWithLongRunsIsNotChosen) {
    // The rarest candidates (0x40 to 0x5F) come only in runs of 40: as the
    // escape, whose code ends in a blank, none could end a line in its run.
    Bytes bytes = interleaved([](unsigned v) -> std::size_t { return v >= 0x40 && v < 0x60 ? 0 : 100; });
    for (unsigned v = 0x40; v < 0x60; ++v) bytes.insert(bytes.end(), 40, static_cast<unsigned char>(v));
    bytes.push_back(0);
    const ByteStats stats = stats_of(bytes);
    const auto table = choose_codes(stats, CodeRange::any);
    ASSERT_TRUE(table.has_value());
    expect_sound(*table, stats);
    EXPECT_TRUE(table->map.escape() >= 0x60);
}

TEST(CodeTable, UnusedValueGivesTheEscapeByteASlot) {
    // Every candidate runs long, but one value below 0x40 never occurs: its
    // slot takes the escape byte, so every byte has a code that can end a line.
    Bytes bytes;
    for (unsigned v = 1; v < 256; ++v) bytes.insert(bytes.end(), 40, static_cast<unsigned char>(v));
    const ByteStats stats = stats_of(bytes);
    const auto table = choose_codes(stats, CodeRange::any);
    ASSERT_TRUE(table.has_value());
    expect_sound(*table, stats);
    for (unsigned b = 1; b < 256; ++b) EXPECT_GT(table->line_end[b].length, 0) << b;
}

TEST(CodeTable, NoMapWhenEveryEscapeCandidateRunsTooLong) {
    Bytes bytes;
    for (unsigned v = 0; v < 256; ++v) bytes.insert(bytes.end(), 38, static_cast<unsigned char>(v));
    EXPECT_FALSE(choose_codes(stats_of(bytes), CodeRange::any).has_value());
    try {
        encode_mapped_text(bytes, settings_for());
        ADD_FAILURE() << "data that no map carries was encoded";
    } catch (const Failed& failed) {
        EXPECT_EQ(failed.failure.kind, FailureKind::data_unmappable);
    }

    // A run of 36 still fits on a line with the code after it.
    Bytes fits;
    for (unsigned v = 0; v < 256; ++v) fits.insert(fits.end(), 36, static_cast<unsigned char>(v));
    fits.push_back(0);
    const auto table = choose_codes(stats_of(fits), CodeRange::any);
    ASSERT_TRUE(table.has_value());
    const Decoded decoded = decode(encode_mapped_text(fits, settings_for()));
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    EXPECT_TRUE(decoded.bytes == fits);
}

// With all 256 values the escape byte's only code, the escape and a blank,
// ends no line, so each of its runs must share one line with a code after
// it: a run of 37 fills the 75 code characters only before a one-character
// code, and a run of 38 never fits.
TEST(CodeTable, ARunOf37FillsALineOnlyBeforeAOneCharacterCode) {
    Bytes fits;
    for (unsigned v = 0; v < 256; ++v) fits.insert(fits.end(), 36, static_cast<unsigned char>(v));
    fits.push_back(0);
    const auto table = choose_codes(stats_of(fits), CodeRange::any);
    ASSERT_TRUE(table.has_value());
    const auto escape = static_cast<unsigned char>(table->map.escape());
    ASSERT_EQ(table->codes[escape].length, 2);
    ASSERT_TRUE(table->codes[escape].ends_in_blank());
    std::optional<unsigned char> one, two;
    for (unsigned b = 0; b < 256; ++b) {
        if (b == escape) continue;
        const Code& code = table->codes[b];
        if (code.length == 1 && !code.ends_in_blank() && !one) one = static_cast<unsigned char>(b);
        if (code.length == 2 && !two) two = static_cast<unsigned char>(b);
    }
    ASSERT_TRUE(one && two);

    const struct {
        const char* label;
        std::size_t run;
        unsigned char after;
        bool written;
    } cases[] = {
        {"37 before a one-character code", 37, *one, true},
        {"37 before a two-character code", 37, *two, false},
        {"38 before a one-character code", 38, *one, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // After a byte, so that the run starts within a line and the line
        // before it must end early.
        Bytes bytes{*one};
        bytes.insert(bytes.end(), c.run, escape);
        bytes.push_back(c.after);
        bytes.push_back(*one);
        std::string file;
        struct StringSink final : ByteSink {
            void write(std::span<const unsigned char> b) override { text->append(b.begin(), b.end()); }
            std::string* text;
        } sink;
        sink.text = &file;
        try {
            OutputBuffer buffer(sink, 4096);
            MappedTextWriter writer(buffer, *table);
            writer.write_header(settings_for());
            writer.put(bytes);
            writer.finish();
            buffer.flush();
            EXPECT_TRUE(c.written) << "a line held what none can";
        } catch (const Failed& failed) {
            EXPECT_FALSE(c.written);
            EXPECT_EQ(failed.failure.kind, FailureKind::source_changed);
            continue;
        }
        const Decoded decoded = decode(file);
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_TRUE(decoded.bytes == bytes);
        // The run's line holds 79 characters: the check field, 37 pairs and one.
        std::string run_line;
        for (std::size_t k = 0; k < c.run; ++k) run_line += {static_cast<char>(escape), ' '};
        run_line += static_cast<char>(table->codes[c.after].chars[0]);
        const std::size_t at = file.find(run_line + "\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(file[at - format::payload_start - 1], '\n');
    }
}

// Where no escape's runs fit on a line whatever follows them, one whose
// runs of 37 are each followed by a one-character code other than the
// blank is taken; any other is refused.
TEST(CodeTable, AnEscapeWhoseRunsFillALineIsTakenWhereEachIsFollowedByACodeOfOne) {
    constexpr unsigned char escape = 0xC5;
    const std::size_t prefix = full_runs_prefix();
    const std::size_t size = full_runs_rest_size(escape);
    const Bytes good = full_runs_source(escape, {{prefix + 500, 0xFE}});
    const auto good_table = choose_codes(stats_of(good), CodeRange::any);
    ASSERT_TRUE(good_table.has_value());
    // Bytes that the same counts give a code of two, and the blank: the
    // follower swapped with one of them elsewhere keeps every count.
    const unsigned char two = 0x00;
    ASSERT_EQ(good_table->codes[two].length, 2);
    const unsigned char blank_byte = good_table->map[0x20];
    ASSERT_NE(blank_byte, 0x20);
    const auto swapped = [&](unsigned char other) -> Bytes {
        Bytes bytes = good;
        const std::size_t follower = prefix + 500 + 37;
        EXPECT_EQ(bytes[follower], 0xFE);
        const auto at = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(prefix), bytes.end(), other);
        EXPECT_NE(at, bytes.end()) << unsigned{other};
        if (at != bytes.end()) std::swap(bytes[follower], *at);
        EXPECT_TRUE(stats_of(bytes).longest_run == stats_of(good).longest_run);
        return bytes;
    };
    const struct {
        const char* label;
        Bytes bytes;
        bool mapped;
    } cases[] = {
        {"at the start", full_runs_source(escape, {{0, 0x7F}}), true},
        {"in the middle, before the next byte", full_runs_source(escape, {{size / 2, std::nullopt}}), true},
        {"before the last byte", full_runs_source(escape, {{size, 0xFE}}), true},
        {"several, with other codes after them",
         full_runs_source(escape, {{0, 0xFE}, {prefix + 1, 0xA0}, {size / 3, 0x7F}, {size / 3, 0x7F}, {size, 0xFE}}),
         true},
        {"a run of 36 beside them", full_runs_source(escape, {{prefix, 0xFE}, {size / 2, 0x7F, 36}}), true},
        {"before a code of two", swapped(two), false},
        {"before the blank", swapped(blank_byte), false},
        {"at the end", full_runs_source(escape, {{prefix, 0xFE}, {size, std::nullopt}}), false},
        {"a run of 38", full_runs_source(escape, {{prefix, 0xFE}, {size / 2, 0x7F, 38}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ByteStats stats = stats_of(c.bytes);
        const auto table = choose_codes(stats, CodeRange::any);
        if (!c.mapped) {
            EXPECT_FALSE(table.has_value());
            EXPECT_THROW(encode_mapped_text(c.bytes, settings_for()), Failed);
            continue;
        }
        ASSERT_TRUE(table.has_value());
        expect_sound(*table, stats);
        EXPECT_EQ(table->map.escape(), escape);
        const std::string file = encode_mapped_text(c.bytes, settings_for());
        EXPECT_EQ(rule_breaks(file), std::vector<std::string>{});
        const Decoded decoded = decode(file);
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_TRUE(decoded.bytes == c.bytes);
    }
}

// An escape whose runs fill a line is taken only where no other can be,
// though it costs fewer characters: a source mapped before keeps its map.
TEST(CodeTable, AnEscapeWhoseRunsFitAnywhereWinsOverOneWhoseRunsFillALine) {
    constexpr unsigned char escape = 0xC5;
    Bytes bytes = full_runs_source(escape, {{full_runs_prefix() + 10, 0xFE}});
    // 0xFE, a frequent byte, whose run of 38 becomes one of 36 and one.
    const auto run = std::search_n(bytes.begin(), bytes.end(), 38, 0xFE);
    ASSERT_NE(run, bytes.end());
    *(run + 36) = 0x00;
    const ByteStats stats = stats_of(bytes);
    const auto table = choose_codes(stats, CodeRange::any);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->map.escape(), 0xFE);
    // The other costs fewer: it is among the 34 rarest values, which cost
    // the same whichever of them is the escape.
    EXPECT_LT(stats.counts[escape], stats.counts[0xFE]);
}

TEST(CodeTable, EscapeByteNeverEndsTheFile) {
    // All values occur, so the escape byte's only code ends in a blank: the
    // last byte of the file is never chosen.
    Bytes bytes = random_bytes(100'000, 8);
    const ByteStats first = stats_of(bytes);
    const unsigned chosen = choose_codes(first, CodeRange::any)->map.escape();
    bytes.push_back(static_cast<unsigned char>(chosen));
    const ByteStats stats = stats_of(bytes);
    const auto table = choose_codes(stats, CodeRange::any);
    ASSERT_TRUE(table.has_value());
    expect_sound(*table, stats);
    EXPECT_NE(table->map.escape(), chosen);
}

// A printable map codes each printable byte that occurs as itself (but the
// escape, when the source leaves no printable character for it), and no
// byte that occurs with a character above 0x7E.
void expect_printable(const CodeTable& table, const ByteStats& stats) {
    const unsigned escape = table.map.escape();
    bool unused_printable = false;
    for (unsigned c = 0x21; c <= 0x7E; ++c) unused_printable = unused_printable || stats.counts[c] == 0;
    if (table.has_escape) {
        EXPECT_TRUE(escape > 0x20 && escape <= 0x7E) << escape;
        if (unused_printable) {
            EXPECT_EQ(stats.counts[escape], 0u) << escape;
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        if (stats.counts[b] == 0) continue;
        SCOPED_TRACE(b);
        const Code& code = table.codes[b];
        for (std::size_t i = 0; i < code.length; ++i) EXPECT_TRUE(is_printable_code_character(code.chars[i]));
        if (is_printable_code_character(b) && (!table.has_escape || b != escape)) {
            EXPECT_EQ(code.length, 1);
            EXPECT_EQ(code.chars[0], b);
        }
    }
}

// The fewest characters beyond one per byte that a printable map can cost
// when each printable byte that occurs keeps its character, found by trying
// every escape and every choice of the bytes that get a character of their
// own; an escape that the source does not use comes first. Line ends aside;
// '@' is left out, as the sources here use it so often that it never is the
// cheapest escape.
std::uint64_t fewest_printable_extra(const ByteStats& stats) {
    std::vector<unsigned> others;
    std::size_t free_characters = 0;
    for (unsigned b = 0; b < 256; ++b) {
        if (is_printable_code_character(b)) {
            free_characters += stats.counts[b] == 0;
        } else if (stats.counts[b] > 0) {
            others.push_back(b);
        }
    }
    if (others.size() <= free_characters) return 0;
    std::optional<std::uint64_t> best_unused, best_used;
    for (unsigned escape = 0x21; escape <= 0x7E; ++escape) {
        if (escape == '@') continue;
        const bool used = stats.counts[escape] > 0;
        std::vector<unsigned> needing = others;
        if (used) needing.push_back(escape);
        const std::size_t one = free_characters - (used ? 0 : 1);
        const std::size_t pairs = escape < 0x40 ? 31 : 32;
        std::optional<std::uint64_t>& best = used ? best_used : best_unused;
        for (unsigned mask = 0; mask < (1u << needing.size()); ++mask) {
            std::size_t own = 0;
            std::size_t paired = 0;
            std::uint64_t extra = 0;
            bool escape_paired = false;
            for (std::size_t i = 0; i < needing.size(); ++i) {
                if (mask & (1u << i)) {
                    ++own;
                } else {
                    ++paired;
                    extra += stats.counts[needing[i]];
                    escape_paired = escape_paired || needing[i] == escape;
                }
            }
            // The escape byte may fall back on its pair with the blank.
            const bool fits = own <= one && (paired <= pairs || (paired == pairs + 1 && escape_paired));
            if (fits && (!best || extra < *best)) best = extra;
        }
    }
    return best_unused ? *best_unused : best_used.value_or(UINT64_MAX);
}

TEST(CodeTable, PrintableMapIsTheSmallestOfItsKind) {
    // Small sets of bytes that need codes besides the printable ones, and a
    // few printable characters left free, or none.
    std::mt19937 generator(77);
    const auto below = [&](unsigned n) { return static_cast<unsigned>(generator() % n); };
    for (unsigned seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(seed);
        std::array<std::size_t, 256> counts{};
        for (unsigned c = 0x20; c <= 0x7E; ++c) counts[c] = 1 + below(40);
        counts['@'] = 1000;
        const unsigned left_free = below(7);
        for (unsigned i = 0; i < left_free; ++i) counts[0x20 + below(95)] = 0;
        counts['@'] = 1000;
        const unsigned others = below(13);
        for (unsigned i = 0; i < others; ++i) {
            const unsigned value = below(2) ? below(0x20) : 0x7F + below(0x81);
            counts[value] = 1 + below(60);
        }
        const Bytes bytes = interleaved([&](unsigned v) { return counts[v]; });
        const ByteStats stats = stats_of(bytes);
        const auto table = choose_codes(stats);
        ASSERT_TRUE(table.has_value());
        expect_sound(*table, stats, true);
        expect_printable(*table, stats);
        EXPECT_EQ(extra_characters(*table, stats), fewest_printable_extra(stats));
    }
}

TEST(CodeTable, PrintableBytesOfTextStandForThemselves) {
    const std::string accents = "caf\xC3\xA9, na\xC3\xAFve, \xC3\xA0 bient\xC3\xB4t, Stra\xC3\x9F" "e\r\n";
    for (const Bytes& text : {sample_text(300), bytes_of(accents + accents), bytes_of(std::string(500, ' ') + "x"),
                              interleaved([](unsigned v) -> std::size_t { return v >= 0x20 && v < 0x7F ? 3 : 0; })}) {
        const ByteStats stats = stats_of(text);
        const auto table = choose_codes(stats);
        ASSERT_TRUE(table.has_value());
        expect_sound(*table, stats, true);
        expect_printable(*table, stats);
        EXPECT_EQ(extra_characters(*table, stats), 0u);
    }
}

// Where two choices differ: empty when the tables are the same.
std::string table_difference(const std::optional<CodeTable>& got, const std::optional<CodeTable>& want) {
    if (got.has_value() != want.has_value()) return got ? "a table where none was chosen" : "no table";
    if (!got) return {};
    if (got->has_escape != want->has_escape) return "has_escape";
    for (unsigned i = 0; i < 256; ++i) {
        const auto same = [](const Code& a, const Code& b) { return a.length == b.length && a.chars == b.chars; };
        if (got->map[i] != want->map[i]) return "map entry " + std::to_string(i);
        if (!same(got->codes[i], want->codes[i])) return "code of byte " + std::to_string(i);
        if (!same(got->line_end[i], want->line_end[i])) return "line-end code of byte " + std::to_string(i);
    }
    return {};
}

// Counts of `count(v)` for each value, in runs no longer than `run`.
template <typename Count>
ByteStats shaped(Count count, std::uint64_t run = 1, int last = -1) {
    ByteStats stats;
    for (unsigned v = 0; v < 256; ++v) {
        stats.counts[v] = count(v);
        stats.longest_run[v] = std::min<std::uint64_t>(stats.counts[v], run);
        stats.total += stats.counts[v];
        if (stats.counts[v] > 0 && last < 0) last = static_cast<int>(v);
    }
    stats.last = last;
    return stats;
}

// The planner that sorts once chooses what the one that sorted for each
// escape chose, on shapes of counts that put ties where the lists are cut:
// among the one-character bytes and the pairs, at the rarest byte that
// takes the blank, between escapes that cost the same, and where the
// escape's runs or the file's last byte rule one out.
TEST(CodeTable, SortingOnceChoosesWhatSortingForEachEscapeChose) {
    struct Shape {
        std::string name;
        ByteStats stats;
    };
    std::vector<Shape> shapes;
    const auto add = [&](std::string name, ByteStats stats) { shapes.push_back({std::move(name), stats}); };
    add("nothing", ByteStats{});
    add("one letter", shaped([](unsigned v) { return v == 'A' ? 100u : 0u; }));
    add("one zero byte", shaped([](unsigned v) { return v == 0 ? 5u : 0u; }));
    add("every value once", shaped([](unsigned) { return 1u; }));
    add("every value alike, long runs", shaped([](unsigned) { return 400u; }, 400));
    add("every value alike, runs of 36", shaped([](unsigned) { return 72u; }, 36));
    add("every value alike, runs of 37", shaped([](unsigned) { return 74u; }, 37));
    add("every value alike, last 0x40", shaped([](unsigned) { return 3u; }, 1, 0x40));
    for (const unsigned k : {33u, 34u, 94u, 95u, 96u, 126u, 127u, 128u, 221u, 222u, 223u, 224u, 225u, 255u}) {
        add(std::to_string(k) + " lowest values alike", shaped([k](unsigned v) { return v < k ? 7u : 0u; }));
        add(std::to_string(k) + " highest values alike", shaped([k](unsigned v) { return v >= 256 - k ? 7u : 0u; }));
        add(std::to_string(k) + " values spread, alike",
            shaped([k](unsigned v) { return (v * 37u) % 256u < k ? 7u : 0u; }));
        add(std::to_string(k) + " values, two counts",
            shaped([k](unsigned v) { return (v * 101u) % 256u < k ? 9u + (v % 2) : 0u; }));
    }
    add("200 at 10, 56 at 9", shaped([](unsigned v) { return (v * 7u) % 256u < 200 ? 10u : 9u; }));
    add("221 at 10, the rest at 9", shaped([](unsigned v) { return (v * 7u) % 256u < 221 ? 10u : 9u; }));
    add("falling by value", shaped([](unsigned v) { return 256u - v; }));
    add("rising by value", shaped([](unsigned v) { return v + 1u; }));
    add("powers of two", shaped([](unsigned v) { return std::uint64_t{1} << (v % 40); }));
    add("counts beyond 56 bits", shaped([](unsigned v) { return (std::uint64_t{1} << 57) + v % 3; }));
    add("one count beyond 56 bits", shaped([](unsigned v) { return v == 0x80 ? std::uint64_t{1} << 60 : 2 + v % 2; }));
    for (const unsigned missing : {0x00u, 0x20u, 0x40u, 0x5Fu, 0x7Eu, 0x9Fu, 0xC0u, 0xFFu}) {
        add("all but " + std::to_string(missing), shaped([missing](unsigned v) { return v == missing ? 0u : 2u + v % 3; }));
    }
    // Text: printable bytes falling, line feeds, and a few others tied.
    const auto text = [](bool blank, unsigned others) {
        return [blank, others](unsigned v) -> std::uint64_t {
            if (v == ' ') return blank ? 500 : 0;
            if (v == '\n') return 80;
            if (v > 0x20 && v < 0x7F) return 10 + (0x7F - v) % 13;
            return v >= 0x80 && v < 0x80 + others ? 3 : 0;
        };
    };
    for (const unsigned others : {0u, 1u, 2u, 31u, 32u, 33u, 34u, 64u, 127u, 128u}) {
        add("text with " + std::to_string(others) + " others", shaped(text(true, others)));
        add("text without blanks, " + std::to_string(others) + " others", shaped(text(false, others)));
    }
    add("text, the others as rare as the rarest printable", shaped([](unsigned v) -> std::uint64_t {
            return v == '\n' ? 9 : (v >= 0x20 && v < 0x7F) || v >= 0xF0 ? 10 : 0;
        }));
    // Runs and the last byte that rule out the escape a plan would take.
    for (const std::uint64_t run : {35u, 36u, 37u, 72u, 73u, 74u}) {
        add("every value, runs of " + std::to_string(run), shaped([run](unsigned) { return run * 2; }, run));
        add("text, runs of " + std::to_string(run), shaped(text(true, 40), run));
    }
    for (const int last : {0x20, 0x40, 0x7E, 0xBF, 0xFF}) {
        add("every value, last " + std::to_string(last), shaped([](unsigned v) { return 5u + v % 2; }, 1, last));
        add("text, last " + std::to_string(last), shaped(text(true, 40), 1, last));
    }
    // Random counts from a few values, so that ties are everywhere, and
    // from many.
    std::mt19937 random(20270102);
    for (int i = 0; i < 100; ++i) {
        const std::uint64_t spread = i % 4 == 0 ? 1000 : 1 + static_cast<std::uint64_t>(i % 5);
        const std::uint64_t run_limit = 30 + static_cast<std::uint64_t>(i % 10);
        const unsigned present = 20 + static_cast<unsigned>(random() % 237);
        ByteStats stats;
        for (unsigned v = 0; v < 256; ++v) {
            if (random() % 256 >= present) continue;
            stats.counts[v] = random() % (spread + 1);
            stats.longest_run[v] = std::min<std::uint64_t>(stats.counts[v], 1 + random() % run_limit);
            if (stats.counts[v] > 0) stats.last = static_cast<int>(v);
        }
        add("random " + std::to_string(i), stats);
    }

    for (const Shape& shape : shapes) {
        for (const CodeRange range : {CodeRange::printable_where_possible, CodeRange::any}) {
            SCOPED_TRACE(shape.name + (range == CodeRange::any ? ", any characters" : ", printable where possible"));
            const auto chosen = choose_codes(shape.stats, range);
            const auto by_sorting = choose_codes_by_sorting(shape.stats, range);
            // The reference knows no escape whose runs fill a line: where it
            // refused, only such an escape may be taken.
            if (!by_sorting && chosen && chosen->has_escape) {
                EXPECT_EQ(shape.stats.longest_run[chosen->map.escape()], full_line_run);
                continue;
            }
            EXPECT_EQ(table_difference(chosen, by_sorting), "");
        }
    }
}

}  // namespace
}  // namespace dezarple
