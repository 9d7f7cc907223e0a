// Writes the fuzzers' generated seeds: mapped-text files made by the test
// builder and by the encoder into <dir>/decode, stamp lines and names into
// <dir>/stamp_name.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "encode/encoder.hpp"
#include "mapped_text_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dezarple::testing;

// The name becomes the file's name in the seed directory, and the bytes are its whole content.
struct Seed {
    const char* name;
    std::string bytes;
};

std::string every_byte() {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

std::string crlf(const std::string& text) {
    std::string out;
    // Only LF is looked at, so a CR already before one stays and "\r\n" comes out as "\r\r\n".
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The header of the simple code with `escape` in place of '~'.
std::string header_with_escape(unsigned char escape) {
    // Entry 0 and the escape's entry point at each other, and '~' goes back to standing for
    // itself: with a tab, entry 9 holds 0 and entry 0 holds 9.
    dezarple::ByteMap map = simple_map();
    map[simple_escape] = simple_escape;
    map[escape] = 0;
    map[0] = escape;
    return header("01/02/2000 03:04:06 OUT.BIN", map);
}

std::vector<Seed> decode_seeds() {
    const std::string h = header();
    std::vector<Seed> seeds = {
        {"no-data-lines", h},
        {"every-byte", simple_file(every_byte())},
        {"crlf", crlf(simple_file("line\r\nends"))},
        {"long-line-in-pieces", h + data_line(std::string(76, 'p')) + data_line("q") + "\n"},
        {"bad-check", h + data_line("one") + "\n" + data_line("two", 3) + "\n"},
        {"bad-escape", h + data_line("ab~") + "\n"},
        // For the salvaging runs: damaged lines of both kinds, side by side and apart.
        {"damaged-lines", h + data_line("one", 1) + "\n" + data_line("t~\x01o") + "\n" + data_line("three") + "\n" +
                              data_line("f~", 2) + "\n" + data_line("five") + "\n" + data_line("six", 6)},
        {"end-of-text-then-junk", simple_file("kept") + "\x1a" + data_line("lost") + "\n"},
        {"blank-lines-after-stamp",
         "t\n01/02/2000 03:04:06 OUT.BIN\n\n  \n" + map_lines(simple_map()) + "0000\n"},
        {"stored-name-with-directories", simple_file("x", "12/31/1980 23:59:59 ..\\C:/up/LEAF.TXT")},
        {"no-line-end-at-the-end", h + data_line("tail")},
        // Escapes below the blank: E E pairs, then one left last.
        {"tab-escape-pairs",
         header_with_escape('\t') + data_line("a\t\tb\t c\tA") + "\n" + data_line("d\t") + "\n"},
        {"cr-escape-pairs", header_with_escape('\r') + data_line("a\r\rb\r c") + "\r\n" + data_line("d\r\r") +
                                "\r\n" + data_line("e\r") + "\r\n"},
    };
    dezarple::EncodeSettings settings;
    settings.stamp.name = "ENCODED.BIN";
    const std::string bytes = every_byte() + every_byte();
    const std::span<const unsigned char> data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    seeds.push_back({"encoded-every-byte", dezarple::encode_mapped_text(data, settings)});
    seeds.push_back({"encoded-empty", dezarple::encode_mapped_text({}, settings)});
    return seeds;
}

std::vector<Seed> stamp_name_seeds() {
    // "packed-fields" gives its length of 12 because it holds zero bytes; without it the string
    // would end at the first zero, after one byte.
    return {
        {"stamp", "01/02/2000 03:04:06 OUT.BIN\n\nrest"},
        {"stamp-signs-and-blanks", " +1/-2/ 1979\t3:4:5 \t../x\r\n\r\n0000"},
        {"stamp-drive-and-directories", "12/31/1980 23:59:59 C:\\DIR\\NAME.EXT\n"},
        {"name-rebuilt", "c:\\work\\longfilename"},
        {"name-trailing-dot", "report."},
        {"packed-fields", std::string("\x21\x00\x0f\x00\xc3\x07\x17\x00\x3b\x00\x3b\x00", 12)},
    };
}

// The round trip's options and damages before a source: each damage once,
// 7-bit and 8-bit, on one thread and shared.
std::vector<Seed> round_trip_seeds() {
    static const char* const kinds[] = {"line-lost", "line-doubled", "lines-swapped", "transposed", "replaced",
                                        "inserted", "deleted", "cut-inside", "cut-at-line-end", "nul-first",
                                        "eot-first"};
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of a text that travels by mail\n";
    static std::vector<std::string> names;
    std::vector<Seed> seeds;
    for (unsigned kind = 0; kind < 11; ++kind) {
        for (const unsigned flags : {0u, 1u, 8u}) {
            std::string head(17, '\0');
            head[0] = static_cast<char>(flags | 1u << 1);
            head[1] = static_cast<char>(kind);
            head[2] = static_cast<char>(40 + kind);
            head[3] = 9;
            head[4] = static_cast<char>(17 + kind);
            head[5] = static_cast<char>(kind);
            head[6] = 0;
            head[7] = static_cast<char>(11 + 7 * kind);  // a data line, or a place inside the text
            head[8] = 'Q';
            names.push_back(std::string("round-") + kinds[kind] + "-" + std::to_string(flags));
            seeds.push_back({nullptr, head + (flags == 1 ? every_byte() : text)});
        }
    }
    for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i].name = names[i].c_str();
    seeds.push_back({"round-clean-empty", std::string(17, '\0')});
    return seeds;
}

// Seeds already there under the same names are replaced, other files in the directory stay, and
// the first failure stops the writing.
bool write_all(const fs::path& directory, const std::vector<Seed>& seeds) {
    fs::create_directories(directory);
    for (const auto& seed : seeds) {
        // Binary mode keeps every CR, LF and 0x1A as given, on which several seeds depend.
        std::ofstream out(directory / seed.name, std::ios::binary | std::ios::trunc);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        // A failed open also leaves the stream in a failed state, so this one test covers it.
        if (!out) {
            std::fprintf(stderr, "%s: cannot be written\n", (directory / seed.name).string().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const bool written = write_all(root / "decode", decode_seeds()) && write_all(root / "stamp_name", stamp_name_seeds()) &&
                         write_all(root / "round_trip", round_trip_seeds());
    return written ? 0 : 1;
}
