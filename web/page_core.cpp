// The core as the page's worker calls it: restore, check and list each
// mapped text of a file, as zarple -d, -t and -l find them, or map any
// file, reading the dropped file through the worker's hooks and handing the
// bytes made back to them in chunks. One thread; no platform.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "decode/mapped_text_reader.hpp"
#include "encode/encode_settings.hpp"
#include "encode/encode_source.hpp"
#include "format/byte_source.hpp"
#include "format/cp437.hpp"
#include "format/display.hpp"
#include "format/failure.hpp"
#include "format/failure_text.hpp"
#include "format/file_record.hpp"
#include "format/file_stamp.hpp"
#include "format/format.hpp"
#include "format/names.hpp"
#include "format/output_buffer.hpp"
#include "restore/discard_target.hpp"
#include "restore/packed_stamp.hpp"
#include "restore/restore_sequence.hpp"
#include "restore/stray_controls.hpp"
#include "threads/thread_plan.hpp"

// The worker's hooks (web/worker.js sets self.dzHooks). Bytes cross as
// copies, the bytes made straight into a Blob; texts as UTF-8.
// clang-format off
// hook_read() gives what the slice in hand holds, or -2 once it is used
// up: hook_next_slice() then waits for the next, which the worker's reader
// has been reading meanwhile. Only that wait unwinds the stack (Asyncify):
// what can call it is rewritten for that, the line reader among them, but
// not the kernels that decode a line, which call nothing.
EM_JS(double, hook_read, (unsigned char* into, double size), {
    return self.dzHooks.read(HEAPU8.subarray(into, into + size));
});
EM_ASYNC_JS(int, hook_next_slice, (), { return await self.dzHooks.nextSlice(); });
EM_JS(void, hook_rewind, (), { self.dzHooks.rewind(); });
EM_JS(void, hook_write, (const unsigned char* bytes, double size), {
    self.dzHooks.write(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, hook_text, (int what, const char* text, double size, double number), {
    self.dzHooks.text(what, new TextDecoder().decode(HEAPU8.subarray(text, text + size)), number);
});
EM_JS(void, hook_name_bytes, (const char* bytes, double size, int utf8), {
    self.dzHooks.nameBytes(HEAPU8.slice(bytes, bytes + size), utf8 !== 0);
});
EM_JS(void, hook_stamp, (int month, int day, int year, int hour, int minute, int second, int dos_date, int dos_time), {
    self.dzHooks.stamp(month, day, year, hour, minute, second, dos_date, dos_time);
});
EM_JS(void, hook_text_begins, (), { self.dzHooks.textBegins(); });
EM_JS(void, hook_text_ends, (double result, double repairs, int record, int kept, double crc, double crc_size), {
    self.dzHooks.textEnds(result, repairs, record, kept, crc, crc_size);
});
// clang-format on

namespace dezarple {
namespace {

// What hook_text() carries.
enum TextKind {
    text_stored_name = 1,  // the stored name as shown, cp437 glyphs in UTF-8
    text_file_name = 2,    // the stored name as a file name
    text_fault = 3,        // a line fault's words; number: its line
    text_line = 4,         // that line's text, in code page 437's glyphs
    text_failure = 5,      // any other failure's words
    text_repair = 6,       // a line mended; number: its line
    text_note = 7,         // what zarple -v says besides: lines passed over
    text_record_fault = 8, // the whole-file record's failure, shown as a fault but no line passed over
    text_warning = 9,      // what zarple -d warns of in the data lines; number: its line
};

// What hook_text_ends() says of a text's record.
enum RecordKind {
    record_none = 0,     // a title without one
    record_matches = 1,  // every line read, and they match it
    record_other = 2,    // damaged, not met (lines not all read) or failed
};

void send(TextKind kind, std::string_view text, double number = 0) {
    hook_text(kind, text.data(), static_cast<double>(text.size()), number);
}

// A name as the programs show it on a terminal that shows code page 437:
// a control character as '?', the other bytes as their glyphs.
std::string shown(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text) {
        if (is_control_character(static_cast<unsigned char>(c))) c = '?';
    }
    return cp437_to_utf8(text);
}

// The dropped file, read from its start; again after rewind().
class HookSource final : public ByteSource {
    static constexpr double slice_used_up = -2;

public:
    std::size_t read(std::span<unsigned char> into) override {
        if (into.empty()) return 0;
        for (;;) {
            const double got = hook_read(into.data(), static_cast<double>(into.size()));
            if (got >= 0) return static_cast<std::size_t>(got);
            if (got != slice_used_up || hook_next_slice() < 0) throw Failed{read_failure(EIO)};
        }
    }
};

// Large enough that the flushes are few; each is copied out of the heap for
// the worker to gather into Blobs.
constexpr std::size_t hook_buffer_size = 4 << 20;

class HookSink final : public ByteSink {
public:
    void write(std::span<const unsigned char> bytes) override {
        if (!bytes.empty()) hook_write(bytes.data(), static_cast<double>(bytes.size()));
        written += bytes.size();
    }
    std::uint64_t written = 0;
};

// The restored bytes, handed to the worker as they come.
class HookTarget final : public RestoreTarget {
public:
    OutputBuffer& create(const std::string&) override {
        created_ = true;
        return buffer_.emplace(sink_, hook_buffer_size);
    }
    void close() override {
        if (buffer_) buffer_->flush();
    }
    std::optional<Failure> abandon() override {
        try {
            if (buffer_) buffer_->flush();
        } catch (const Failed& failed) {
            return failed.failure;
        }
        return std::nullopt;
    }
    void apply_stamp(PackedStamp) override {}
    std::uint64_t size() const { return sink_.written; }
    // Whether the restore came as far as the data lines.
    bool created() const { return created_; }

private:
    bool created_ = false;
    HookSink sink_;
    std::optional<OutputBuffer> buffer_;
};

void send_failure(const Failure& failure, std::string_view stored) {
    if (is_line_fault(failure.kind)) {
        FaultText words;
        send(is_record_failure(failure.kind) ? text_record_fault : text_fault,
             describe_line_fault(failure, stored, words), static_cast<double>(failure.line));
        // The line as dezarple prints it, on a terminal that shows code page 437.
        if (!failure.text.empty()) {
            send(text_line, cp437_to_utf8(failure.text.view()), static_cast<double>(failure.line));
        }
        return;
    }
    if (failure.error_number != 0) {
        send(text_failure, std::strerror(failure.error_number));
    } else {
        send(text_failure, failure.reason);
    }
}

// Lines a search for mapped text passed over, in zarple -v's words.
void send_passed_over(const PassedLines& passed) {
    if (passed.first == 0) return;
    std::string words = "line " + std::to_string(passed.first);
    if (passed.last != passed.first) words = "lines " + std::to_string(passed.first) + "-" + std::to_string(passed.last);
    send(text_note, words + ": not mapped text, passed over", static_cast<double>(passed.first));
}

// One text's restore, told to the worker as zarple -d tells it.
class PageEvents final : public RestoreEvents, public RepairedLines {
public:
    PageEvents(const MappedTextReader& reader, bool first_text) : reader_(reader), first_text_(first_text) {}

    void stamp_read(const FileStamp& stamp) override {
        send_passed_over(reader_.passed());
        if (const std::optional<Failure>& lost = reader_.passed().begun) send_failure(*lost, {});
        read = true;
        stored = stamp.name;
        // A name the record marks as UTF-8 is shown and saved as it is.
        if (reader_.title_record().record.utf8_name) {
            std::string text(stamp.name.size(), '\0');
            send(text_stored_name, std::string(shown_into(stamp.name, text)));
            send(text_file_name, stamp.name);
        } else {
            send(text_stored_name, shown(stamp.name));
            send(text_file_name, cp437_name_to_utf8(stamp.name));
        }
        hook_name_bytes(stamp.name.data(), static_cast<double>(stamp.name.size()),
                        reader_.title_record().record.utf8_name ? 1 : 0);
        const PackedStamp packed = pack_stamp(stamp.date);
        const DateTime& d = stamp.date;
        hook_stamp(d.month, d.day, d.year, d.hour, d.minute, d.second, packed.date, packed.time);
    }
    void writing(std::string_view) override {}
    void failed(const Failure& failure) override {
        // No line of the file began a mapped text: said so, unless its
        // first lines began one that went wrong further on.
        const bool not_begun = failure.kind == FailureKind::bad_stamp_line ||
                               (failure.kind == FailureKind::unexpected_end_of_file && failure.line <= format::stamp_line);
        if (first_text_ && !read && not_begun) {
            send(text_failure, "no mapped text found");
            return;
        }
        send_failure(failure, stored);
    }
    void repaired(LineNumber line, LineRepair how) override {
        ++repairs;
        const std::string lines = how == LineRepair::joined
                                      ? "lines " + std::to_string(line) + "-" + std::to_string(line + 1)
                                      : "line " + std::to_string(line);
        send(text_repair, lines + ": " + std::string(repair_words(how)), static_cast<double>(line));
    }

    std::string stored;
    bool read = false;
    std::uint64_t repairs = 0;

private:
    const MappedTextReader& reader_;
    bool first_text_;
};

// The repairs met while looking for a text and in it, told to the events
// of the text they are of.
struct RepairsOfText final : RepairedLines {
    void repaired(LineNumber line, LineRepair how) override {
        if (to) to->repaired(line, how);
    }
    RepairedLines* to = nullptr;
};

// Restores (`keep`), or checks and lists, the text the reader stands at,
// between hook_text_begins() and hook_text_ends().
void restore_text(MappedTextReader& reader, RepairsOfText& repairs, bool keep, bool salvage, bool first_text) {
    hook_text_begins();
    PageEvents events(reader, first_text);
    HookTarget kept;
    DiscardTarget discarded;
    RestoreTarget& target = keep ? static_cast<RestoreTarget&>(kept) : discarded;
    repairs.to = &events;
    double result = -1;
    RecordKind record = record_other;
    // The CRC-32 of the bytes handed on and their count, for the zip, which
    // need not read them again.
    double crc = 0, crc_size = -1;
    try {
        const RestoreOutcome outcome = restore_file(reader, target, events, RestoreOptions{DecodeThreads{}, salvage});
        const StrayControls stray = stray_controls(outcome);
        for (std::size_t i = 0; i < stray.count; ++i) {
            const LineNumber line = stray.found[i].line;
            send(text_warning, "line " + std::to_string(line) + ": " + std::string(stray.found[i].words),
                 static_cast<double>(line));
        }
        if (!outcome.failure) result = static_cast<double>(keep ? kept.size() : discarded.size());
        crc = outcome.data.decoded.crc;
        crc_size = static_cast<double>(outcome.data.decoded.size);
        if (outcome.record.kind == TitleRecord::Kind::none) {
            record = record_none;
        } else if (outcome.record.kind == TitleRecord::Kind::found && !outcome.record_failure && !outcome.failure) {
            record = record_matches;
        }
    } catch (const Failed& failed) {
        send_failure(failed.failure, events.stored);
    } catch (const std::bad_alloc&) {
        send_failure(memory_failure(), events.stored);
    }
    repairs.to = nullptr;
    hook_text_ends(result, static_cast<double>(events.repairs), record, keep && kept.created() ? 1 : 0, crc,
                   crc_size);
}

}  // namespace
}  // namespace dezarple

using namespace dezarple;

// Restores (`keep`), or checks and lists, each mapped text of the dropped
// file, one after another as zarple -d finds them; `salvage` goes on past
// damaged data lines. Returns the texts told, or -1 when a failure ended
// the file before its end (told, as what the lines passed over hold).
extern "C" EMSCRIPTEN_KEEPALIVE double dz_restore(int keep, int salvage) {
    double texts = 0;
    try {
        HookSource source;
        MappedTextReader reader(source, best_simd_level());
        reader.look_for_texts();
        RepairsOfText repairs;
        reader.repair_into(&repairs);
        restore_text(reader, repairs, keep != 0, salvage != 0, true);
        ++texts;
        while (reader.text_follows()) {
            if (!reader.find_text()) {
                send_passed_over(reader.passed());
                if (const std::optional<Failure>& lost = reader.passed().begun) {
                    send_failure(*lost, {});
                    return -1;
                }
                break;
            }
            restore_text(reader, repairs, keep != 0, salvage != 0, false);
            ++texts;
        }
        return texts;
    } catch (const Failed& failed) {
        send_failure(failed.failure, {});
    } catch (const std::bad_alloc&) {
        send_failure(memory_failure(), {});
    } catch (const std::exception& e) {
        send(text_failure, e.what());
    }
    return -1;
}

namespace dezarple {
namespace {

// The name typed, UTF-16 code units, as the UTF-8 bytes a terminal would
// hand zarple; empty when it holds half of a surrogate pair.
std::optional<std::string> utf8_of(const char16_t* units, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        char32_t code = units[i];
        if (code >= 0xD800 && code <= 0xDFFF) {
            if (code > 0xDBFF || i + 1 == size || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | code >> 6);
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | code >> 12);
            bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | code >> 18);
            bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

}  // namespace
}  // namespace dezarple


// Maps the dropped file of `size` bytes under the stored name `name`
// (`name_size` UTF-16 code units) and the date given; `eight_bit` lets the
// data lines use every byte. Returns the mapped text's size, or -1 once a
// failure has been told.
extern "C" EMSCRIPTEN_KEEPALIVE double dz_make(const char16_t* name, int name_size, int eight_bit, int month,
                                               int day, int year, int hour, int minute, int second, double size) {
    try {
        EncodeSettings settings;
        // Stored as zarple -c on POSIX stores a name given to it: its UTF-8
        // bytes, marked as UTF-8 in the record once they go beyond ASCII.
        std::optional<std::string> bytes = utf8_of(name, name_size);
        if (!bytes) {
            send(text_failure, "cannot be restored under this name: it holds half of a UTF-16 surrogate pair");
            return -1;
        }
        settings.stamp.name = std::move(*bytes);
        settings.utf8_name = is_utf8_beyond_ascii(settings.stamp.name);
        settings.stamp.date = DateTime{month, day, year, hour, minute, second};
        settings.codes = eight_bit ? CodeRange::any : CodeRange::printable_where_possible;
        if (const auto refusal = stored_name_refusal(settings.stamp.name)) {
            send(text_failure, "cannot be restored under this name: " + *refusal);
            return -1;
        }
        if (year < 1980 || year > 2107) {
            send(text_failure, "the date lies outside the years 1980 to 2107");
            return -1;
        }
        if (const auto refusal = stamp_fields_refusal(settings.stamp.date)) {
            send(text_failure, *refusal);
            return -1;
        }

        class Twice final : public SourceTwice {
        public:
            explicit Twice(double bytes) : bytes_(bytes) {}
            ByteSource& first_pass() override { return source_; }
            ByteSource& second_pass() override {
                hook_rewind();
                return source_;
            }
            std::uint64_t expected_size() const override { return static_cast<std::uint64_t>(bytes_); }

        private:
            HookSource source_;
            double bytes_;
        } source(size);
        class Sink final : public MappedTextSink {
        public:
            OutputBuffer& open(std::uint64_t) override { return buffer.emplace(sink, hook_buffer_size); }
            HookSink sink;
            std::optional<OutputBuffer> buffer;
        } sink;
        encode_source(source, sink, settings, ThreadPlan(1));
        if (sink.buffer) sink.buffer->flush();
        return static_cast<double>(sink.sink.written);
    } catch (const Failed& failed) {
        send_failure(failed.failure, {});
    } catch (const std::bad_alloc&) {
        send_failure(memory_failure(), {});
    } catch (const std::exception& e) {
        send(text_failure, e.what());
    }
    return -1;
}
