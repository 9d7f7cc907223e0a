#include "encode/mapped_text_writer.hpp"

#include "encode/parallel_lines.hpp"
#include "format/date_text.hpp"
#include "format/file_record.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dezarple {
namespace {

constexpr unsigned char hex_digits[] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

void put_text(OutputBuffer& out, std::string_view text) {
    for (const char c : text) out.put(static_cast<unsigned char>(c));
}

// The two hexadecimal digits of each byte value.
constexpr std::array<std::array<unsigned char, 2>, 256> hex_pairs = [] {
    std::array<std::array<unsigned char, 2>, 256> pairs{};
    for (unsigned v = 0; v < 256; ++v) pairs[v] = {hex_digits[v >> 4], hex_digits[v & 0xF]};
    return pairs;
}();

void put_check_field(OutputBuffer& out, unsigned sum) {
    for (int shift = 12; shift >= 0; shift -= 4) out.put(hex_digits[(sum >> shift) & 0xF]);
}

std::string stamp_text(const EncodeSettings& settings) {
    return date_text(settings.stamp.date) + " " + settings.stamp.name;
}

}  // namespace

MappedTextWriter::MappedTextWriter(OutputBuffer& out, const CodeTable& table, const WriterThreads& threads)
    : out_(out), table_(table) {
    for (unsigned b = 0; b < 256; ++b) {
        const Code& code = table.codes[b];
        if (code.length == 0) {
            entry_[b] = no_code_length;
            continue;
        }
        std::uint16_t chars;
        std::memcpy(&chars, code.chars.data(), sizeof chars);
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < code.length; ++k) sum += code.chars[k];
        entry_[b] = std::uint64_t{code.length} | sum << 16 | std::uint64_t{room + 1 - code.length} << 32 |
                    (code.ends_in_blank() ? ends_in_blank : 0) | std::uint64_t{chars} << 48;
    }
    if (runnable_simd_level(threads.level) == SimdLevel::avx2 && has_bmi()) {
        fill_.emplace(table, entry_);
    }
    if (threads.workers > 0) {
        parallel_ = ParallelLines::start(*this, out_, threads);
    }
}

MappedTextWriter::~MappedTextWriter() = default;

unsigned MappedTextWriter::workers() const { return parallel_ ? parallel_->workers() : 0; }

const WholeFileSum& MappedTextWriter::written() const { return parallel_ ? parallel_->written() : written_; }

std::span<unsigned char> MappedTextWriter::space() { return parallel_ ? parallel_->space() : std::span<unsigned char>{}; }

void MappedTextWriter::added(std::size_t n) {
    if (parallel_) parallel_->added(n);
}

void MappedTextWriter::write_header(const EncodeSettings& settings, const WholeFileSum* whole) {
    if (const auto refusal = stored_name_refusal(settings.stamp.name)) {
        throw std::invalid_argument(*refusal);
    }
    if (const auto refusal = stamp_fields_refusal(settings.stamp.date)) throw std::invalid_argument(*refusal);
    if (whole != nullptr) {
        put_text(out_, record_title({*whole, stamp_check(settings.stamp), settings.utf8_name}));
    } else {
        put_text(out_, title_text);
    }
    out_.put('\n');
    put_text(out_, stamp_text(settings));
    out_.put('\n');

    // 37 pairs fill 74 of a line's 75 payload characters; seven lines hold
    // the 256 entries.
    constexpr unsigned pairs_per_line = room / format::map_pair_digits;
    static_assert(pairs_per_line * format::map_line_count >= 256);
    unsigned entry = 0;
    for (int line = 0; line < format::map_line_count; ++line) {
        const unsigned end = std::min(entry + pairs_per_line, 256u);
        unsigned sum = 0;
        for (unsigned e = entry; e < end; ++e) sum += table_.map[e];
        put_check_field(out_, sum);
        for (; entry < end; ++entry) {
            out_.put(hex_digits[table_.map[entry] >> 4]);
            out_.put(hex_digits[table_.map[entry] & 0xF]);
        }
        out_.put('\n');
    }
}

// Lines are filled greedily: codes go on while they fit, and a line that
// would end in a blank gives its last codes back to the next one, which is
// the same as starting the next line that many bytes earlier.
std::size_t MappedTextWriter::write_lines(OutputBuffer& out, const unsigned char* bytes, std::size_t size,
                                         bool last) const {
    const auto length_of = [](std::uint64_t entry) { return static_cast<std::size_t>(entry & 0xFFFF); };
    const auto fits_below = [](std::uint64_t entry) { return static_cast<std::size_t>((entry >> 32) & 0xFF); };
    const unsigned char* at = bytes;
    const unsigned char* const end = bytes + size;
    std::array<unsigned char, line_space> scratch;
    LineFill::Chunk chunk;
    while (at < end) {
        unsigned char* line = out.space_for(line_space);
        if (line == nullptr) line = scratch.data();
        unsigned char* const text = line + format::check_field_digits;
        const unsigned char* const line_start = at;
        // The line's length in its low 16 bits, the sum of its characters
        // in the next 16: one addition of each entry keeps both.
        std::uint64_t filled = 0;
        const auto add = [&](std::uint64_t entry) {
            const auto chars = static_cast<std::uint16_t>(entry >> 48);
            std::memcpy(text + (filled & place_mask), &chars, sizeof chars);
            filled += entry;
        };
        LineFill::Filled fast;
        if (fill_ && static_cast<std::size_t>(end - at) >= LineFill::reads) {
            if (chunk.start == nullptr || at + LineFill::reads > chunk.start + chunk.size) {
                fill_->prepare(chunk, at, std::min(static_cast<std::size_t>(end - at), LineFill::chunk_bytes));
            }
            fast = fill_->fill(chunk, static_cast<std::size_t>(at - chunk.start), text);
        }
        if (fast.taken > 0) {
            at += fast.taken;
            filled = fast.length | std::uint64_t{fast.sum} << 16;
        } else if (static_cast<std::size_t>(end - at) > room) {
            // This line and the byte after it are all here, and the first
            // codes fit whatever they are.
            static_assert(sure_codes % 4 == 1);
            for (std::size_t k = 0; k < sure_codes - 1; k += 4) {
                add(entry_[at[k]]);
                add(entry_[at[k + 1]]);
                add(entry_[at[k + 2]]);
                add(entry_[at[k + 3]]);
            }
            add(entry_[at[sure_codes - 1]]);
            at += sure_codes;
            if (length_of(filled) > 2 * sure_codes) throw Failed{failure_of(FailureKind::source_changed)};
            // Four more fit while eight characters are left; a byte
            // without a code among them is found below.
            while (length_of(filled) + 8 <= room) {
                add(entry_[at[0]]);
                add(entry_[at[1]]);
                add(entry_[at[2]]);
                add(entry_[at[3]]);
                at += 4;
            }
            if (length_of(filled) > room) throw Failed{failure_of(FailureKind::source_changed)};
            for (;;) {
                const std::uint64_t entry = entry_[*at];
                if (length_of(filled) >= fits_below(entry)) break;
                add(entry);
                ++at;
            }
        } else {
            for (;;) {
                if (at == end) {
                    if (!last) return static_cast<std::size_t>(line_start - bytes);
                    break;
                }
                const std::uint64_t entry = entry_[*at];
                if (length_of(filled) >= fits_below(entry)) break;
                add(entry);
                ++at;
            }
        }
        if (at < end && fits_below(entry_[*at]) == 0) throw Failed{failure_of(FailureKind::source_changed)};
        std::size_t length = length_of(filled);
        unsigned sum = static_cast<unsigned>((filled >> 16) & 0xFFFF);

        // Ends the line on a character other than a blank, as ended()
        // finds: a last code still ending in one takes its line-end form.
        if (entry_[at[-1]] & ends_in_blank) {
            const LineEnd cut = ended(line_start, static_cast<std::size_t>(at - line_start), length);
            if (cut.kind == LineEnd::Kind::misfit) throw Failed{failure_of(FailureKind::source_changed)};
            at = line_start + cut.taken;
            length = cut.characters - format::check_field_digits - 1;
            if (const unsigned byte = at[-1]; entry_[byte] & ends_in_blank) {
                const Code& line_end = table_.line_end[byte];
                std::memcpy(text + length - line_end.length, line_end.chars.data(), line_end.length);
            }
            sum = 0;
            for (std::size_t k = 0; k < length; ++k) sum += text[k];
        }

        std::memcpy(line, hex_pairs[(sum >> 8) & 0xFF].data(), 2);
        std::memcpy(line + 2, hex_pairs[sum & 0xFF].data(), 2);
        text[length] = '\n';
        const std::size_t line_size = format::check_field_digits + length + 1;
        if (line == scratch.data()) {
            out.put(std::span<const unsigned char>(line, line_size));
        } else {
            out.added(line_size);
        }
    }
    return size;
}

MappedTextWriter::LineEnd MappedTextWriter::line_end(const unsigned char* bytes, std::size_t size,
                                                    bool last) const {
    const auto length_of = [](std::uint64_t entry) { return static_cast<std::size_t>(entry & 0xFFFF); };
    const auto fits_below = [](std::uint64_t entry) { return static_cast<std::size_t>((entry >> 32) & 0xFF); };
    const unsigned char* at = bytes;
    const unsigned char* const end = bytes + size;
    std::size_t length = 0;
    if (size > room) {
        // As write_lines() takes them, the sums kept apart so that they
        // add up at once.
        std::size_t a = 0, b = 0, c = 0, d = 0;
        for (std::size_t k = 0; k < sure_codes - 1; k += 4) {
            a += length_of(entry_[at[k]]);
            b += length_of(entry_[at[k + 1]]);
            c += length_of(entry_[at[k + 2]]);
            d += length_of(entry_[at[k + 3]]);
        }
        length = a + b + c + d + length_of(entry_[at[sure_codes - 1]]);
        at += sure_codes;
        if (length > 2 * sure_codes) return {LineEnd::Kind::misfit};
        while (length + 8 <= room) {
            length += length_of(entry_[at[0]]) + length_of(entry_[at[1]]) + length_of(entry_[at[2]]) +
                      length_of(entry_[at[3]]);
            at += 4;
        }
        if (length > room) return {LineEnd::Kind::misfit};
        for (;;) {
            const std::uint64_t entry = entry_[*at];
            if (length >= fits_below(entry)) break;
            length += length_of(entry);
            ++at;
        }
    } else {
        if (!last) return {LineEnd::Kind::open};
        for (; at < end; ++at) {
            const std::uint64_t entry = entry_[*at];
            if (length >= fits_below(entry)) break;
            length += length_of(entry);
        }
    }
    if (at < end && fits_below(entry_[*at]) == 0) return {LineEnd::Kind::misfit};
    return ended(bytes, static_cast<std::size_t>(at - bytes), length);
}

MappedTextWriter::LineEnd MappedTextWriter::ended(const unsigned char* bytes, std::size_t taken,
                                                  std::size_t length) const {
    const auto length_of = [](std::uint64_t entry) { return static_cast<std::size_t>(entry & 0xFFFF); };
    if (taken > 0 && (entry_[bytes[taken - 1]] & ends_in_blank)) {
        std::size_t kept = taken;
        while (kept > 0) {
            const unsigned byte = bytes[kept - 1];
            if ((entry_[byte] & ends_in_blank) == 0) break;
            const std::size_t start = length - length_of(entry_[byte]);
            const Code& other = table_.line_end[byte];
            if (other.length > 0 && start + other.length <= room) {
                length = start + other.length;
                break;
            }
            length = start;
            --kept;
        }
        if (kept == 0) return {LineEnd::Kind::misfit};
        taken = kept;
    }
    return {LineEnd::Kind::ended, taken, format::check_field_digits + length + 1};
}

void MappedTextWriter::put(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return;
    if (parallel_) {
        parallel_->put(bytes);
        return;
    }
    written_.add(bytes);
    if (pending_size_ > 0) {
        // The line in hand, and enough after it to end it.
        const std::size_t old = pending_size_;
        const std::size_t taken = std::min(bytes.size(), pending_capacity - old);
        std::memcpy(pending_.data() + old, bytes.data(), taken);
        const std::size_t held = old + taken;
        const std::size_t used = write_lines(out_, pending_.data(), held, false);
        if (used < old) {
            // Not ended yet, so every byte given is held.
            std::memmove(pending_.data(), pending_.data() + used, held - used);
            pending_size_ = held - used;
            return;
        }
        pending_size_ = 0;
        bytes = bytes.subspan(used - old);
    }
    const std::size_t used = write_lines(out_, bytes.data(), bytes.size(), false);
    std::memcpy(pending_.data(), bytes.data() + used, bytes.size() - used);
    pending_size_ = bytes.size() - used;
}

void MappedTextWriter::finish() {
    if (parallel_) {
        parallel_->finish();
        return;
    }
    write_lines(out_, pending_.data(), pending_size_, true);
    pending_size_ = 0;
}

}  // namespace dezarple
