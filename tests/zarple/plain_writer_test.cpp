// The encoder's fast paths against plain definitions written from the
// format's rules: the writer against a writer that keeps each line as a list
// of codes, and the byte statistics against a count made one byte at a time.
// Both fast paths are fed in pieces of every awkward size, and the count
// is also made in stretches that are put together.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <numeric>
#include <optional>
#include <system_error>
#include <vector>

#include <zlib.h>

#include "encode/line_fill.hpp"
#include "encode/stretch_count.hpp"
#include "simd_levels.hpp"
#include "threads/thread_start.hpp"
#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

constexpr std::size_t payload_room = 75;
constexpr unsigned blank = 0x20;

struct Written {
    std::string file;
    bool failed = false;  // the bytes did not fit the table
};

// The header, a map line of at most 37 pairs after another, and data lines
// filled greedily with codes; a line that would end in a blank gives up its
// last code to the next line, or ends it in its other form where it has one.
// A byte without a code, or a line with nothing left, stops it: what was
// written stays.
Written plain_write(const CodeTable& table, const EncodeSettings& settings, const Bytes& bytes) {
    Written out;
    auto hex4 = [](unsigned sum) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", sum & 0xFFFF);
        return std::string(digits);
    };
    char stamp[64];
    const DateTime& d = settings.stamp.date;
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d ", d.month, d.day, d.year, d.hour, d.minute,
                  d.second);
    out.file = std::string(title_text) + "\n" + stamp + settings.stamp.name + "\n";
    for (unsigned first = 0; first < 256; first += 37) {
        std::string pairs;
        unsigned sum = 0;
        for (unsigned e = first; e < std::min(first + 37, 256u); ++e) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", table.map[e]);
            pairs += pair;
            sum += table.map[e];
        }
        out.file += hex4(sum) + pairs + "\n";
    }

    struct Placed {
        unsigned byte;
        Code code;
    };
    std::size_t next = 0;
    while (next < bytes.size()) {
        std::vector<Placed> line;
        std::size_t length = 0;
        std::size_t at = next;
        for (; at < bytes.size(); ++at) {
            const Code& code = table.codes[bytes[at]];
            if (code.length == 0) {
                out.failed = true;
                return out;
            }
            if (length + code.length > payload_room) break;
            line.push_back({bytes[at], code});
            length += code.length;
        }
        while (!line.empty() && line.back().code.chars[line.back().code.length - 1] == blank) {
            const std::size_t start = length - line.back().code.length;
            const Code& other = table.line_end[line.back().byte];
            if (other.length > 0 && start + other.length <= payload_room) {
                line.back().code = other;
                break;
            }
            line.pop_back();
            length = start;
            --at;
        }
        if (line.empty()) {
            out.failed = true;
            return out;
        }
        std::string payload;
        unsigned sum = 0;
        for (const Placed& placed : line) {
            for (std::size_t k = 0; k < placed.code.length; ++k) {
                payload += static_cast<char>(placed.code.chars[k]);
                sum += placed.code.chars[k];
            }
        }
        out.file += hex4(sum) + payload + "\n";
        next = at;
    }
    return out;
}

class StringSink final : public ByteSink {
public:
    void write(std::span<const unsigned char> bytes) override { text.append(bytes.begin(), bytes.end()); }
    std::string text;
};

void refuse_threads(ThreadUse) { throw std::system_error(EAGAIN, std::generic_category(), "refused"); }

// The writer under test, handed the bytes in pieces of `piece` (0: pieces
// of sizes that vary), through an output buffer of `capacity`, with the
// workers of `threads`; `started` is how many of them must start.
// With `in_place`, the writer's blocks are in memory given to it, and the
// bytes are put there as they would be read.
Written fast_write(const CodeTable& table, const EncodeSettings& settings, const Bytes& bytes, std::size_t piece,
                   std::size_t capacity, unsigned seed, WriterThreads threads = {}, unsigned started = 0,
                   bool in_place = false) {
    StringSink sink;
    Written out;
    std::vector<unsigned char> memory(in_place ? 2 * threads.block + 200 : 0);
    threads.memory = memory;
    {
        OutputBuffer buffer(sink, capacity);
        MappedTextWriter writer(buffer, table, threads);
        EXPECT_EQ(writer.workers(), started);
        writer.write_header(settings);
        std::mt19937 random(seed);
        try {
            for (std::size_t at = 0; at < bytes.size();) {
                std::size_t n = std::min(bytes.size() - at, piece > 0 ? piece : random() % 300);
                if (in_place) {
                    const std::span<unsigned char> space = writer.space();
                    EXPECT_FALSE(space.empty());
                    EXPECT_TRUE(space.data() >= memory.data() && space.data() + space.size() <= memory.data() + memory.size());
                    n = std::min(n, space.size());
                    std::copy_n(bytes.data() + at, n, space.data());
                    writer.added(n);
                } else {
                    writer.put(std::span<const unsigned char>(bytes.data() + at, n));
                }
                at += n;
            }
            writer.finish();
            // The bytes are summed as they are written, by the workers too.
            ByteStats stats;
            stats.add(bytes);
            EXPECT_EQ(writer.written(), (WholeFileSum{stats.total, stats.crc})) << bytes.size() << " bytes";
        } catch (const Failed& failed) {
            EXPECT_EQ(failed.failure.kind, FailureKind::source_changed);
            out.failed = true;
        }
        buffer.flush();
    }
    out.file = std::move(sink.text);
    return out;
}

void expect_same_writing(const CodeTable& table, const Bytes& bytes, const std::string& label) {
    const EncodeSettings settings = settings_for("SAME.BIN");
    const Written plain = plain_write(table, settings, bytes);
    struct Feed {
        std::size_t piece;
        std::size_t capacity;
    };
    static constexpr Feed feeds[] = {{static_cast<std::size_t>(-1), OutputBuffer::default_capacity},
                                     {1, 7},
                                     {75, 190},
                                     {76, 191},
                                     {77, 4096},
                                     {0, 1},
                                     {0, 1000},
                                     {255, 256},
                                     {4096, 100'000}};
    const auto expect_same = [&](const Written& fast, const std::string& how) {
        ASSERT_EQ(fast.failed, plain.failed) << label << ", " << how;
        ASSERT_TRUE(fast.file == plain.file)
            << label << ", " << how << ": " << fast.file.size() << " bytes written, " << plain.file.size()
            << " expected, first difference at "
            << std::distance(fast.file.begin(),
                             std::mismatch(fast.file.begin(), fast.file.end(), plain.file.begin(), plain.file.end())
                                 .first);
    };
    unsigned seed = 1;
    for (const Feed& feed : feeds) {
        expect_same(fast_write(table, settings, bytes, feed.piece, feed.capacity, seed++),
                    "pieces of " + std::to_string(feed.piece) + ", buffer of " + std::to_string(feed.capacity));
    }
    // In line with the lines filled code by code, as where the processor
    // lacks the vector kernels.
    expect_same(fast_write(table, settings, bytes, 4096, 100'000, seed++,
                           {0, WriterThreads::default_block, WriterThreads::default_piece, SimdLevel::portable}),
                "pieces of 4096, portable");
    // Shared out: blocks of the least size and pieces of two lines, whose
    // ends fall anywhere; blocks a few lines long and longer; the
    // program's sizes.
    struct Shared {
        std::size_t piece;
        WriterThreads threads;
        bool in_place = false;
    };
    static const Shared shared[] = {{0, {1, 1, 1}},
                                    {77, {3, 1000, 300}},
                                    {0, {3, 4000, 1000}},
                                    {0, {3, 50'000, 4000}},
                                    {4096, {3, WriterThreads::default_block, WriterThreads::default_piece}},
                                    {0, {1, 1, 1, SimdLevel::portable}},
                                    {77, {3, 1000, 300, SimdLevel::portable}},
                                    {0, {2, 500, 200}, true},
                                    {4096, {3, 20'000, 2000}, true}};
    // Starting threads costs more than writing these small sources: each
    // source is shared out in one of the ways, taken in turn.
    static std::size_t turn = 0;
    {
        const Shared& way = shared[turn++ % std::size(shared)];
        expect_same(fast_write(table, settings, bytes, way.piece, 4096, seed++, way.threads, way.threads.workers,
                               way.in_place),
                    std::to_string(way.threads.workers) + " workers, blocks of " + std::to_string(way.threads.block) +
                        ", pieces of " + std::to_string(way.threads.piece) + (way.in_place ? ", in place" : ""));
    }
    // Where no worker starts, it writes in line.
    const ScopedThreadStartCheck refused(refuse_threads);
    expect_same(fast_write(table, settings, bytes, 1000, 4096, seed, {3, 300, 200}, 0), "no worker started");
}

// A map drawn at random, made by the format's rules alone: an escape, one
// code character for most bytes, escape pairs for the rest, the blank's
// other form where the escape allows one. A byte may be left without a code.
CodeTable random_table(std::mt19937& random, bool with_escape) {
    CodeTable table;
    table.has_escape = with_escape;
    std::vector<unsigned> code_characters;
    for (unsigned c = 0x20; c < 256; ++c) {
        if (c != 0x7F) code_characters.push_back(c);
    }
    unsigned escape = 0;
    if (with_escape) {
        do {
            escape = 0x40 + static_cast<unsigned>(random() % 0xC0);
        } while (escape == 0x9F);
    }
    std::vector<unsigned> bytes(256);
    for (unsigned b = 0; b < 256; ++b) bytes[b] = b;
    std::shuffle(bytes.begin(), bytes.end(), random);
    auto next_byte = bytes.begin();
    const auto u8 = [](unsigned c) { return static_cast<unsigned char>(c); };
    for (unsigned s = 0; s < 256; ++s) table.map[s] = u8(s);
    for (const unsigned c : code_characters) {
        if (with_escape && c == escape) continue;
        table.map[c] = u8(*next_byte);
        table.codes[*next_byte++] = {1, {u8(c), 0}};
    }
    if (with_escape) {
        std::vector<unsigned> pair_slots = {escape, 0x7F};
        for (unsigned s = 1; s < 0x20; ++s) pair_slots.push_back(s);
        for (const unsigned s : pair_slots) {
            table.map[s] = u8(*next_byte);
            table.codes[*next_byte++] = {2, {u8(escape), u8(s == escape ? escape : s + 0x20)}};
        }
        table.map[0] = u8(escape);
        if (*next_byte == escape) table.codes[escape] = {2, {u8(escape), u8(blank)}};
    }
    table.line_end = table.codes;
    for (unsigned b = 0; b < 256; ++b) {
        if (!table.codes[b].ends_in_blank()) continue;
        const bool other = with_escape && table.codes[b].length == 1 && escape != 0x40;
        table.line_end[b] = other ? Code{2, {u8(escape), u8(0x40)}} : Code{};
    }
    return table;
}

// The byte a table codes with `chars`; 0 when none.
unsigned byte_coded(const CodeTable& table, std::initializer_list<unsigned char> chars) {
    for (unsigned b = 0; b < 256; ++b) {
        const Code& code = table.codes[b];
        if (code.length == chars.size() && std::equal(chars.begin(), chars.end(), code.chars.begin())) return b;
    }
    return 0;
}

// Sources that put blanks and escape pairs at every place of a line: runs
// of the blank's byte, pairs after every count of single codes, the
// escape's own byte, lines that end one character short or long.
std::vector<std::pair<std::string, Bytes>> awkward_sources(const CodeTable& table, std::mt19937& random) {
    std::vector<unsigned> singles, pairs, coded;
    for (unsigned b = 0; b < 256; ++b) {
        if (table.codes[b].length == 1) singles.push_back(b);
        if (table.codes[b].length == 2) pairs.push_back(b);
        if (table.codes[b].length > 0) coded.push_back(b);
    }
    const auto u8 = [](unsigned c) { return static_cast<unsigned char>(c); };
    const unsigned blank_byte = byte_coded(table, {u8(blank)});
    const auto pick = [&](const std::vector<unsigned>& from) { return u8(from[random() % from.size()]); };
    const unsigned char single = singles.empty() ? u8(coded.front()) : u8(singles.front() == blank_byte && singles.size() > 1 ? singles[1] : singles.front());

    std::vector<std::pair<std::string, Bytes>> sources;
    for (const std::size_t run : {1u, 36u, 37u, 38u, 74u, 75u, 76u, 150u, 1000u}) {
        Bytes bytes(run, u8(blank_byte));
        bytes.push_back(single);
        sources.push_back({"a run of " + std::to_string(run) + " blanks", bytes});
        sources.push_back({"a run of " + std::to_string(run) + " blanks at the end", Bytes(run, u8(blank_byte))});
    }
    for (std::size_t before = 0; before <= 2 * payload_room + 2; ++before) {
        Bytes bytes(before, single);
        if (!pairs.empty()) {
            bytes.push_back(pick(pairs));
            bytes.push_back(u8(blank_byte));
            bytes.push_back(pick(pairs));
        }
        bytes.push_back(u8(blank_byte));
        sources.push_back({std::to_string(before) + " singles, then pairs and blanks", bytes});
        Bytes ending(before, single);
        ending.push_back(u8(blank_byte));
        if (!pairs.empty()) ending.push_back(u8(pairs.back()));
        ending.push_back(u8(blank_byte));
        ending.push_back(u8(blank_byte));
        sources.push_back({std::to_string(before) + " singles, then the last blanks", ending});
    }
    Bytes every;
    for (unsigned b = 0; b < 256; ++b) every.push_back(u8(b));
    sources.push_back({"all 256 values", every});
    Bytes mixed;
    for (int i = 0; i < 20'000; ++i) {
        const unsigned r = static_cast<unsigned>(random() % 10);
        mixed.push_back(r < 3 ? u8(blank_byte) : r < 5 && !pairs.empty() ? pick(pairs) : pick(coded));
    }
    sources.push_back({"blanks and pairs mixed", mixed});
    return sources;
}

TEST(PlainWriter, ChosenMapsWriteAsThePlainWriter) {
    std::vector<std::pair<std::string, Bytes>> sources = {
        {"empty", {}},
        {"random", random_bytes(300'000, 5)},
        {"text", sample_text(4000)},
        {"every byte value", every_byte_value()},
        {"blanks", Bytes(20'000, ' ')},
    };
    for (unsigned seed = 0; seed < 60; ++seed) sources.push_back({"skewed " + std::to_string(seed), skewed_runs(4000, seed, 1 + seed % 50)});
    for (const auto& [label, bytes] : sources) {
        ByteStats stats;
        stats.add(bytes);
        const auto table = choose_codes(stats);
        if (!table) continue;
        expect_same_writing(*table, bytes, label);
        std::mt19937 random(static_cast<unsigned>(bytes.size()));
        for (const auto& [awkward_label, awkward] : awkward_sources(*table, random)) {
            expect_same_writing(*table, awkward, label + " map, " + awkward_label);
        }
    }
}

TEST(PlainWriter, RandomMapsWriteAsThePlainWriter) {
    std::mt19937 random(2024);
    for (int round = 0; round < 40; ++round) {
        const CodeTable table = random_table(random, round % 5 != 4);
        const std::string label = "random map " + std::to_string(round);
        for (const auto& [awkward_label, awkward] : awkward_sources(table, random)) {
            expect_same_writing(table, awkward, label + ", " + awkward_label);
        }
        // Bytes that the map lacks a code for fail both the same way.
        expect_same_writing(table, random_bytes(5000, static_cast<unsigned>(round)), label + ", random bytes");
    }
}

// The vector line filler against greedy lines taken code by code, on maps
// that code nearly every byte otherwise than as itself and on one that
// codes text as itself, with pairs from none to all, a byte without a code
// here and there, and lines across the ends of its chunks; its chunks made
// both ways, by the copy and by the look-up, whichever the writer would
// choose for the map.
TEST(PlainWriter, LineFillTakesTheGreedyLine) {
    if (runnable_simd_level(SimdLevel::avx2) != SimdLevel::avx2) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(99);
    std::vector<CodeTable> tables;
    for (int round = 0; round < 6; ++round) tables.push_back(random_table(random, round % 3 != 2));
    {
        const Bytes text = sample_text(4000);
        ByteStats stats;
        stats.add(text);
        tables.push_back(*choose_codes(stats));
    }
    for (const CodeTable& table : tables) {
        std::array<std::uint64_t, 256> entries{};
        std::vector<unsigned char> singles, pairs, uncoded;
        for (unsigned b = 0; b < 256; ++b) {
            const Code& code = table.codes[b];
            std::uint16_t chars;
            std::memcpy(&chars, code.chars.data(), sizeof chars);
            entries[b] = std::uint64_t{code.length == 0 ? 76u : code.length} |
                         (std::uint64_t{code.chars[0]} + code.chars[1]) << 16 | std::uint64_t{chars} << 48;
            (code.length == 0 ? uncoded : code.length == 1 ? singles : pairs).push_back(static_cast<unsigned char>(b));
        }
        for (const LineFill::Prepare prepare : {LineFill::Prepare::copy, LineFill::Prepare::look_up}) {
            const LineFill fill(table, entries, prepare);
            for (const unsigned pairs_in_16 : {0u, 1u, 8u, 16u}) {
                Bytes bytes;
                for (std::size_t i = 0; i < 20'000; ++i) {
                    const bool pair = !pairs.empty() && random() % 16 < pairs_in_16;
                    const auto& from = pair ? pairs : singles;
                    bytes.push_back(from[random() % from.size()]);
                    if (!uncoded.empty() && random() % 500 == 0) bytes.back() = uncoded[random() % uncoded.size()];
                }
                const std::string how = std::to_string(singles.size()) + " singles, " + std::to_string(pairs_in_16) +
                                        " pairs in 16" + (prepare == LineFill::Prepare::copy ? ", copied" : ", looked up");
                LineFill::Chunk chunk;
                std::size_t misfits = 0;
                for (std::size_t at = 0; at + LineFill::reads <= bytes.size();) {
                    if (chunk.start == nullptr || bytes.data() + at + LineFill::reads > chunk.start + chunk.size) {
                        fill.prepare(chunk, bytes.data() + at, std::min(bytes.size() - at, LineFill::chunk_bytes));
                    }
                    std::string expected;
                    std::size_t taken = 0;
                    unsigned sum = 0;
                    bool misfit = false;
                    for (;; ++taken) {
                        const Code& code = table.codes[bytes[at + taken]];
                        if (code.length == 0) misfit = true;
                        if (misfit || expected.size() + code.length > payload_room) break;
                        for (std::size_t k = 0; k < code.length; ++k) {
                            expected += static_cast<char>(code.chars[k]);
                            sum += code.chars[k];
                        }
                    }
                    std::array<unsigned char, LineFill::writes> text{};
                    const LineFill::Filled filled =
                        fill.fill(chunk, static_cast<std::size_t>(bytes.data() + at - chunk.start), text.data());
                    if (misfit) {
                        ASSERT_EQ(filled.taken, 0u) << how << ", at " << at;
                        ++misfits;
                        at += taken + 1;
                        continue;
                    }
                    ASSERT_EQ(filled.taken, taken) << how << ", at " << at;
                    ASSERT_EQ(filled.length, expected.size()) << how << ", at " << at;
                    ASSERT_EQ(filled.sum, sum) << how << ", at " << at;
                    ASSERT_EQ(std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(filled.length)), expected)
                        << how << ", at " << at;
                    at += taken;
                }
                if (!uncoded.empty()) {
                    EXPECT_GT(misfits, 0u) << how;
                }
            }
        }
    }
}

// Counted one byte at a time, as the definition reads.
ByteStats plain_stats(const Bytes& bytes) {
    ByteStats stats;
    for (const unsigned char b : bytes) {
        ++stats.counts[b];
        if (stats.last >= 0 && static_cast<int>(b) != stats.last && stats.run == full_line_run) {
            stats.after_full_run[static_cast<unsigned>(stats.last)][b / 64] |= std::uint64_t{1} << (b % 64);
        }
        stats.run = static_cast<int>(b) == stats.last ? stats.run + 1 : 1;
        stats.last = b;
        stats.longest_run[b] = std::max(stats.longest_run[b], stats.run);
        ++stats.total;
        stats.crc = static_cast<std::uint32_t>(crc32(stats.crc, &b, 1));
    }
    return stats;
}

TEST(PlainWriter, ByteStatsCountAsOneByteAtATime) {
    std::vector<Bytes> sources = {{}, {7}, every_byte_value(), random_bytes(100'000, 9), sample_text(2000),
                                  Bytes(1000, 0), Bytes(17, 'x')};
    for (unsigned seed = 0; seed < 40; ++seed) sources.push_back(skewed_runs(5000, seed, 1 + seed * 2));
    // Runs of 37, and of 36 and 38 beside them, at every place of the
    // sixteen bytes taken at once, with what follows each.
    Bytes full_runs;
    for (std::size_t pad = 0; pad < 60; ++pad) {
        for (std::size_t k = 0; k < pad % 17 + (pad % 2 == 0 ? 0 : 17); ++k) {
            full_runs.push_back(static_cast<unsigned char>(k));
        }
        full_runs.insert(full_runs.end(), 36 + pad % 3, static_cast<unsigned char>(0xC0 + pad % 5));
    }
    sources.push_back(full_runs);
    // Runs of 37 that end at each place of the sixteen, before sixteen
    // bytes each unlike the one before it, each run followed by another.
    Bytes full_runs_at_every_place;
    for (unsigned pad = 0; pad < 32; ++pad) {
        for (unsigned k = 1; k <= pad; ++k) full_runs_at_every_place.push_back(static_cast<unsigned char>(k));
        full_runs_at_every_place.insert(full_runs_at_every_place.end(), 37, 0xC5);
        for (unsigned k = 0; k <= 16; ++k) full_runs_at_every_place.push_back(static_cast<unsigned char>(0x40 + pad + k));
    }
    sources.push_back(full_runs_at_every_place);
    sources.push_back(Bytes(37, 0xC5));
    std::mt19937 random(77);
    for (const Bytes& bytes : sources) {
        const ByteStats expected = plain_stats(bytes);
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{16},
                                        std::size_t{17}, static_cast<std::size_t>(-1)}) {
            ByteStats stats;
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t n = std::min(bytes.size() - at, piece > 0 ? piece : 1 + random() % 100);
                stats.add(std::span<const unsigned char>(bytes.data() + at, n));
                at += n;
            }
            EXPECT_TRUE(stats == expected) << bytes.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace dezarple

namespace dezarple {
namespace {

TEST(PlainWriter, StretchesCountAsOneByteAtATime) {
    // Runs that cross the places where stretches meet, and stretches that
    // are one run or empty.
    std::vector<Bytes> sources = {{}, {7}, Bytes(1000, 0), random_bytes(30'000, 4), sample_text(300)};
    for (unsigned seed = 0; seed < 12; ++seed) sources.push_back(skewed_runs(3000 + seed, seed, 1 + seed * 30));
    Bytes runs_at_edges;
    for (const std::size_t run : {10u, 1u, 2u, 500u, 3u, 1u, 1u, 900u}) {
        runs_at_edges.insert(runs_at_edges.end(), run, static_cast<unsigned char>(run % 7));
    }
    sources.push_back(runs_at_edges);
    // Runs of 37 that stretches cut, 20 and 17 among them, or that a whole
    // stretch lies in, so that what follows one is found in a later
    // stretch.
    Bytes full_runs(37, 0xC5);
    full_runs.push_back(0x41);
    Bytes run_then_edge = full_runs;
    full_runs.insert(full_runs.end(), 6, 0x42);
    sources.push_back(full_runs);
    // Two stretches of this meet just after the run.
    run_then_edge.insert(run_then_edge.end(), 44, 0x42);
    sources.push_back(run_then_edge);
    for (std::size_t k = 0; k < 14; ++k) {
        full_runs.insert(full_runs.end(), 36 + k % 3, static_cast<unsigned char>(0xC0 + k % 4));
        full_runs.insert(full_runs.end(), 1 + k % 2, static_cast<unsigned char>(k));
    }
    sources.push_back(full_runs);
    for (const Bytes& bytes : sources) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{3}}) {
            if (start > bytes.size()) continue;
            const ByteStats expected = plain_stats(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end()));
            for (const unsigned stretches : {1u, 2u, 3u, 5u, 16u}) {
                for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
                    // The source hands out at most 100 bytes a read; the
                    // size given may fall short of the end.
                    MemorySource source(text, 100);
                    const std::uint64_t size = bytes.size() - start;
                    const ByteStats stats =
                        count_in_stretches(source, start, size - size / 10, stretches, block);
                    EXPECT_TRUE(stats == expected)
                        << bytes.size() << " bytes from " << start << " in " << stretches << " stretches";
                }
            }
        }
        // Where no thread can be started, the stretches are counted in line.
        const ScopedThreadStartCheck refused(refuse_threads);
        MemorySource source(text);
        EXPECT_TRUE(count_in_stretches(source, 0, bytes.size(), 4, 64) == plain_stats(bytes));
    }
}

}  // namespace
}  // namespace dezarple

namespace dezarple {
namespace {

// A way of sharing the lines out that meets the limits of the rounds.
struct Way {
    const char* name;
    unsigned workers;
    std::size_t block;
    std::size_t piece;
    std::size_t capacity;  // the output's buffer
    bool cutter_refused = false;
    bool sink_buffers = false;  // the output hands back buffers of its own
};

// Pieces of three lines of pairs, blocks of about nine such pieces; the
// output's buffer decides how many of them a round takes.
const Way limit_ways[] = {
    {"buffers of two blocks", 3, 1000, 300, 4096},
    {"buffers of a hundred blocks", 3, 1000, 300, 100'000},
    {"buffers a byte short of a piece", 2, 1000, 300, 299},
    {"buffers of a piece", 2, 1000, 300, 300},
    {"buffers a byte over a piece", 2, 1000, 300, 301},
    {"one worker and no cutter", 1, 1000, 300, 4096},
    {"one worker, buffers short of a piece", 1, 1000, 300, 100},
    {"the cutter refused", 3, 1000, 300, 4096, true},
    {"the least blocks and pieces", 4, 1, 1, 160},
    {"the least blocks, buffers short of a piece", 2, 1, 1, 159},
    {"many rounds to a block", 3, 20'000, 1, 1000},
    {"the output's own buffers", 3, 1000, 300, 4096, false, true},
    {"the output's own buffers, short of a piece", 2, 1000, 300, 250, false, true},
};

// Lets the workers start, and refuses the thread asked for after them.
unsigned mapping_starts_left = 0;
void refuse_after_workers(ThreadUse use) {
    if (use != ThreadUse::mapping) return;
    if (mapping_starts_left == 0) refuse_threads(use);
    --mapping_starts_left;
}

// Keeps what it is given and the size of each write; fails write number
// `failing` (from 1; 0: none). Given a capacity, it hands back a buffer of
// its own at each write, as one that writes behind the caller does.
class RecordingSink final : public ByteSink {
public:
    RecordingSink(std::size_t failing, std::size_t capacity)
        : failing_(failing), own_{std::vector<unsigned char>(capacity), std::vector<unsigned char>(capacity)} {}
    void write(std::span<const unsigned char> bytes) override {
        if (++writes_ == failing_) throw Failed{failure_of(FailureKind::restored_file_write_failed)};
        text.append(bytes.begin(), bytes.end());
        sizes.push_back(bytes.size());
    }
    unsigned char* take(unsigned char* buffer, std::size_t size) override {
        write({buffer, size});
        if (own_[0].empty()) return buffer;
        std::vector<unsigned char>& next = own_[0].data() == buffer ? own_[1] : own_[0];
        std::fill(next.begin(), next.end(), static_cast<unsigned char>('?'));
        return next.data();
    }
    std::string text;
    std::vector<std::size_t> sizes;

private:
    std::size_t failing_;
    std::size_t writes_ = 0;
    std::vector<unsigned char> own_[2];
};

struct Outcome {
    std::string file;  // what reached the sink
    std::vector<std::size_t> writes;
    std::optional<FailureKind> failed;
};

struct Abandoned {};

// The writer shared out in `way`, fed in pieces of varying sizes, its sink
// failing at write `failing` (0: none); the caller gives up on it, as
// when its own read fails, once `abandon_after` bytes are put.
Outcome shared_write(const CodeTable& table, const Bytes& bytes, const Way& way, SimdLevel level,
                     std::size_t failing = 0, std::size_t abandon_after = static_cast<std::size_t>(-1)) {
    RecordingSink sink(failing, way.sink_buffers ? way.capacity : 0);
    Outcome outcome;
    try {
        std::optional<ScopedThreadStartCheck> refused;
        if (way.cutter_refused) {
            mapping_starts_left = way.workers;
            refused.emplace(refuse_after_workers);
        }
        OutputBuffer buffer(sink, way.capacity);
        MappedTextWriter writer(buffer, table, {way.workers, way.block, way.piece, level});
        EXPECT_EQ(writer.workers(), way.workers) << way.name;
        try {
            writer.write_header(settings_for("SAME.BIN"));
            std::mt19937 random(static_cast<unsigned>(bytes.size()));
            for (std::size_t at = 0; at < bytes.size();) {
                if (at >= abandon_after) throw Abandoned{};
                const std::size_t n = std::min(bytes.size() - at, std::size_t{1} + random() % 700);
                writer.put(std::span<const unsigned char>(bytes.data() + at, n));
                at += n;
            }
            if (abandon_after <= bytes.size()) throw Abandoned{};
            writer.finish();
            ByteStats stats;
            stats.add(bytes);
            EXPECT_EQ(writer.written(), (WholeFileSum{stats.total, stats.crc})) << way.name;
            buffer.flush();
        } catch (const Failed& failed) {
            outcome.failed = failed.failure.kind;
            // What was written before a change in the source stays written.
            if (failed.failure.kind == FailureKind::source_changed) buffer.flush();
        }
        // The writer goes here without finish() where anything failed.
    } catch (const Abandoned&) {
    }
    outcome.file = std::move(sink.text);
    outcome.writes = std::move(sink.sizes);
    return outcome;
}

std::vector<SimdLevel> marking_levels() {
    std::vector<SimdLevel> levels = {SimdLevel::portable};
    if (runnable_simd_level(SimdLevel::avx2) == SimdLevel::avx2) levels.push_back(SimdLevel::avx2);
    return levels;
}

::testing::AssertionResult same_file(const std::string& fast, const std::string& plain) {
    if (fast == plain) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << fast.size() << " bytes written, " << plain.size() << " expected, first difference at "
           << std::distance(fast.begin(), std::mismatch(fast.begin(), fast.end(), plain.begin(), plain.end()).first);
}

// A random map, and the bytes it codes with escape pairs and with one
// character, none of whose codes ends in a blank.
struct PairsMap {
    CodeTable table;
    std::vector<unsigned char> pairs, singles;
    int uncoded = -1;  // a byte without a code
};

PairsMap pairs_map() {
    std::mt19937 random(7);
    PairsMap map{random_table(random, true), {}, {}};
    for (unsigned b = 0; b < 256; ++b) {
        const Code& code = map.table.codes[b];
        if (code.length == 0) map.uncoded = static_cast<int>(b);
        if (code.length == 0 || code.ends_in_blank()) continue;
        (code.length == 2 ? map.pairs : map.singles).push_back(static_cast<unsigned char>(b));
    }
    return map;
}

// Mostly pairs, so that a block's lines outgrow what its pieces were
// reckoned for, with a single now and then so that lines and pieces
// vary in length.
Bytes mostly_pairs(const PairsMap& map, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i) {
        const auto& from = random() % 16 == 0 ? map.singles : map.pairs;
        bytes.push_back(from[random() % from.size()]);
    }
    return bytes;
}

TEST(PlainWriter, SharedOutAtTheLimitsOfRoundsWritesAsThePlainWriter) {
    const PairsMap map = pairs_map();
    ASSERT_FALSE(map.pairs.empty());
    std::mt19937 random(11);
    std::vector<std::pair<std::string, Bytes>> sources = {{"mostly pairs", mostly_pairs(map, 30'000, 1)},
                                                          {"text", sample_text(300)}};
    for (const auto& [label, bytes] : awkward_sources(map.table, random)) {
        if (label == "blanks and pairs mixed") sources.push_back({label, bytes});
    }
    const auto check = [&](const Way& way, const std::string& label, const Bytes& bytes, SimdLevel level) {
        const Written plain = plain_write(map.table, settings_for("SAME.BIN"), bytes);
        const Outcome fast = shared_write(map.table, bytes, way, level);
        const std::string how = label + ", " + way.name + ", capacity " + std::to_string(way.capacity) + ", " +
                                level_name(level);
        EXPECT_FALSE(fast.failed) << how;
        EXPECT_TRUE(same_file(fast.file, plain.file)) << how;
        // Where the lines go straight into the output's buffer, it is
        // written whole every time but the last.
        if (way.capacity >= std::max(way.piece, std::size_t{160})) {
            for (std::size_t i = 0; i + 1 < fast.writes.size(); ++i) {
                ASSERT_EQ(fast.writes[i], way.capacity) << how << ", write " << i;
            }
        }
    };
    for (const SimdLevel level : marking_levels()) {
        for (const Way& way : limit_ways) {
            for (const auto& [label, bytes] : sources) check(way, label, bytes, level);
        }
        // The line across the buffer's end at every place of a line, and
        // rounds that end at the buffer's end.
        for (std::size_t capacity = 1000; capacity < 1000 + 80; ++capacity) {
            check({"the straddle moved along", 2, 1000, 160, capacity}, "mostly pairs", sources[0].second, level);
        }
    }
}

// A byte without a code, a failing output, and a caller that gives up:
// what was written before stays, or is the start of the whole, and every
// thread ends.
TEST(PlainWriter, SharedOutFailuresKeepWhatWasWritten) {
    const PairsMap map = pairs_map();
    ASSERT_GE(map.uncoded, 0);
    const Bytes clean = mostly_pairs(map, 5000, 2);
    const std::string whole = plain_write(map.table, settings_for("SAME.BIN"), clean).file;
    static const Way ways[] = {
        {"a cutter", 3, 1000, 160, 1000},
        {"one worker and no cutter", 1, 1000, 160, 1000},
        {"the cutter refused", 2, 1000, 160, 1000, true},
        {"buffers short of a piece", 3, 1000, 300, 250},
        {"the output's own buffers", 3, 1000, 160, 1000, false, true},
    };
    for (const SimdLevel level : marking_levels()) {
        for (const Way& way : ways) {
            const std::string how = std::string(way.name) + ", " + level_name(level);
            // At the edges of the blocks, and all along, in the lines
            // across the buffer's end too.
            std::vector<std::size_t> places;
            for (std::size_t edge = way.block; edge < clean.size(); edge += way.block) {
                for (std::size_t at = edge - 3; at <= edge + 3; ++at) places.push_back(at);
            }
            for (std::size_t at = 0; at < clean.size(); at += 29) places.push_back(at);
            places.push_back(clean.size() - 1);
            for (const std::size_t place : places) {
                Bytes bytes = clean;
                bytes[place] = static_cast<unsigned char>(map.uncoded);
                const Written plain = plain_write(map.table, settings_for("SAME.BIN"), bytes);
                const Outcome fast = shared_write(map.table, bytes, way, level);
                EXPECT_EQ(fast.failed, FailureKind::source_changed) << how << ", no code at " << place;
                EXPECT_TRUE(same_file(fast.file, plain.file)) << how << ", no code at " << place;
            }
            // The output failing at each of its writes, and at none.
            const Outcome sound = shared_write(map.table, clean, way, level);
            ASSERT_TRUE(same_file(sound.file, whole)) << how;
            for (std::size_t failing = 1; failing <= sound.writes.size() + 1; ++failing) {
                const Outcome fast = shared_write(map.table, clean, way, level, failing);
                const std::string at = how + ", write " + std::to_string(failing) + " failing";
                if (failing > sound.writes.size()) {
                    EXPECT_FALSE(fast.failed) << at;
                    EXPECT_TRUE(same_file(fast.file, whole)) << at;
                    continue;
                }
                EXPECT_EQ(fast.failed, FailureKind::restored_file_write_failed) << at;
                EXPECT_TRUE(whole.starts_with(fast.file)) << at;
                EXPECT_EQ(fast.file.size(), std::accumulate(sound.writes.begin(),
                                                            sound.writes.begin() + static_cast<std::ptrdiff_t>(failing - 1),
                                                            std::size_t{0}))
                    << at;
            }
            // The caller giving up between puts.
            for (const std::size_t after : {std::size_t{0}, std::size_t{1}, way.block - 1, way.block,
                                            2 * way.block + 500, clean.size() - 1, clean.size()}) {
                const Outcome fast = shared_write(map.table, clean, way, level, 0, after);
                EXPECT_FALSE(fast.failed) << how << ", given up after " << after;
                EXPECT_TRUE(whole.starts_with(fast.file)) << how << ", given up after " << after;
            }
        }
    }
}

}  // namespace
}  // namespace dezarple
