// The core as the page's worker calls it: restore, check and list a
// mapped-text file, or map any file, reading the dropped file through the
// worker's hooks and handing the bytes made back to them in chunks. One
// thread; no platform.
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
#include "format/failure.hpp"
#include "format/failure_text.hpp"
#include "format/file_stamp.hpp"
#include "format/names.hpp"
#include "format/output_buffer.hpp"
#include "restore/discard_target.hpp"
#include "restore/packed_stamp.hpp"
#include "restore/restore_sequence.hpp"
#include "threads/thread_plan.hpp"

// The worker's hooks (web/worker.js sets self.dzHooks). Bytes cross as
// copies; texts as UTF-8.
// clang-format off
EM_JS(double, hook_read, (unsigned char* into, double size), {
    return self.dzHooks.read(HEAPU8.subarray(into, into + size));
});
EM_JS(void, hook_rewind, (), { self.dzHooks.rewind(); });
EM_JS(void, hook_write, (const unsigned char* bytes, double size), {
    self.dzHooks.write(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, hook_text, (int what, const char* text, double size, double number), {
    self.dzHooks.text(what, new TextDecoder().decode(HEAPU8.subarray(text, text + size)), number);
});
EM_JS(void, hook_name_bytes, (const char* bytes, double size), {
    self.dzHooks.nameBytes(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, hook_stamp, (int month, int day, int year, int hour, int minute, int second, int dos_date, int dos_time), {
    self.dzHooks.stamp(month, day, year, hour, minute, second, dos_date, dos_time);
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
public:
    std::size_t read(std::span<unsigned char> into) override {
        if (into.empty()) return 0;
        const double got = hook_read(into.data(), static_cast<double>(into.size()));
        if (got < 0) throw Failed{read_failure(EIO)};
        return static_cast<std::size_t>(got);
    }
};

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
    OutputBuffer& create(const std::string&) override { return buffer_.emplace(sink_); }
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

private:
    HookSink sink_;
    std::optional<OutputBuffer> buffer_;
};

void send_failure(const Failure& failure, std::string_view stored) {
    if (is_line_fault(failure.kind)) {
        FaultText words;
        send(text_fault, describe_line_fault(failure, stored, words), static_cast<double>(failure.line));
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

class PageEvents final : public RestoreEvents {
public:
    void stamp_read(const FileStamp& stamp) override {
        stored = stamp.name;
        send(text_stored_name, shown(stamp.name));
        send(text_file_name, cp437_name_to_utf8(stamp.name));
        hook_name_bytes(stamp.name.data(), static_cast<double>(stamp.name.size()));
        const PackedStamp packed = pack_stamp(stamp.date);
        const DateTime& d = stamp.date;
        hook_stamp(d.month, d.day, d.year, d.hour, d.minute, d.second, packed.date, packed.time);
    }
    void writing(std::string_view) override {}
    void failed(const Failure& failure) override { send_failure(failure, stored); }

    std::string stored;
};

}  // namespace
}  // namespace dezarple

using namespace dezarple;

// Restores (`keep`), or checks and lists, the dropped file; `salvage` goes
// on past damaged data lines. Returns the restored size, or -1 once a
// failure has been told.
extern "C" EMSCRIPTEN_KEEPALIVE double dz_restore(int keep, int salvage) {
    PageEvents events;
    try {
        HookSource source;
        HookTarget kept;
        DiscardTarget discarded;
        RestoreTarget& target = keep ? static_cast<RestoreTarget&>(kept) : discarded;
        MappedTextReader reader(source, best_simd_level());
        const RestoreOutcome outcome = restore_file(reader, target, events, RestoreOptions{DecodeThreads{}, salvage != 0});
        if (outcome.failure) return -1;
        return static_cast<double>(keep ? kept.size() : discarded.size());
    } catch (const Failed& failed) {
        send_failure(failed.failure, events.stored);
    } catch (const std::bad_alloc&) {
        send_failure(memory_failure(), events.stored);
    } catch (const std::exception& e) {
        send(text_failure, e.what());
    }
    return -1;
}

// Maps the dropped file of `size` bytes under the stored name `name`
// (`name_size` bytes, UTF-16 code units of code page 437 characters) and
// the date given; `eight_bit` lets the data lines use every byte. Returns
// the mapped text's size, or -1 once a failure has been told.
extern "C" EMSCRIPTEN_KEEPALIVE double dz_make(const char16_t* name, int name_size, int eight_bit, int month,
                                               int day, int year, int hour, int minute, int second, double size) {
    try {
        EncodeSettings settings;
        for (int i = 0; i < name_size; ++i) {
            const unsigned char byte = cp437_name_byte(name[i]);
            if (byte == '?' && name[i] != u'?') {
                send(text_failure, "cannot be restored under this name: a character code page 437 lacks");
                return -1;
            }
            settings.stamp.name += static_cast<char>(byte);
        }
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
            OutputBuffer& open(std::uint64_t) override { return buffer.emplace(sink); }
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
