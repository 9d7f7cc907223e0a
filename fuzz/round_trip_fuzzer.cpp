// Any bytes through the encoder and back through the decoder, and the
// encoded text damaged the ways transport damages text.
//
// The input's first bytes choose the options (7-bit or --8bit, the stored
// name and date, whether workers share the decoding) and up to three
// damages: a line lost, doubled or swapped with the next, two characters
// transposed, one replaced, inserted or deleted, the text cut at a line end
// or inside a line, a 0x00 or 0x1A put first in a line, a line broken in
// two, blanks added at a line's end. The rest are the source bytes.
//
// Undamaged, the decoder gives back the same bytes, name and date with
// status 0, and a record that matches, as the bytes' own size and CRC-32.
// Damaged, as long as the title still holds a record, a run either gives
// back exactly that, or fails: never other bytes with status 0. So too
// where the text is looked for and lines are repaired, as zarple reads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "capture_console.hpp"
#include "decode/mapped_text_reader.hpp"
#include "dezarple/restore_report.hpp"
#include "encode/encode_settings.hpp"
#include "encode/encoder.hpp"
#include "format/byte_source.hpp"
#include "format/failure.hpp"
#include "format/file_record.hpp"
#include "fuzz_check.hpp"
#include "restore/memory_target.hpp"
#include "restore/restore_sequence.hpp"

namespace dezarple::fuzzing {
namespace {

struct Decoded {
    int status = -1;
    std::optional<std::string> name;
    std::vector<unsigned char> bytes;
    std::optional<PackedStamp> stamp;
    RestoreOutcome outcome;
};

Decoded decode(std::string_view file, DecodeThreads threads) {
    MemorySource source(file);
    MappedTextReader reader(source);
    MemoryTarget target;
    testing::CaptureConsole console;
    RestoreReport report(console, "FUZZ.ASC");
    Decoded decoded;
    decoded.outcome = restore_file(reader, target, report, threads);
    decoded.status = exit_status(decoded.outcome);
    decoded.name = target.name;
    decoded.bytes = target.bytes;
    decoded.stamp = target.stamp;
    return decoded;
}

// The text looked for, as zarple -d reads it, with its lines repaired: the
// first text found.
struct Found {
    RestoreOutcome outcome;
    std::optional<std::string> name;
    std::vector<unsigned char> bytes;
};

Found decode_found(std::string_view file, DecodeThreads threads) {
    struct Repairs final : RepairedLines {
        void repaired(LineNumber, LineRepair) override {}
    };
    struct Events final : RestoreEvents {
        void writing(std::string_view) override {}
        void failed(const Failure&) override {}
    };
    MemorySource source(file);
    MappedTextReader reader(source);
    reader.look_for_texts();
    Repairs repairs;
    reader.repair_into(&repairs);
    MemoryTarget target;
    Events events;
    Found found;
    found.outcome = restore_file(reader, target, events, threads);
    found.name = target.name;
    found.bytes = target.bytes;
    return found;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// One damage of `text`, as `kind`, at a place `where` picks, with `value`.
std::string damaged(const std::string& text, unsigned kind, unsigned where, unsigned char value) {
    if (text.empty()) return text;
    std::vector<std::string> lines = lines_of(text);
    const std::size_t line = where % lines.size();
    const std::size_t at = where % text.size();
    std::string out = text;
    switch (kind % 13) {
    case 0:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line));
        return joined(lines);
    case 1:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line), lines[line]);
        return joined(lines);
    case 2:
        if (line + 1 < lines.size()) std::swap(lines[line], lines[line + 1]);
        return joined(lines);
    case 3:
        if (at + 1 < out.size()) std::swap(out[at], out[at + 1]);
        return out;
    case 4:
        out[at] = static_cast<char>(value);
        return out;
    case 5:
        out.insert(at, 1, static_cast<char>(value));
        return out;
    case 6:
        out.erase(at, 1);
        return out;
    case 7:
        return out.substr(0, at);
    case 8:
        lines.resize(line);
        return joined(lines);
    case 9:
        lines[line].insert(0, 1, '\0');
        return joined(lines);
    case 10:
        lines[line].insert(0, 1, '\x1a');
        return joined(lines);
    case 11: {
        // Where a mailer breaks it, the line end kept by the second part.
        const std::size_t cut = 1 + value % lines[line].size();
        if (cut < lines[line].size()) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line) + 1, lines[line].substr(cut));
            lines[line] = lines[line].substr(0, cut) + "\n";
        }
        return joined(lines);
    }
    default: {
        std::string& blanked = lines[line];
        const std::size_t end = !blanked.empty() && blanked.back() == '\n' ? blanked.size() - 1 : blanked.size();
        blanked.insert(end, 1 + value % 3, value & 4 ? '\t' : ' ');
        return joined(lines);
    }
    }
}

constexpr const char* names[] = {"OUT.BIN", "notes.txt", "caf\xC3\xA9.txt", "x", "A-LONGER_NAME.with.dots"};

}  // namespace
}  // namespace dezarple::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dezarple;
    using namespace dezarple::fuzzing;
    // The options and damages, then the source.
    constexpr std::size_t options_size = 5;
    constexpr std::size_t damage_size = 4;
    constexpr std::size_t header = options_size + 3 * damage_size;
    std::uint8_t head[header] = {};
    std::copy_n(data, std::min(size, header), head);
    const std::span<const unsigned char> source(data + std::min(size, header), size - std::min(size, header));

    EncodeSettings settings;
    settings.codes = (head[0] & 1) != 0 ? CodeRange::any : CodeRange::printable_where_possible;
    const unsigned damages = (head[0] >> 1) & 3;
    const DecodeThreads threads = (head[0] & 8) != 0 ? DecodeThreads{2, 1 + head[4] % 200u} : DecodeThreads{};
    settings.stamp.name = names[head[1] % std::size(names)];
    settings.stamp.date = {1 + head[2] % 12, 1 + head[3] % 28, 1980 + head[2] / 2, head[3] % 24, head[4] % 60,
                           (head[4] >> 2) % 60};

    std::string file;
    try {
        file = encode_mapped_text(source, settings);
    } catch (const Failed& failed) {
        require(failed.failure.kind == FailureKind::data_unmappable, "the encoder fails only for unmappable data");
        return 0;
    }
    const Decoded clean = decode(file, threads);
    require(clean.status == 0, "an encoded file decodes");
    require(clean.bytes.size() == source.size() && std::equal(source.begin(), source.end(), clean.bytes.begin()),
            "decoding what the encoder made gives the same bytes");
    require(clean.name == settings.stamp.name, "decoding what the encoder made gives the same name");
    const auto crc = static_cast<std::uint32_t>(crc32(0, source.data(), static_cast<uInt>(source.size())));
    require(clean.outcome.record.kind == TitleRecord::Kind::found && !clean.outcome.record_failure &&
                clean.outcome.record.record.sum == WholeFileSum{source.size(), crc} &&
                clean.outcome.data.decoded == clean.outcome.record.record.sum,
            "the title records the source's size and CRC-32, and the decoding finds them");

    std::string broken = file;
    for (unsigned i = 0; i < damages; ++i) {
        const std::uint8_t* d = head + options_size + i * damage_size;
        broken = damaged(broken, d[0], static_cast<unsigned>(d[1]) << 8 | d[2], d[3]);
    }
    if (damages == 0) return 0;
    const Decoded got = decode(broken, threads);
    require(got.status == 0 || got.status == 1, "the status is 0 or 1");
    if (read_title_record(broken.substr(0, broken.find('\n'))).kind != TitleRecord::Kind::found) return 0;
    if (got.status == 0) {
        require(got.bytes == clean.bytes && got.name == clean.name && got.stamp && clean.stamp &&
                    got.stamp->date == clean.stamp->date && got.stamp->time == clean.stamp->time,
                "a damaged file with a record is restored exactly or fails");
    }
    const Decoded alone = decode(broken, {});
    require(alone.status == got.status && alone.bytes == got.bytes, "workers decode a damaged file as one thread does");

    const Found found = decode_found(broken, threads);
    const RestoreOutcome& outcome = found.outcome;
    if (!outcome.failure && outcome.record.kind == TitleRecord::Kind::found && !outcome.record_failure) {
        require(found.bytes == clean.bytes && found.name == clean.name,
                "a text found whose record confirms its repairs is restored exactly");
    }
    const Found found_alone = decode_found(broken, {});
    require(found_alone.outcome.failure.has_value() == outcome.failure.has_value() && found_alone.bytes == found.bytes,
            "workers decode a damaged text found as one thread does");
    return 0;
}
