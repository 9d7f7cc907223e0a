// The decoding core run in memory: header, map, data lines and their reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "capture_console.hpp"
#include "dezarple/restore_report.hpp"
#include "format/byte_source.hpp"
#include "mapped_text_builder.hpp"
#include "restore/memory_target.hpp"
#include "simd_levels.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

// Runs restore_from on text held in memory and compares the exit status, the console text, the
// restored bytes and the packed stamp with what a table or test expects. decode() joins source,
// reader, target and console for one run and copies what they hold into an Outcome. The table
// tests build their inputs from a valid header plus altered lines, then repeat each case with
// other read sizes, and for escapes also with other vector levels and thread sharings, since none
// of these may change the result. The read error test sets up its own chain because its source has
// to throw.
struct Outcome {
    int status;
    std::string out;
    std::string err;
    std::optional<std::string> bytes;  // the restored file, when one was created
    std::optional<PackedStamp> stamp;
};

// The default chunk is the largest size_t, so it sets no limit of its own on a read. Reader,
// target and console live only for this call, and the Outcome owns its strings, so a test can pass
// a temporary string as the file.
Outcome decode(std::string_view file, std::size_t chunk = static_cast<std::size_t>(-1),
              DecodeThreads threads = {}, SimdLevel level = best_simd_level()) {
    MemorySource source(file, chunk);
    MappedTextReader reader(source, level);
    MemoryTarget target;
    CaptureConsole console;
    const int status = restore_from(reader, "IN.ASC", target, console, threads);
    Outcome outcome{status, console.out_text, console.err_text, std::nullopt, target.stamp};
    // The bytes are taken only when the target was given a name. This keeps a created but empty
    // file, which gives "", apart from a restore that failed before creating one, which gives
    // nullopt.
    if (target.name) outcome.bytes = std::string(target.bytes.begin(), target.bytes.end());
    return outcome;
}

const std::string good_header = header();
const std::string writing = "Writing OUT.BIN\n";
const char E = static_cast<char>(simple_escape);

// The header with line `number` (1-based) replaced by `text`.
std::string header_with_line(int number, const std::string& text) {
    std::string h = good_header;
    std::size_t start = 0;
    for (int i = 1; i < number; ++i) start = h.find('\n', start) + 1;
    // The old line feed stays in place, so the replacement text must not bring its own.
    return h.replace(start, h.find('\n', start) - start, text);
}

// Lines first to last (1-based) of `text`, each with its line feed.
std::string lines_of(const std::string& text, int first, int last) {
    std::size_t start = 0;
    for (int i = 1; i < first; ++i) start = text.find('\n', start) + 1;
    std::size_t end = start;
    for (int i = first; i <= last; ++i) end = text.find('\n', end) + 1;
    return text.substr(start, end - start);
}

// A header whose seven map lines are given.
std::string header_with_map(const std::vector<std::string>& map) {
    std::string h = "title\n01/02/2000 03:04:06 OUT.BIN\n";
    // An empty string still gives a line feed and so counts as a map line. Callers pass seven
    // strings to make a complete header.
    for (const auto& line : map) h += line + "\n";
    return h;
}

// There is no field for the error stream, because the loop expects it to be empty for every case:
// faults in the input are reported on standard output.
struct DecodeCase {
    const char* label;
    std::string input;
    int status;
    std::string out;                   // after nothing: the core writes no start-up text
    std::optional<std::string> bytes;  // nullopt: no file created
};

std::vector<DecodeCase> decode_cases() {
    const std::string eighty_payload(76, 'q');  // with its check field: 80 characters
    // A map line's residual is its four-digit check minus the sum of its pairs, kept in 16 bits.
    // 0001FF gives 1 - 255 = -254, shown as 65282; 000001 gives -1, shown as 65535; 0100FF gives
    // 256 - 255 = 1. A data line with a wrong check still leaves its bytes in the file, which is
    // why "onetwo" is expected while "three" is not reached. A failing map line comes after
    // "Writing" but before the file is created, hence nullopt.
    std::vector<DecodeCase> cases = {
        {"one data line", simple_file("hello"), 0, writing, "hello"},
        {"no data lines", good_header, 0, writing, ""},
        {"empty and bare check lines pass", good_header + "\n0000\n" + data_line("ok") + "\n", 0, writing, "ok"},
        {"escape pairs", good_header + data_line(std::string{E, E, E, ' ', E, 'A', 'Z'}) + "\n", 0, writing,
         std::string("\0~!Z", 4)},
        {"line ends and end-of-text bytes pass through",
         simple_file(std::string("\r\n\x1a\r", 4)), 0, writing, std::string("\r\n\x1a\r", 4)},
        {"crlf input", [] {
             std::string f = simple_file("crlf");
             std::string out;
             // Every line end of the file changes, those of the header included, and no CR may
             // show up in the restored bytes.
             for (char c : f) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return out;
         }(), 0, writing, "crlf"},
        {"last line without lf", good_header + data_line("tail"), 0, writing, "tail"},
        {"end of text and junk after it", simple_file("kept") + "\x1a" + data_line("lost", 1) + "\n", 0,
         writing, "kept"},
        {"lower-case check field", good_header + [] {
             std::string l = data_line("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff");
             // In the C locale 0xFF has no lower case, so only letters of the check field can
             // change and the payload stays as it was. The cast matters because tolower is
             // undefined for negative values other than EOF.
             for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return l;
         }() + "\n", 0, writing, std::string(10, '\xff')},
        // A line of 85 characters comes in two pieces, each checked alone.
        {"long line in pieces", good_header + data_line(eighty_payload) + data_line("\x01") + "\n", 0,
         writing, eighty_payload + "\x01"},
        {"long line fails in its second piece",
         good_header + data_line(eighty_payload) + data_line("\x01", 3) + "\n", 1,
         writing + "Parity error (3) in line #11\n" + data_line("\x01", 3) + "\n", eighty_payload + "\x01"},
        {"wrong check on data line 2",
         good_header + data_line("one") + "\n" + data_line("two", 1) + "\n" + data_line("three") + "\n", 1,
         writing + "Parity error (1) in line #11\n" + data_line("two", 1) + "\n", "onetwo"},
        {"wrong check on a last line without lf", good_header + data_line("x", 2), 1,
         writing + "Parity error (2) in line #10\n" + data_line("x", 2), "x"},
        {"escape last in its payload", good_header + data_line(std::string("ab") + E) + "\n", 1,
         writing + "Bad escape code in line #10\n" + data_line(std::string("ab") + E) + "\n", "ab"},
        {"escape before a control character", good_header + data_line(std::string("c") + E + "\x1f" "d") + "\n",
         1, writing + "Bad escape code in line #10\n" + data_line(std::string("c") + E + "\x1f" "d") + "\n",
         "c"},

        {"map line fails", header_with_line(7, "0001FF"), 1,
         writing + "Parity error (65282) in line #7\n0001FF\n", std::nullopt},
        {"map residual wraps", header_with_line(3, "000001"), 1,
         writing + "Parity error (65535) in line #3\n000001\n", std::nullopt},
        {"map line 00FF01FE passes, 0100 FF fails",
         header_with_map({"00FF01FE", "", "", "", "", "", "0100FF"}), 1,
         writing + "Parity error (1) in line #9\n0100FF\n", std::nullopt},
        {"blank lines after the stamp are not counted",
         "t\n01/02/2000 03:04:06 OUT.BIN\n\n\n  \n0002 1\n" + lines_of(good_header, 4, 9),
         1, writing + "Parity error (1) in line #3\n0002 1\n", std::nullopt},
        {"pair without a digit", header_with_line(5, "0000zz"), 1,
         writing + "Bad map entry in line #5\n0000zz\n", std::nullopt},
        {"pair of blanks at the end", header_with_line(5, "0000 "), 1,
         writing + "Bad map entry in line #5\n0000 \n", std::nullopt},

        {"empty input", "", 1, "Unexpected end of file in line #1\n", std::nullopt},
        {"title only", "title\n", 1, "Unexpected end of file in line #2\n", std::nullopt},
        {"stamp without a name", "title\n01/02/2000 03:04:06\n", 1, "Unexpected end of file in line #2\n",
         std::nullopt},
        {"ends after the stamp", "title\n01/02/2000 03:04:06 OUT.BIN\n", 1,
         writing + "Unexpected end of file in line #3\n", std::nullopt},
        {"ends after four map lines", lines_of(good_header, 1, 6), 1,
         writing + "Unexpected end of file in line #7\n", std::nullopt},
        {"malformed stamp", "title\n2000-01-02 03:04:06 OUT.BIN\n" + map_lines(simple_map()), 1,
         "Bad stamp line in line #2\n", std::nullopt},
        {"name too long", header_with_line(2, "01/02/2000 03:04:06 " + std::string(144, 'N')), 1,
         "File name too long in line #2\n", std::nullopt},
        {"name with only a directory", header_with_line(2, "01/02/2000 03:04:06 C:\\DIR\\"), 1,
         "Unsafe file name in line #2\n", std::nullopt},
        {"name with a control character", header_with_line(2, "01/02/2000 03:04:06 A\x01" "B"), 1,
         "Unsafe file name in line #2\n", std::nullopt},
        {"name reduced to its leaf", simple_file("x", "01/02/2000 03:04:06 ..\\../C:/up/LEAF.TXT"), 0,
         "Writing LEAF.TXT\n", "x"},
    };
    return cases;
}

TEST(Decode, ReportsAndRestoresAsEachCaseExpects) {
    for (const auto& c : decode_cases()) {
        // One byte per read separates every escape pair and every CR LF, seven bytes cut lines at
        // shifting places, and the last size sets no limit. Reports and bytes have to be the same
        // for all three.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, static_cast<std::size_t>(-1)}) {
            const Outcome got = decode(c.input, chunk);
            EXPECT_EQ(got.status, c.status) << c.label;
            EXPECT_EQ(got.out, c.out) << c.label;
            EXPECT_EQ(got.err, "") << c.label;
            EXPECT_EQ(got.bytes, c.bytes) << c.label;
        }
    }
}

// Entry E of the escape cases' maps, so that E E (entry E) is told from
// E blank (entry 0, E itself); every other entry is its own index.
constexpr char pair_byte = 0x5A;

ByteMap map_with_escape(unsigned char escape) {
    ByteMap map;
    for (unsigned i = 0; i < 256; ++i) map[i] = static_cast<std::uint8_t>(i);
    if (escape != 0) map[escape] = pair_byte;
    // Entry 0 names the escape and is also what E blank gives. With 0x7E as escape, entry 0x7E
    // holds 0x5A and entry 0 holds 0x7E, so the two pairs restore different bytes.
    map[0] = escape;
    return map;
}

struct EscapeCase {
    std::string label;
    unsigned char escape;
    std::string data;    // the data lines, raw
    int status;
    std::string report;  // after "Writing"
    std::string bytes;
};

std::vector<EscapeCase> escape_cases() {
    const std::string bad = "Bad escape code in line #10\n";
    // With two more characters, or one, these make a payload of 76, which the four check
    // characters bring to exactly 80.
    const std::string q74(74, 'q'), q75(75, 'q');
    const std::string pair(1, pair_byte);
    std::vector<EscapeCase> cases;
    // The escapes 0x00, 0x0A and 0x1A are left to separate cases at the end, because those bytes
    // end the content, the line or the input before they could open a pair.
    for (const unsigned e : {0x01u, 0x09u, 0x0Du, 0x1Fu, 0x20u, 0x7Eu, 0x80u, 0xFFu}) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", e);
        const auto add = [&](const std::string& what, std::string data, int status, std::string report,
                             std::string bytes) {
            cases.push_back({std::string(hex) + ": " + what, static_cast<unsigned char>(e), std::move(data),
                             status, std::move(report), std::move(bytes)});
        };
        const std::string esc(1, static_cast<char>(e)), EE = esc + esc;
        // With the blank as escape, E blank is E E.
        const std::string blank_gives = e == ' ' ? pair : esc;
        add("E E, and the line after it", data_line("a" + EE + "b") + "\n" + data_line("c") + "\n", 0, "",
            "a" + pair + "bc");
        add("E blank", data_line("a" + esc + " b") + "\n", 0, "", "a" + blank_gives + "b");
        // The character after the escape selects the entry 0x20 below its own code: 'A' is 0x41,
        // so entry 0x21 is used, which holds '!'.
        add("E A", data_line(esc + "A") + "\n", 0, "", "!");
        // Pairs are taken from the left: the third escape opens the second pair.
        add("a run of three escapes", data_line(EE + esc + " ") + "\n", 0, "", pair + blank_gives);
        // Payload positions 31 and 32, 63 and 64: where vector lanes meet.
        const std::string x31(31, 'x'), y30(30, 'y');
        add("pairs where vectors meet", data_line(x31 + EE + y30 + EE + "z") + "\n", 0, "",
            x31 + pair + y30 + pair + "z");
        // For the escape 0x1F the following control character has to be another one, or the two
        // would form a valid E E.
        const std::string control = data_line("a" + esc + (e == 0x1F ? "\x01" : "\x1f") + "b");
        add("E before another control character", control + "\n", 1, bad + control + "\n", "a");
        // A line of more than 80 characters is read in pieces; the pair is cut.
        const std::string cut = data_line(q75 + esc);
        // The piece is judged alone: its final escape does not pair with the first character of
        // the next piece. No line feed ends the piece, so the report shows it without one.
        add("E last in an 80-character piece", cut + data_line("b") + "\n", 1, bad + cut, q75);
        add("E E last in an 80-character piece", data_line(q74 + EE) + data_line("b") + "\n", 0, "",
            q74 + pair + "b");
        // A CR as last character would be taken as part of the CR LF line end, so this case would
        // hold no escape at all. The cases with two and three CRs below cover it.
        if (e != '\r') {
            const std::string last = data_line("a" + esc);
            add("E last", last + "\n", 1, bad + last + "\n", "a");
        }
    }

    // A CR is dropped right before an LF, and only there.
    const auto cr = [&](const std::string& what, std::string data, int status, std::string report,
                        std::string bytes) {
        cases.push_back({"0x0D: " + what, '\r', std::move(data), status, std::move(report), std::move(bytes)});
    };
    cr("CR LF is a line end", data_line("a") + "\r\n", 0, "", "a");
    const std::string cr_last = data_line("a\r");
    // The line feed takes only the CR right before it. The payload's own CR stays, is last in its
    // line and so is a bad escape.
    cr("CR CR LF leaves the escape last", cr_last + "\r\n", 1, bad + cr_last + "\n", "a");
    cr("CR CR CR LF is E E", data_line("a\r\r") + "\r\n", 0, "", "a" + pair);
    cr("CR last in the input", cr_last, 1, bad + cr_last, "a");
    cr("CR CR last in the input", data_line("a\r\r"), 0, "", "a" + pair);
    // 79 characters and a CR LF make one line; 80 and a CR LF, a piece and an empty line.
    const std::string cr_79th = data_line(q74 + "\r\r");
    // The line holds 4 + 74 + 2 = 80 characters, but its last CR belongs to the line end. The
    // remaining 79 end in a lone escape, and the report shows just those, followed by a line feed.
    cr("CR CR LF at the 80th character", cr_79th + "\n", 1, bad + cr_79th.substr(0, 79) + "\n", q74);
    cr("CR CR then CR LF after the 80th character", cr_79th + "\r\n", 0, "", q74 + pair);

    // Escapes that never reach a line's content.
    cases.push_back({"0x1A: the input ends at the escape", 0x1A,
                     data_line("ab") + "\x1a\x1a" + "cd\n" + data_line("lost", 1) + "\n", 0, "", "ab"});
    // The lengths are given because a string built from the literal alone would stop at its first
    // NUL.
    cases.push_back({"0x00: the content ends at the escape", 0x00,
                     data_line("ab") + std::string("\0\0cd\n", 5) + data_line("e") + std::string("\0 \n", 3), 0,
                     "", "abe"});
    cases.push_back({"0x0A: the escape ends the line", 0x0A, data_line("ab") + "\n\n" + data_line("cd") + "\n", 0,
                     "", "abcd"});
    return cases;
}

TEST(Decode, EscapePairsForEveryKindOfEscape) {
    for (const auto& c : escape_cases()) {
        const std::string file = header("01/02/2000 03:04:06 OUT.BIN", map_with_escape(c.escape)) + c.data;
        for (const SimdLevel level : simd_levels()) {
            for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, static_cast<std::size_t>(-1)}) {
                // The sharings are one thread, two workers with stretches of one byte, and two
                // workers with stretches of 64 bytes, so a stretch can begin inside a line or a
                // pair.
                for (const DecodeThreads threads : {DecodeThreads{}, DecodeThreads{2, 1}, DecodeThreads{2, 64}}) {
                    const Outcome got = decode(file, chunk, threads, level);
                    const std::string where = c.label + ", " + level_name(level) + ", blocks of " +
                                              std::to_string(chunk) + ", " + std::to_string(threads.workers) +
                                              " workers";
                    EXPECT_EQ(got.status, c.status) << where;
                    EXPECT_EQ(got.out, writing + c.report) << where;
                    EXPECT_EQ(got.bytes, c.bytes) << where;
                }
            }
        }
    }
}

TEST(Decode, MapEntriesFollowThePairsAcrossLines) {
    // Entry 0 (the escape) is 0x7E, 'A' maps to 0x07, entries 0x42 and up
    // stay 0; an odd last digit is an entry alone.
    std::vector<std::uint8_t> first(0x41, 0x11);
    first[0] = 0x7E;
    std::string payload = "~a";  // escape then 'a': entry 0x41
    // The 65 entries 0 to 0x40 are split 30 and 35 over two lines, so the single digit 7 after the
    // check 0007 lands in entry 0x41. Both 'A' and the pair "~a" (0x61 - 0x20) read that entry,
    // while 'B' reads the untouched entry 0x42.
    const std::string file = header_with_map({map_line({first.begin(), first.begin() + 30}),
                                              map_line({first.begin() + 30, first.end()}), "00077", "", "", "",
                                              ""}) +
                             data_line("AB" + payload) + "\n";
    const Outcome got = decode(file);
    ASSERT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(got.bytes, std::string("\x07\x00\x07", 3));
}

TEST(Decode, MoreThan256PairsWrapAndOverwriteFromEntryZero) {
    // 259 pairs: entries 0, 1 and 2 are written twice, the last value stays.
    std::vector<std::string> map;
    for (int line = 0; line < 7; ++line) {
        std::vector<std::uint8_t> values;
        for (int i = 0; i < 37; ++i) {
            const int index = line * 37 + i;
            // Index 256 falls on entry 0 again and has to put the escape there. Indexes 257 and
            // 258 turn entries 1 and 2 into 0x66, and entry 3 keeps 0x55, so the payload 01 02 03
            // restores 66 66 55.
            values.push_back(index < 256 ? 0x55 : static_cast<std::uint8_t>(index == 256 ? '~' : 0x66));
        }
        map.push_back(map_line(values));
    }
    const Outcome got = decode(header_with_map(map) + data_line("\x01\x02\x03") + "\n");
    ASSERT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(got.bytes, "\x66\x66\x55");
}

TEST(Decode, PacksTheStampForTheTarget) {
    const Outcome got = decode(simple_file("x", "12/31/1980 23:59:59 OUT.BIN"));
    ASSERT_TRUE(got.stamp);
    // The year is stored as its distance from 1980, here 0, and second 59 is stored as 29
    // half-second units.
    EXPECT_EQ(got.stamp->date, (0 << 9) | (12 << 5) | 31);
    EXPECT_EQ(got.stamp->time, (23 << 11) | (59 << 5) | 29);
}

TEST(Decode, AReadErrorIsReportedWithTheInputName) {
    class BrokenSource final : public ByteSource {
    public:
        explicit BrokenSource(std::string text) : text_(std::move(text)) {}
        std::size_t read(std::span<unsigned char> into) override {
            if (done_) throw Failed{read_failure(EIO)};
            done_ = true;
            // The whole text goes out in the first read, so it has to fit the reader's buffer. The
            // next read throws, which puts the error after a complete data line.
            std::copy(text_.begin(), text_.end(), into.begin());
            return text_.size();
        }

    private:
        std::string text_;
        bool done_ = false;
    };
    BrokenSource source(simple_file("before"));
    MappedTextReader reader(source);
    MemoryTarget target;
    CaptureConsole console;
    EXPECT_EQ(restore_from(reader, "IN.ASC", target, console), 1);
    EXPECT_EQ(console.out_text, writing);
    // A read error goes to the error stream under the input's name, unlike faults in the text. The
    // bytes decoded before it are kept, but the file gets no stamp.
    EXPECT_EQ(console.err_text, "IN.ASC: Input/output error\n");
    EXPECT_EQ(std::string(target.bytes.begin(), target.bytes.end()), "before");
    EXPECT_FALSE(target.stamp);
}

}  // namespace
}  // namespace dezarple
