#include "reference_decoder.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include <zlib.h>

#include "format/file_stamp.hpp"
#include "restore/restored_name.hpp"

namespace dezarple::testing {
namespace {

struct ReadFailed {};  // the source failed where more input was wanted
struct Stop {};        // the run ended with status 1, its report made

// The text-mode stream, one character at a time, looking no further ahead
// than a character's meaning needs.
class Characters {
public:
    Characters(std::string_view raw, bool fails) : raw_(raw), fails_(fails) {}

    // Gives -1 at the end of the text. A carriage return before a line feed is stepped over here,
    // so one advance() takes the pair and a repeated peek() still gives the line feed.
    int peek() {
        if (at_ >= raw_.size()) {
            if (fails_) throw ReadFailed{};
            return -1;
        }
        const auto c = static_cast<unsigned char>(raw_[at_]);
        // The position stays on this byte, so later calls give -1 too and a read failure set for
        // the end of the input is not reached.
        if (c == 0x1A) return -1;
        if (c == '\r') {
            if (at_ + 1 >= raw_.size()) {
                if (fails_) throw ReadFailed{};
                return '\r';
            }
            if (raw_[at_ + 1] == '\n') {
                ++at_;
                return '\n';
            }
        }
        return c;
    }
    void advance() { ++at_; }

private:
    std::string_view raw_;
    bool fails_;
    std::size_t at_ = 0;
};

// At most 80 characters up to and including a line feed; the text as shown
// ends at the first NUL, `raw` (when given) holds them all.
std::optional<std::string> read_line(Characters& in, std::string* raw = nullptr) {
    if (in.peek() < 0) return std::nullopt;
    std::string taken;
    while (taken.size() < 80) {
        const int c = in.peek();
        if (c < 0) break;
        in.advance();
        taken += static_cast<char>(c);
        if (c == '\n') break;
    }
    if (raw != nullptr) *raw = taken;
    const std::size_t nul = taken.find('\0');
    if (nul != std::string::npos) taken.resize(nul);
    return taken;
}

std::size_t content_of(const std::string& text) {
    return !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// White space, then at most `digits` hexadecimal digits, from `at`.
std::optional<unsigned> scan_hex(const std::string& text, std::size_t at, int digits) {
    while (at < text.size() && is_space(static_cast<unsigned char>(text[at]))) ++at;
    unsigned value = 0;
    int taken = 0;
    for (; taken < digits && at < text.size(); ++taken, ++at) {
        const int d = hex_value(static_cast<unsigned char>(text[at]));
        // Fewer digits are enough: "7G" gives 7.
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned>(d);
    }
    if (taken == 0) return std::nullopt;
    return value;
}

class Run {
public:
    explicit Run(const ReferenceRun& run) : run_(run), in_(run.input, run.read_fails_at_end) {}

    ReferenceOutcome outcome() {
        ReferenceOutcome result;
        try {
            // Two try blocks, because report() throws Stop from inside the inner handler, where a
            // handler of the same block could not catch it.
            try {
                restore();
            } catch (const ReadFailed&) {
                report(err_note, "IN.ASC: Input/output error\n");
            }
        } catch (const Stop&) {
            result.status = 1;
        }
        result.log = log_;
        result.kept = kept_;
        return result;
    }

private:
    void report(const char* stream, const std::string& text) {
        log_ += stream;
        log_ += text;
        throw Stop{};
    }
    void report_line(const std::string& what, long line, const std::string& text = {}) {
        log_ += out_note;
        log_ += what + " in line #" + std::to_string(line) + "\n" + text;
        throw Stop{};
    }

    void restore() {
        std::string title;
        if (!read_line(in_, &title)) report_line("Unexpected end of file", 1);
        std::string name;
        stamp(name);
        const auto restored = restored_file_name(name);
        if (!restored) report_line("Unsafe file name", 2);
        log_ += out_note;
        log_ += "Writing " + *restored + "\n";
        long line = 2;
        std::array<unsigned, 256> map{};
        unsigned position = 0;
        for (int i = 0; i < 7; ++i) {
            const auto text = read_line(in_);
            if (!text) report_line("Unexpected end of file", line + 1);
            ++line;
            unsigned check = scan_hex(*text, 0, 4).value_or(0);
            for (std::size_t at = 4; at < content_of(*text); at += 2) {
                const auto value = scan_hex(*text, at, 2);
                if (!value) report_line("Bad map entry", line, *text);
                map[position] = *value;
                position = (position + 1) % 256;
                check -= *value;
            }
            check &= 0xFFFF;
            if (check != 0) report_line("Parity error (" + std::to_string(check) + ")", line, *text);
        }
        try {
            line = data_lines(map, line);
            check_record(title, name, line);
        } catch (...) {
            try {
                flush();
            } catch (const Stop&) {
            }
            throw;
        }
        flush();
        if (salvaged_) throw Stop{};
        log_ += stamp_note;
    }

    // The title's record against every byte decoded, once all lines are read.
    void check_record(const std::string& title, const std::string& name, long line) {
        const std::size_t at = title.find("{size=");
        if (at == std::string::npos) return;
        unsigned long long size = 0;
        unsigned crc = 0, stamp = 0;
        int used = 0;
        const std::string record = title.substr(at);
        if (std::sscanf(record.c_str(), "{size=%llu crc32=%8X stamp=%8X}%n", &size, &crc, &stamp, &used) != 3 ||
            used == 0 || record.substr(static_cast<std::size_t>(used)).find_first_not_of(" \t\r\n") != std::string::npos) {
            record_report("Bad record in line #1");
            return;
        }
        const std::string all = kept_ + pending_;
        const std::uint64_t decoded = all.size();
        if (decoded < size) {
            record_report("Size error (" + std::to_string(size - decoded) +
                          " bytes missing: a line was lost or the file cut short) in line #" + std::to_string(line));
        } else if (decoded > size) {
            record_report("Size error (" + std::to_string(decoded - size) +
                          " bytes more than recorded: a line was doubled) in line #" + std::to_string(line));
        } else if (crc32(0, reinterpret_cast<const Bytef*>(all.data()), static_cast<uInt>(all.size())) != crc) {
            record_report("CRC error (whole-file check failed: lines swapped or damaged) in line #" +
                          std::to_string(line));
        } else {
            char text[200];
            std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d %s", date_[0], date_[1], date_[2],
                          date_[3], date_[4], date_[5], name.c_str());
            const auto sum = crc32(0, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(std::strlen(text)));
            if (sum != stamp) record_report("Stamp error (stamp line check failed: name or date damaged) in line #2");
        }
    }
    void record_report(const std::string& what) {
        log_ += out_note;
        log_ += what + "\n";
        if (!salvaged_) throw Stop{};
    }

    // "%02d/%02d/%04d %02d:%02d:%02d %s\n" with the C scanners' rules.
    void stamp(std::string& name) {
        const auto skip_space = [&] {
            while (in_.peek() >= 0 && is_space(in_.peek())) in_.advance();
        };
        const auto fail = [&] {
            if (in_.peek() < 0) report_line("Unexpected end of file", 2);
            report_line("Bad stamp line", 2);
        };
        int field = 0;
        const auto decimal = [&](int width) {
            skip_space();
            int sign = 1;
            if (in_.peek() == '+' || in_.peek() == '-') {
                if (in_.peek() == '-') sign = -1;
                in_.advance();
                --width;
            }
            int digits = 0;
            int value = 0;
            for (; digits < width && in_.peek() >= '0' && in_.peek() <= '9'; ++digits) {
                value = value * 10 + (in_.peek() - '0');
                in_.advance();
            }
            if (digits == 0) fail();
            date_[static_cast<std::size_t>(field++)] = sign * value;
        };
        const auto literal = [&](char c) {
            if (in_.peek() != static_cast<unsigned char>(c)) fail();
            in_.advance();
        };
        decimal(2), literal('/'), decimal(2), literal('/'), decimal(4);
        skip_space();
        decimal(2), literal(':'), decimal(2), literal(':'), decimal(2);
        skip_space();
        while (in_.peek() >= 0 && !is_space(in_.peek())) {
            if (name.size() == FileStamp::max_name_length) report_line("File name too long", 2);
            name += static_cast<char>(in_.peek());
            in_.advance();
        }
        if (name.empty()) fail();
        skip_space();
    }

    long data_lines(const std::array<unsigned, 256>& map, long line) {
        const unsigned escape = map[0];
        while (const auto text = read_line(in_)) {
            ++line;
            unsigned check = scan_hex(*text, 0, 4).value_or(0);
            const std::size_t content = content_of(*text);
            bool bad_escape = false;
            for (std::size_t at = 4; at < content; ++at) {
                const auto c = static_cast<unsigned char>((*text)[at]);
                check -= c;
                if (c != escape) {
                    put(map[c]);
                    continue;
                }
                if (at + 1 == content) {
                    if (!run_.salvage) report_line("Bad escape code", line, *text);
                    // Salvaged: the escape read as the character it is.
                    bad_escape = true;
                    put(map[escape]);
                    continue;
                }
                const auto d = static_cast<unsigned char>((*text)[++at]);
                check -= d;
                if (d == escape) {
                    put(map[escape]);
                } else if (d < 0x20) {
                    if (!run_.salvage) report_line("Bad escape code", line, *text);
                    // Salvaged: the pair still one code, its entry wrapping below 0.
                    bad_escape = true;
                    put(map[d + 0x100u - 0x20u]);
                } else {
                    put(map[d - 0x20u]);
                }
            }
            check &= 0xFFFF;
            if (bad_escape) {
                salvaged_line("Bad escape code", line, *text);
            } else if (check != 0) {
                const std::string what = "Parity error (" + std::to_string(check) + ")";
                if (!run_.salvage) report_line(what, line, *text);
                salvaged_line(what, line, *text);
            }
        }
        return line;
    }

    // A failed line that the run goes on past, reported as one that ends it.
    void salvaged_line(const std::string& what, long line, const std::string& text) {
        log_ += out_note;
        log_ += what + " in line #" + std::to_string(line) + "\n" + text;
        salvaged_ = true;
    }

    void put(unsigned byte) {
        // With a capacity of 4, four bytes wait until a fifth arrives or the run ends, so an exact
        // fit makes one write.
        if (pending_.size() == run_.capacity) flush();
        pending_ += static_cast<char>(byte);
    }

    void flush() {
        // Emptied before the write can fail, so that the flush made on the way out does not try
        // the same bytes again.
        const std::string bytes = std::move(pending_);
        pending_.clear();
        if (bytes.empty() || write_failed_) return;
        if (++writes_ == run_.failing_write) {
            write_failed_ = true;
            log_ += failed_write_note(bytes.size());
            report(err_note, write_failure_report);
        }
        log_ += write_note(bytes.size());
        kept_ += bytes;
    }

    const ReferenceRun& run_;
    Characters in_;
    std::string log_;
    std::string kept_;
    std::string pending_;
    int writes_ = 0;
    bool write_failed_ = false;
    bool salvaged_ = false;  // a line failed and was gone past
    std::array<int, 6> date_{};  // the stamp's fields, as scanned
};

}  // namespace

std::string write_note(std::size_t bytes) { return "[write " + std::to_string(bytes) + "]"; }
std::string failed_write_note(std::size_t bytes) { return "[write " + std::to_string(bytes) + " failed]"; }

ReferenceOutcome reference_restore(const ReferenceRun& run) { return Run(run).outcome(); }

}  // namespace dezarple::testing
