#pragma once
// Encoding in memory, decoding with the real decoder, and a check of every
// rule a written line must keep.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "capture_console.hpp"
#include "dezarple/restore_report.hpp"
#include "encode/encoder.hpp"
#include "encode/mapped_text_writer.hpp"
#include "format/byte_source.hpp"
#include "format/file_stamp.hpp"
#include "restore/memory_target.hpp"

namespace dezarple::testing {

using Bytes = std::vector<unsigned char>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline EncodeSettings settings_for(std::string name = "OUT.BIN") {
    EncodeSettings settings;
    settings.stamp = {{7, 14, 2003, 15, 9, 27}, std::move(name)};
    return settings;
}

struct Decoded {
    // Not one of zarple's statuses 0, 1 and 2, so a status that was never set cannot pass for
    // success.
    int status = -1;
    std::string out;
    std::optional<std::string> name;
    Bytes bytes;
    std::optional<PackedStamp> stamp;
};

inline Decoded decode(std::string_view file, std::size_t chunk = static_cast<std::size_t>(-1)) {
    MemorySource source(file, chunk);
    MappedTextReader reader(source);
    MemoryTarget target;
    CaptureConsole console;
    Decoded decoded;
    decoded.status = restore_from(reader, "IN.ASC", target, console);
    // Error text follows all output text, whatever order the two were written in.
    decoded.out = console.out_text + console.err_text;
    decoded.name = target.name;
    decoded.bytes = target.bytes;
    decoded.stamp = target.stamp;
    return decoded;
}

// Seeded inputs of the kinds that matter to the encoder.
inline Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<unsigned char>(generator() & 0xFF);
    return bytes;
}

inline Bytes every_byte_value() {
    Bytes bytes(256);
    for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

inline Bytes sample_text(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "Line " + std::to_string(i) + ": the quick brown fox, \"jumps\"\tover {the} lazy dog.";
        text += i % 3 == 0 ? "\r\n" : "\n";
    }
    return bytes_of(text);
}

// Runs of random lengths up to `longest` of values drawn with strong skew,
// after every value once, so that escapes, blanks and line ends all occur.
inline Bytes skewed_runs(std::size_t size, unsigned seed, unsigned longest) {
    std::mt19937 generator(seed);
    // All 256 values come first, so a `size` below 256 still returns 256 bytes.
    Bytes bytes = every_byte_value();
    std::shuffle(bytes.begin(), bytes.end(), generator);
    while (bytes.size() < size) {
        auto next = [&](unsigned below) { return static_cast<unsigned>(generator() % below); };
        const unsigned r = next(1000);
        // About six runs in ten take one of 8 values from 0x40, three in ten one of 64 from 0x20,
        // and the rest any byte. With r = 750 and a draw of 5 the value is 0x25.
        const unsigned value = r < 600 ? next(8) + 0x40 : r < 900 ? next(64) + 0x20 : next(256);
        // `longest` must be at least 1, since it is the divisor in next. The insertion below cuts
        // the last run to end exactly at `size`.
        const std::size_t run = next(longest) + 1;
        bytes.insert(bytes.end(), std::min(run, size - bytes.size()), static_cast<unsigned char>(value));
    }
    return bytes;
}

// Runs of 37 of `escape` that fill a line before one code: each at
// `offset` in the rest of the source, followed by `after` (none: the run
// ends what precedes the next byte of the rest, or the source).
struct FullRun {
    std::size_t offset = 0;
    std::optional<unsigned char> after;
    std::size_t length = 37;
};

// A source that holds all 256 values in which only `escape` can be the
// escape, and only by its runs in `runs`: every other byte that could be
// one runs 38 times at the start of the rest, which then holds each value v
// but `escape` 4v + 1 times more, in rounds, never twice in a row, so that
// rarer values have two-character codes. Offsets past 0 and before the
// prefix of 38-runs would cut one.
inline std::size_t full_runs_prefix() { return (256 - 0x40 - 3) * 38; }
inline Bytes full_runs_source(unsigned char escape, const std::vector<FullRun>& runs) {
    Bytes rest;
    for (unsigned v = 0x40; v < 256; ++v) {
        if (v != escape && v != 0x7F && v != 0x9F) rest.insert(rest.end(), 38, static_cast<unsigned char>(v));
    }
    for (unsigned round = 0; round < 4 * 255 + 1; ++round) {
        for (unsigned v = 0; v < 256; ++v) {
            if (v != escape && round < 4 * v + 1) rest.push_back(static_cast<unsigned char>(v));
        }
    }
    Bytes bytes;
    std::size_t taken = 0;
    for (const FullRun& run : runs) {
        bytes.insert(bytes.end(), rest.begin() + static_cast<std::ptrdiff_t>(taken),
                     rest.begin() + static_cast<std::ptrdiff_t>(run.offset));
        taken = run.offset;
        bytes.insert(bytes.end(), run.length, escape);
        if (run.after) bytes.push_back(*run.after);
    }
    bytes.insert(bytes.end(), rest.begin() + static_cast<std::ptrdiff_t>(taken), rest.end());
    return bytes;
}
inline std::size_t full_runs_rest_size(unsigned char escape) {
    return full_runs_source(escape, {}).size();
}

// `file` with zarple 1.0's title in place of its own, for files that must
// be as they were apart from the title line.
inline std::string with_old_title(std::string_view file) {
    return std::string(title_text) + std::string(file.substr(std::min(file.find('\n'), file.size())));
}

// Whether the title of `file` records the size and CRC-32 of `bytes`.
inline bool records(std::string_view file, const Bytes& bytes) {
    const TitleRecord title = read_title_record(file.substr(0, file.find('\n')));
    const auto crc = static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    return title.kind == TitleRecord::Kind::found && title.record.sum.size == bytes.size() &&
           title.record.sum.crc == crc;
}

inline bool is_upper_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Expects digits that is_upper_hex accepts; "1F" gives 1 * 16 + 15 = 31.
inline unsigned hex_value(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits) value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    return value;
}

// Every way the file breaks the writer's rules, one text per fault; empty
// for a good file. Checked apart from the decoder, which is lenient.
inline std::vector<std::string> rule_breaks(std::string_view file) {
    std::vector<std::string> faults;
    auto fault = [&](std::size_t line, const std::string& what) {
        faults.push_back("line " + std::to_string(line) + ": " + what);
    };
    if (file.empty() || file.back() != '\n') faults.push_back("the file does not end with a line feed");
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t end = std::min(file.find('\n', start), file.size());
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 9) faults.push_back("fewer than nine lines");
    unsigned escape = 0;
    unsigned entries = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const std::string_view line = lines[i];
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) fault(number, "control character " + std::to_string(u));
        }
        if (!line.empty() && line.back() == ' ') fault(number, "ends in a blank");
        const std::size_t longest = number == 2 ? 20 + FileStamp::max_name_length : 79;
        if (line.size() > longest) fault(number, "longer than " + std::to_string(longest));
        if (number == 1) {
            // The record, as zarple writes it; the decoders check what it holds.
            const TitleRecord title = read_title_record(line);
            if (title.kind != TitleRecord::Kind::found || record_title(title.record) != line) {
                fault(number, "not a title with a record");
            }
            continue;
        }
        if (number == 2) {
            const std::string_view digits = "00/00/0000 00:00:00 ";
            bool formed = line.size() > digits.size();
            for (std::size_t k = 0; formed && k < digits.size(); ++k) {
                formed = digits[k] == '0' ? line[k] >= '0' && line[k] <= '9' : line[k] == digits[k];
            }
            if (!formed || line.substr(digits.size()).find_first_of(" \t") != std::string_view::npos) {
                fault(number, "not a stamp line");
            }
            continue;
        }
        if (line.size() < 4 || !std::all_of(line.begin(), line.begin() + 4, [](char c) {
                return is_upper_hex(static_cast<unsigned char>(c));
            })) {
            fault(number, "no check field of four upper-case digits");
            continue;
        }
        const unsigned check = hex_value(line.substr(0, 4));
        const std::string_view payload = line.substr(4);
        unsigned sum = 0;
        if (number <= 9) {
            if (payload.size() % 2 != 0) fault(number, "odd number of map digits");
            for (std::size_t k = 0; k + 1 < payload.size(); k += 2) {
                if (!is_upper_hex(static_cast<unsigned char>(payload[k])) ||
                    !is_upper_hex(static_cast<unsigned char>(payload[k + 1]))) {
                    fault(number, "map pair not upper-case hex");
                    break;
                }
                const unsigned value = hex_value(payload.substr(k, 2));
                if (entries == 0) escape = value;
                ++entries;
                sum += value;
            }
            if (number == 9 && entries != 256) fault(number, std::to_string(entries) + " map entries");
        } else {
            for (std::size_t k = 0; k < payload.size(); ++k) {
                const auto c = static_cast<unsigned char>(payload[k]);
                sum += c;
                if (c != escape) continue;
                if (k + 1 == payload.size()) {
                    fault(number, "escape pair split");
                } else {
                    sum += static_cast<unsigned char>(payload[++k]);
                }
            }
        }
        if ((sum & 0xFFFF) != check) fault(number, "check field does not match");
    }
    return faults;
}

}  // namespace dezarple::testing
