// The whole decoding core on arbitrary bytes, in memory: header, map and
// data lines, the restored file collected, the messages captured.
//
// For every input: the status is 0 or 1; nothing goes to the error stream
// (memory cannot fail); a failure ends in one report of a known form that
// names a line the input can have; no more bytes come out than the input has
// characters; a data line is refused as a bad escape exactly when, read
// code by code, it holds an escape that stands last or takes a character
// below 0x20 other than itself; the same input fed in small blocks, scanned
// with fewer vector instructions, or decoded by worker threads gives the
// same outcome; a run that succeeds gives
// bytes that the encoder maps and the decoder brings back unchanged.
//
// Salvaging, the run is the same unless a data line fails; then it begins
// as the plain run does, tells every failed line once, in the order of the
// lines, as a data line's fault, and ends undated; the same in small blocks
// and with workers.
//
// Read as zarple reads it, the first mapped text looked for and its lines
// repaired, the same bytes, repairs and failure in small blocks, with fewer
// vector instructions and with workers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture_console.hpp"
#include "decode/mapped_text_reader.hpp"
#include "dezarple/restore_report.hpp"
#include "encode/encode_settings.hpp"
#include "encode/encoder.hpp"
#include "format/byte_source.hpp"
#include "format/failure.hpp"
#include "format/file_stamp.hpp"
#include "format/simd_level.hpp"
#include "fuzz_check.hpp"
#include "restore/memory_target.hpp"
#include "restore/restore_sequence.hpp"

namespace dezarple::fuzzing {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::optional<std::string> name;
    std::vector<unsigned char> bytes;
    bool closed = false;
    std::optional<PackedStamp> stamp;
    std::uint64_t failed_lines = 0;
    std::vector<Failure> told;  // every failure, as the core told it

    bool operator==(const Outcome& other) const {
        const auto same_stamp =
            stamp.has_value() == other.stamp.has_value() &&
            (!stamp || (stamp->date == other.stamp->date && stamp->time == other.stamp->time));
        return status == other.status && out == other.out && err == other.err && name == other.name &&
               bytes == other.bytes && closed == other.closed && same_stamp && failed_lines == other.failed_lines;
    }
};

// dezarple's report, and a note of each failure as it was told.
class NotingReport final : public RestoreEvents {
public:
    NotingReport(Console& console, std::vector<Failure>& told) : report_(console, "FUZZ.ASC"), told_(told) {}
    void writing(std::string_view name) override { report_.writing(name); }
    void failed(const Failure& failure) override {
        report_.failed(failure);
        told_.push_back(failure);
    }

private:
    RestoreReport report_;
    std::vector<Failure>& told_;
};

Outcome decode(std::string_view file, std::size_t chunk, DecodeThreads threads = {},
               SimdLevel level = best_simd_level(), bool salvage = false) {
    MemorySource source(file, chunk);
    MappedTextReader reader(source, level);
    MemoryTarget target;
    testing::CaptureConsole console;
    Outcome outcome;
    NotingReport report(console, outcome.told);
    const RestoreOutcome ended = restore_file(reader, target, report, RestoreOptions{threads, salvage});
    outcome.status = exit_status(ended);
    outcome.failed_lines = ended.failed_lines;
    outcome.out = console.out_text;
    outcome.err = console.err_text;
    outcome.name = target.name;
    outcome.bytes = target.bytes;
    outcome.closed = target.closed;
    outcome.stamp = target.stamp;
    return outcome;
}

// The first text found in `file`, as zarple reads it, its lines repaired:
// whether it failed, its bytes and the repairs told, in order.
struct Found {
    bool failed = false;
    std::vector<unsigned char> bytes;
    std::vector<std::pair<LineNumber, LineRepair>> repairs;
    friend bool operator==(const Found&, const Found&) = default;
};

Found decode_found(std::string_view file, std::size_t chunk, DecodeThreads threads = {},
                   SimdLevel level = best_simd_level()) {
    struct Repairs final : RepairedLines {
        void repaired(LineNumber line, LineRepair how) override { told.emplace_back(line, how); }
        std::vector<std::pair<LineNumber, LineRepair>> told;
    };
    struct Events final : RestoreEvents {
        void writing(std::string_view) override {}
        void failed(const Failure&) override {}
    };
    MemorySource source(file, chunk);
    MappedTextReader reader(source, level);
    reader.look_for_texts();
    Repairs repairs;
    reader.repair_into(&repairs);
    MemoryTarget target;
    Events events;
    Found found;
    found.failed = restore_file(reader, target, events, threads).failure.has_value();
    found.bytes = target.bytes;
    found.repairs = repairs.told;
    return found;
}

constexpr std::size_t whole = static_cast<std::size_t>(-1);

// How many lines the bounded line read could take from `text`: a line ends
// at its LF or after 80 characters.
std::size_t piece_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        pos = std::min(end, pos + 80);
    }
    return count;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The escape character of the file's map; none when the header fails.
std::optional<unsigned> escape_of(std::string_view file) {
    MemorySource source(file);
    MappedTextReader reader(source);
    try {
        reader.read_stamp();
        return reader.read_map().escape();
    } catch (const Failed&) {
        return std::nullopt;
    }
}

// Whether a data line's content, read code by code from its fifth
// character, holds an escape with no meaning.
bool has_meaningless_escape(std::string_view content, unsigned escape) {
    for (std::size_t at = 4; at < content.size(); ++at) {
        if (static_cast<unsigned char>(content[at]) != escape) continue;
        if (++at == content.size()) return true;
        const unsigned next = static_cast<unsigned char>(content[at]);
        if (next != escape && next < 0x20) return true;
    }
    return false;
}

// A failure's report: "<what> in line #<n>\n" and the line's text, after the
// "Writing" line when the stamp has passed.
void check_report(std::string_view out, std::string_view text, std::string_view file) {
    if (starts_with(out, "Writing ")) out.remove_prefix(out.find('\n') + 1);
    const std::size_t at = out.find(" in line #");
    require(at != std::string_view::npos, "a failure is reported in the form \"... in line #N\"");
    const std::string_view what = out.substr(0, at);
    const bool known = what == "Unexpected end of file" || what == "Bad stamp line" ||
                       what == "File name too long" || what == "Unsafe file name" ||
                       what == "Bad map entry" || what == "Bad escape code" || what == "Bad record" ||
                       ((starts_with(what, "Parity error (") || starts_with(what, "Size error (") ||
                         starts_with(what, "CRC error (") || starts_with(what, "Stamp error (")) &&
                        what.back() == ')');
    require(known, "the report says one of the known faults");

    std::string_view rest = out.substr(at + 10);
    std::size_t digits = 0;
    std::uint64_t line = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 19) {
        line = line * 10 + static_cast<unsigned>(rest[digits++] - '0');
    }
    require(digits > 0 && digits < rest.size() && rest[digits] == '\n',
            "the line number ends the report's first line");
    require(line >= 1 && line <= piece_count(text) + 2, "the report names a line the input can have");

    const std::string_view shown = rest.substr(digits + 1);
    require(shown.size() <= 80, "the report shows at most one line's 80 characters");
    require(shown.find('\n') == std::string_view::npos || shown.find('\n') == shown.size() - 1,
            "the report shows one line");
    require(text.find(shown) != std::string::npos, "the line shown is the input's own text");
    const bool shows_line = what == "Bad map entry" || what == "Bad escape code" || starts_with(what, "Parity error (");
    require(shows_line || shown.empty(), "a refused stamp line, and the whole file's record, are not shown");

    // Past a header that passes, these two are a data line's verdicts.
    const bool bad_escape = what == "Bad escape code";
    if (bad_escape || starts_with(what, "Parity error (")) {
        if (const auto escape = escape_of(file)) {
            const std::string_view content = shown.ends_with('\n') ? shown.substr(0, shown.size() - 1) : shown;
            require(has_meaningless_escape(content, *escape) == bad_escape,
                    "a data line is a bad escape exactly when an escape stands last or before a control "
                    "character other than itself");
        }
    }
}

void check_outcome(const Outcome& got, std::string_view file) {
    require(got.status == 0 || got.status == 1, "the status is 0 or 1");
    require(got.err.empty(), "nothing goes to the error stream when nothing can fail but the input");
    const std::string text = text_mode(file);
    require(got.bytes.size() <= text.size(), "no more bytes come out than the input has characters");
    require(got.name || got.bytes.empty(), "no bytes without a created file");
    if (got.name) {
        require(!got.name->empty() && got.name->size() <= FileStamp::max_name_length &&
                    got.name->find_first_of("/\\") == std::string::npos,
                "the created file is a name in the current directory");
        require(*got.name != "." && *got.name != "..", "the created file is not a directory's name");
        for (const char c : *got.name) {
            require(static_cast<unsigned char>(c) > 0x20 && c != 0x7F,
                    "the created name holds no control character or blank");
        }
    }
    if (got.status == 0) {
        require(got.name && got.closed && got.stamp, "a complete run creates, closes and dates its file");
        require(got.out == "Writing " + *got.name + "\n", "a complete run says only where it writes");
    } else {
        require(!got.stamp, "a failed run dates nothing");
        check_report(got.out, text, file);
    }
}

// A salvaging run against the plain run of the same input.
void check_salvaged(const Outcome& salvaged, const Outcome& plain, std::string_view file) {
    if (salvaged.failed_lines == 0) {
        require(salvaged == plain, "salvaging changes nothing where no data line fails");
        return;
    }
    require(plain.status == 1 && !plain.stamp, "salvaging goes on only where the plain run fails");
    require(salvaged.status == 1 && !salvaged.stamp && !salvaged.closed,
            "a salvaged run fails, its file kept undated");
    require(starts_with(salvaged.out, plain.out), "a salvaged run tells first what the plain run tells");
    require(salvaged.bytes.size() >= plain.bytes.size() &&
                std::equal(plain.bytes.begin(), plain.bytes.end(), salvaged.bytes.begin()),
            "a salvaged run restores first what the plain run restores");
    require(salvaged.bytes.size() <= text_mode(file).size(), "no more bytes come out than the input has characters");
    // Then, once every line is read, the title's record may fail too.
    const bool record_told = !salvaged.told.empty() && is_record_failure(salvaged.told.back().kind);
    require(salvaged.told.size() == salvaged.failed_lines + (record_told ? 1 : 0),
            "every failed line is told once, and nothing else but the record");
    const auto escape = escape_of(file);
    require(escape.has_value(), "only data lines are salvaged");
    LineNumber last = 9;
    for (const Failure& failure : salvaged.told) {
        if (is_record_failure(failure.kind) && &failure == &salvaged.told.back()) break;
        require(failure.kind == FailureKind::parity_error || failure.kind == FailureKind::bad_escape_code,
                "a salvaged failure is a data line's");
        require(failure.line > last, "the failed lines are told in the order of the lines");
        last = failure.line;
        std::string_view content = failure.text.view();
        if (content.ends_with('\n')) content.remove_suffix(1);
        require(has_meaningless_escape(content, *escape) == (failure.kind == FailureKind::bad_escape_code),
                "a salvaged line is a bad escape exactly when an escape has no meaning");
    }
}

void check_round_trip(const Outcome& first) {
    EncodeSettings settings;
    // A restored leaf such as "C:X" (from "DIR/C:X") is one the encoder rightly
    // refuses to store; the bytes still have to come back.
    const bool name_storable = !stored_name_refusal(*first.name);
    settings.stamp.name = name_storable ? *first.name : "ROUND.TRP";
    // The fields that the packed words carry, so that the stamp comes back the same.
    settings.stamp.date.year = 1980 + (first.stamp->date >> 9);
    settings.stamp.date.month = (first.stamp->date >> 5) & 0x0F;
    settings.stamp.date.day = first.stamp->date & 0x1F;
    settings.stamp.date.hour = first.stamp->time >> 11;
    settings.stamp.date.minute = (first.stamp->time >> 5) & 0x3F;
    settings.stamp.date.second = (first.stamp->time & 0x1F) * 2;
    std::string encoded;
    try {
        encoded = encode_mapped_text(first.bytes, settings);
    } catch (const Failed& failed) {
        // A limit of the encoder's, which says so; nothing to decode.
        require(failed.failure.kind == FailureKind::data_unmappable, "the encoder fails only for unmappable data");
        return;
    } catch (const std::invalid_argument&) {
        require(false, "the encoder takes the name and stamp the decoder restored");
    }
    const Outcome second = decode(encoded, whole);
    require(second.status == 0, "an encoded file decodes");
    require(second.name == settings.stamp.name, "decoding what the encoder made gives the same name");
    require(second.bytes == first.bytes, "decoding what the encoder made gives the same bytes");
    require(second.stamp->date == first.stamp->date && second.stamp->time == first.stamp->time,
            "decoding what the encoder made gives the same stamp");
}

}  // namespace
}  // namespace dezarple::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dezarple;
    using namespace dezarple::fuzzing;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const Outcome got = decode(file, whole);
    check_outcome(got, file);
    // The first byte picks a block of 1 to 16 bytes, so that block edges fall
    // anywhere, and the vector instructions the scanners may use.
    const unsigned pick = size > 0 ? data[0] : 0;
    const std::size_t chunk = 1 + (pick & 0x0F);
    const SimdLevel levels[] = {SimdLevel::portable, SimdLevel::sse2, SimdLevel::avx2};
    const Outcome again = decode(file, chunk, {}, levels[(pick >> 4) % 3]);
    require(again == got, "the outcome depends neither on where blocks end nor on the instructions used");
    // Shared by workers, stretches of 1 to 128 bytes, picked by the last byte.
    const DecodeThreads threads{2, 1 + static_cast<std::size_t>(size > 0 ? data[size - 1] % 128 : 0)};
    const Outcome shared = decode(file, chunk, threads);
    require(shared == got, "the outcome does not depend on threads sharing the decoding");
    if (got.status == 0) check_round_trip(got);
    const Outcome salvaged = decode(file, whole, {}, best_simd_level(), true);
    check_salvaged(salvaged, got, file);
    const Outcome salvaged_shared = decode(file, chunk, threads, levels[(pick >> 4) % 3], true);
    require(salvaged_shared == salvaged, "a salvaged outcome depends neither on blocks nor on threads");
    const Found found = decode_found(file, whole);
    require(decode_found(file, chunk, {}, levels[(pick >> 4) % 3]) == found &&
                decode_found(file, chunk, threads) == found,
            "a text found and repaired depends neither on blocks, instructions nor threads");
    return 0;
}
