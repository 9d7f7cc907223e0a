// Printable code characters by default: the file passes channels made for
// 7-bit text and an editor's habits, and comes back byte for byte; a source
// that printable codes cannot carry gets the smallest-file map, which
// --8bit writes exactly as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.hpp"
#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

const std::filesystem::path fixtures = std::filesystem::path(DEZARPLE_SOURCE_DIR) / "tests/zarple/fixtures";

Bytes bytes_of_file(const std::filesystem::path& path) { return bytes_of(read_file(path)); }

// The name and date come out as settings_for gives them, so a file made with these settings
// differs from a default one only through `codes`, and the two can be compared byte for byte.
EncodeSettings eight_bit(std::string name = "OUT.BIN") {
    EncodeSettings settings = settings_for(std::move(name));
    settings.codes = CodeRange::any;
    return settings;
}

// The line feed is let through besides the printable codes because it ends the file's own lines.
// An empty text passes.
bool is_seven_bit(std::string_view file) {
    for (const char c : file) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\n' && !is_printable_code_character(u)) return false;
    }
    return true;
}

// Each value `copies` times, dealt out in rounds so that runs stay short.
Bytes dealt(const std::vector<unsigned>& values, std::size_t copies) {
    Bytes bytes;
    // With distinct values no byte stands next to its equal: {1, 2} with two copies gives 1 2 1 2,
    // not 1 1 2 2.
    for (std::size_t round = 0; round < copies; ++round) {
        for (const unsigned v : values) bytes.push_back(static_cast<unsigned char>(v));
    }
    return bytes;
}

// Both ends are included, so 0x20 to 0x7E gives 95 values. `last` must be below the largest
// unsigned, or `v <= last` would never turn false.
std::vector<unsigned> range_of(unsigned first, unsigned last) {
    std::vector<unsigned> values;
    for (unsigned v = first; v <= last; ++v) values.push_back(v);
    return values;
}

// Appends, and does not add element by element, so the order of the operands is the order in which
// dealt writes the values.
std::vector<unsigned> operator+(std::vector<unsigned> a, const std::vector<unsigned>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes repeated(std::string_view text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += text;
    return bytes_of(all);
}

// `seven_bit` is the expected outcome: true where the default settings must produce printable
// codes, false where they must fall back to the file that eight_bit gives.
struct Source {
    std::string label;
    Bytes bytes;
    bool seven_bit;
};

std::vector<Source> sources() {
    const std::vector<unsigned> printable = range_of(0x20, 0x7E);
    Bytes every_printable_no_blank = dealt(range_of(0x21, 0x7E) + std::vector<unsigned>{'\n'}, 40);
    Bytes ends_in_blank = repeated("two blanks end this  ", 30);
    Bytes long_blank_runs = bytes_of("x" + std::string(300, ' ') + "y\n" + std::string(80, ' ') + "z");
    // 127 values: every printable one and 32 more, so that the escape has
    // only its pair with the blank, which cannot end a line. Runs of 37 rule
    // a byte out as the escape, and so does the end of the source.
    const auto runs_of_37 = [&](bool all_but_z, bool z_last) {
        Bytes bytes = dealt(printable + range_of(0x80, 0x9F), 3);
        for (unsigned v = 0x41; v <= 0x7E; ++v) {
            if (v != 'Z' || !all_but_z) bytes.insert(bytes.end(), 37, static_cast<unsigned char>(v));
        }
        if (z_last) bytes.push_back('Z');
        return bytes;
    };
    return {
        {"empty", {}, true},
        {"ASCII, examples/hello.txt", bytes_of_file(fixtures / "hello.txt"), true},
        {"ASCII prose with a tab", bytes_of_file(fixtures / "prose.txt"), true},
        {"ASCII lines with CR LF and tabs", sample_text(400), true},
        {"UTF-8 prose", bytes_of_file(fixtures / "accents.txt"), true},
        {"UTF-8, 40 accented letters and curly quotes",
         repeated("\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3\x86\xC3\x87\xC3\x88\xC3\x89"
                  "\xC3\xA0\xC3\xA1\xC3\xA2\xC3\xA3\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xA7\xC3\xA8\xC3\xA9"
                  "\xC3\xAA\xC3\xAB\xC3\xAC\xC3\xAD\xC3\xAE\xC3\xAF\xC3\xB1\xC3\xB2\xC3\xB3\xC3\xB4"
                  "\xC3\xB6\xC3\xB9\xC3\xBA\xC3\xBB\xC3\xBC\xC3\x9F\xC5\x93\xC5\x92\xC5\xA1\xC5\xBE"
                  " \xE2\x80\x9Cquoted\xE2\x80\x9D, it\xE2\x80\x99s a line of words.\n",
                  50),
         true},
        {"Latin-1 text", repeated("caf\xE9 na\xEFve \xE0 bient\xF4t, se\xF1or, \xFC" "ber Stra\xDF" "e.\n", 60),
         true},
        {"C++ source", bytes_of_file(fixtures / "settings.cpp"), true},
        {"C++ source, the code table", bytes_of_file(std::filesystem::path(DEZARPLE_SOURCE_DIR) /
                                                     "encode/code_table.cpp"),
         true},
        {"text that ends in a blank", ends_in_blank, true},
        {"runs of blanks longer than a line", long_blank_runs, true},
        {"every printable but the blank, and line feeds", every_printable_no_blank, true},
        {"126 values, none printable", dealt(range_of(0x00, 0x1F) + range_of(0x7F, 0xDC), 20), true},
        {"126 values, every printable one", dealt(printable + range_of(0x01, 0x1F), 20), true},
        {"126 values, each in one run of 100, blanks last", [&] {
             Bytes bytes;
             for (const unsigned v : range_of(0x01, 0x1F) + range_of(0x21, 0x7E) + std::vector<unsigned>{' '}) {
                 bytes.insert(bytes.end(), 100, static_cast<unsigned char>(v));
             }
             return bytes;
         }(),
         true},
        {"127 values, every printable one", dealt(printable + range_of(0x80, 0x9F), 20), true},
        {"127 values, one escape with short runs", runs_of_37(true, false), true},
        {"random bytes of 100 values", [] {
             Bytes bytes = random_bytes(20'000, 3);
             for (auto& b : bytes) b = static_cast<unsigned char>(0x9C + b % 100);
             return bytes;
         }(),
         true},
        {"127 values, none from 0x41 to 0x7E", dealt(range_of(0x00, 0x40) + range_of(0x80, 0xBD), 20), false},
        {"127 values, every escape in long runs", runs_of_37(false, false), false},
        {"127 values, the one escape with short runs ends the source", runs_of_37(true, true), false},
        {"128 values", dealt(range_of(0x00, 0x7F), 20), false},
        {"every byte value", every_byte_value(), false},
        {"every byte value, fixture", bytes_of_file(fixtures / "bytes.bin"), false},
        {"random bytes", random_bytes(100'000, 12), false},
        {"skewed runs", skewed_runs(20'000, 5, 30), false},
    };
}

// The lines of `file` without their line feeds.
std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < file.size();) {
        // A last line without a line feed makes find return npos, which min turns into the size.
        // "ab\n" gives one line: `start` becomes 3, the size, and no empty line is added.
        const std::size_t end = std::min(file.find('\n', start), file.size());
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What passing the file on can do to it.
std::string without_eighth_bit(std::string file) {
    // Printable codes stay as they are, while 0xC3 would turn into 0x43, 'C'.
    for (char& c : file) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    return file;
}

std::string as_an_editor_saves_it(const std::string& file) {
    std::string saved;
    // The line is a copy because it is trimmed. Empty lines are kept, and a last line without a
    // line feed gains one.
    for (std::string line : lines_of(file)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        saved += line + "\r\n";
    }
    return saved;
}

TEST(SevenBit, EveryKindOfSourceComesBack) {
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.label);
        // The default stored name is ASCII. A name with bytes above 0x7E would make is_seven_bit
        // false whatever codes the data uses.
        const std::string file = encode_mapped_text(source.bytes, settings_for());
        EXPECT_EQ(is_seven_bit(file), source.seven_bit);
        EXPECT_EQ(rule_breaks(file), std::vector<std::string>{});
        const Decoded decoded = decode(file);
        // ASSERT leaves the whole test, so the sources after a failed decode are not tried.
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_TRUE(decoded.bytes == source.bytes) << decoded.bytes.size() << " bytes came back";
        // Where printable codes cannot carry the source, the file is the
        // smallest one, as --8bit writes it.
        if (!source.seven_bit) {
            EXPECT_TRUE(file == encode_mapped_text(source.bytes, eight_bit()));
        }
    }
}

TEST(SevenBit, SurvivesSevenBitChannelsAndEditors) {
    for (const Source& source : sources()) {
        // The files of these sources hold bytes above 0x7E, which without_eighth_bit would change.
        if (!source.seven_bit) continue;
        SCOPED_TRACE(source.label);
        const std::string file = encode_mapped_text(source.bytes, settings_for());
        EXPECT_TRUE(without_eighth_bit(file) == file);
        const std::string edited = as_an_editor_saves_it(file);
        // The CR LF line ends alone must make the copy differ. If it were equal, the decode below
        // would prove nothing about editors.
        ASSERT_NE(edited, file);
        const Decoded decoded = decode(edited);
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_TRUE(decoded.bytes == source.bytes) << decoded.bytes.size() << " bytes came back";
    }
}

TEST(SevenBit, EightBitWritesTheFixturesExactly) {
    // Made by zarple before the printable default, with the in-memory
    // encoder's date and the source's name stored.
    for (const std::string name : {"hello.txt", "prose.txt", "accents.txt", "settings.cpp", "bytes.bin", "empty"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = bytes_of_file(fixtures / name);
        const std::string expected = read_file(fixtures / (name.substr(0, name.find('.')) + ".ASC"));
        // As then, apart from the title, which now carries the record.
        const std::string file = encode_mapped_text(bytes, eight_bit(name));
        EXPECT_TRUE(with_old_title(file) == expected);
        EXPECT_TRUE(records(file, bytes));
    }
}

TEST(SevenBit, StoredNameIsWrittenAsGiven) {
    // The one part of a printable source's file that may lie above 0x7E.
    const std::string name = "caf\xC3\xA9.txt";
    const std::string file = encode_mapped_text(bytes_of("plain text\n"), settings_for(name));
    std::vector<std::string> lines = lines_of(file);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "07/14/2003 15:09:27 " + name);
    // The name's bytes 0xC3 and 0xA9 must be the sole cause of this: once the stamp line is
    // erased, the remaining lines have to pass.
    EXPECT_FALSE(is_seven_bit(file));
    lines.erase(lines.begin() + 1);
    for (const std::string& line : lines) EXPECT_TRUE(is_seven_bit(line)) << line;
    const Decoded decoded = decode(file);
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    EXPECT_EQ(decoded.name, name);
}

}  // namespace
}  // namespace dezarple
