#include "decode/decode_kernel.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "decode/line_scan_simd.hpp"
#include "format/format.hpp"
#include "format/scan.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(DEZARPLE_SSE2_KERNELS)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "decode/map_look_up.hpp"
#endif

namespace dezarple {
namespace {

constexpr std::size_t start = format::payload_start;

// The longest payload a decoder is given: the scan's widest window.
constexpr std::size_t max_payload = max_line_window - start;
// The plain loop writes a byte for a character, no more.
static_assert(max_payload <= line_write_room);

// The check field: white space, then at most four hexadecimal digits, read
// no further than the content (the line feed after it is white space and no
// digit, so leaving it out changes nothing). 0 when no digit follows.
inline CheckWord check_field(const unsigned char* line, std::size_t content) {
    if (content >= start) {
        // The usual field, four digits from the start, without the loop.
        const int a = hex_digit_values[line[0]], b = hex_digit_values[line[1]];
        const int c = hex_digit_values[line[2]], d = hex_digit_values[line[3]];
        if ((a | b | c | d) >= 0) return static_cast<CheckWord>(a << 12 | b << 8 | c << 4 | d);
    }
    std::uint32_t field = 0;
    scan_hex(line, content, 0, format::check_field_digits, field);
    return static_cast<CheckWord>(field);
}

// Straight from the rules, one character at a time. Writes the bytes, or
// with `entries` the map entries that give them (for code that looks the
// entries up later, many at once).
template <bool entries>
LineResult decode_plainly(const ByteMap& map, const unsigned char* line, std::size_t content,
                          unsigned char* out) {
    const unsigned escape = map.escape();
    LineResult result;
    auto check = check_field(line, content);
    for (std::size_t at = start; at < content; ++at) {
        const unsigned c = line[at];
        check = static_cast<CheckWord>(check - c);
        unsigned entry = c;
        if (c == escape) {
            // E E is entry E whatever E is, a control character too.
            if (at + 1 == content || (line[at + 1] != escape && line[at + 1] < format::escape_bias)) {
                result.bad_escape = true;
                return result;
            }
            const unsigned d = line[++at];
            check = static_cast<CheckWord>(check - d);
            entry = d == escape ? escape : d - format::escape_bias;
        }
        out[result.written++] = entries ? static_cast<unsigned char>(entry) : map[entry];
    }
    result.residual = check;
    return result;
}

// Walks the lines of a block for the kernels' loops, which differ only in
// the instructions that scan and decode a line.
class BlockCursor {
public:
    BlockCursor(TextInput::Unread unread, LineCopies* copies)
        : at_(unread.bytes), left_(unread.size), last_(unread.last), copies_(copies) {
        if (copies_ && copies_->held) {
            before_ = copies_->chars.data();
            before_content_ = copies_->content;
            before_feed_ = copies_->line_feed;
            in_run_ = copies_->in_run;
        }
    }

    // Where the next line's bytes go, or nullptr when it is the caller's.
    unsigned char* next(OutputBuffer& out) const {
        if (left_ < max_line_window && !(last_ && left_ > 0)) return nullptr;
        return out.space_for(line_write_room);
    }
    const unsigned char* at() const { return at_; }
    std::size_t window() const { return std::min(left_, max_line_window); }

    // Counts the line and hands its bytes on; false when it failed.
    bool done(const LineCut& cut, const LineResult& line, OutputBuffer& out) {
        out.added(line.written);
        result_.taken += cut.taken;
        ++result_.lines;
        if (cut.nul && result_.nul_line == 0) result_.nul_line = result_.lines;
        if (line.failed()) {
            result_.failed = true;
            result_.failed_line = {at_, cut.content, cut.line_feed, cut.nul};
            result_.failure = line;
            if (copies_) copy_of_before(cut);
            return false;
        }
        const bool copy = copies_ && copy_of_before(cut);
        at_ += cut.taken;
        left_ -= cut.taken;
        if (copy) {
            result_.copy = true;
            result_.copy_written = line.written;
            return false;
        }
        return true;
    }
    // The block's last line is held for the next one's first.
    const LineDecoder::BlockResult& result() {
        if (copies_ && before_ && before_ != copies_->chars.data()) copies_->hold(before_, before_content_, before_feed_);
        if (copies_) copies_->in_run = in_run_;
        return result_;
    }

private:
    // Whether the line at at_ is the first copy of the line before it,
    // which it then becomes; nothing is copied until the block ends.
    bool copy_of_before(const LineCut& cut) {
        const bool copy = before_ && LineCopies::same(at_, cut.content, cut.line_feed, before_, before_content_, before_feed_);
        const bool first_copy = copy && !in_run_;
        in_run_ = copy;
        if (!copy) {
            before_ = at_;
            before_content_ = cut.content;
            before_feed_ = cut.line_feed;
        }
        return first_copy;
    }

    const unsigned char* at_;
    std::size_t left_;
    bool last_;
    LineCopies* copies_;
    const unsigned char* before_ = nullptr;  // the line before, where it lies
    std::size_t before_content_ = 0;
    bool before_feed_ = false;
    bool in_run_ = false;
    LineDecoder::BlockResult result_;
};

#if defined(__x86_64__)

// One bit per payload character, in two words: compilers keep a 128-bit
// integer poorly in registers.
struct Bits {
    std::uint64_t low, high;
};

inline Bits bits_of(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return {std::uint64_t{a} | std::uint64_t{b} << 32, c};
}

inline Bits shifted_up(Bits bits) { return {bits.low << 1, bits.high << 1 | bits.low >> 63}; }

// Bit n of `bits`, for n below 128.
inline bool bit_at(Bits bits, std::size_t n) {
    return ((n < 64 ? bits.low >> n : bits.high >> (n - 64)) & 1) != 0;
}

// The characters that an escape takes, pairing escapes from the left as the
// decoding does: in a run of escapes the first takes the second, the third
// the fourth, and an odd last one the character after the run. Found by the
// carry of one addition, the way JSON parsers find escaped quotes.
inline Bits taken_by_escapes(Bits escapes) {
    constexpr std::uint64_t even = 0x5555555555555555ull;
    const Bits follows = shifted_up(escapes);
    const Bits odd_starts = {escapes.low & ~even & ~follows.low, escapes.high & ~even & ~follows.high};
    Bits even_runs;
    const bool carry = __builtin_add_overflow(odd_starts.low, escapes.low, &even_runs.low);
    even_runs.high = odd_starts.high + escapes.high + (carry ? 1u : 0u);
    const Bits runs_up = shifted_up(even_runs);
    return {(even ^ runs_up.low) & follows.low, (even ^ runs_up.high) & follows.high};
}

// The room the vector kernels rely on: whole vectors are read past a
// line's content and written past its bytes.
constexpr std::size_t sse2_read_reach = start + 5 * 16;            // the five payload loads
constexpr std::size_t avx2_read_reach = start + 1 + 3 * 32;        // the loads of each next character
constexpr std::size_t map_run_reach = max_payload + 7;             // groups of eight past the run
constexpr std::size_t avx2_write_reach = 3 * 32;                   // three stored vectors
constexpr std::size_t pack_write_reach = max_payload + 8;          // a packed group at its place
static_assert(sse2_read_reach <= line_scan_reach && avx2_read_reach <= line_scan_reach);
static_assert(map_run_reach <= line_write_room && avx2_write_reach <= line_write_room &&
              pack_write_reach <= line_write_room);
// The payload's characters are bits of two words, and masks of first_bytes.
static_assert(max_payload <= 96);

// 96 bytes of 0xFF, then 96 of 0: from (96 - n) on, a mask of the first n.
alignas(64) constexpr auto first_bytes = [] {
    std::array<unsigned char, 192> bytes{};
    for (std::size_t i = 0; i < 96; ++i) bytes[i] = 0xFF;
    return bytes;
}();

// For each 8-bit mask, the shuffle that packs the bytes it selects to the front.
alignas(64) constexpr auto pack_shuffles = [] {
    std::array<std::array<unsigned char, 8>, 256> shuffles{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned k = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (mask & (1u << bit)) shuffles[mask][k++] = static_cast<unsigned char>(bit);
        }
    }
    return shuffles;
}();

__attribute__((target("avx2"))) inline __m256i load(const unsigned char* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

__attribute__((target("avx2"))) inline std::uint32_t bits_where(__m256i bytes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// The same shuffles for the upper eight bytes of sixteen.
alignas(64) constexpr auto pack_shuffles_high = [] {
    auto shuffles = pack_shuffles;
    for (auto& shuffle : shuffles) {
        for (auto& index : shuffle) index = static_cast<unsigned char>(index + 8);
    }
    return shuffles;
}();

// Packs the entries of two 8-bit masks, one for each half of `group`, to
// `low` and then to `high`; eight bytes are written at each.
__attribute__((target("avx2"))) inline void pack_pair(__m128i group, unsigned low_mask, unsigned high_mask,
                                                      unsigned char* low, unsigned char* high) {
    const __m128i shuffle = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_shuffles[low_mask].data())),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_shuffles_high[high_mask].data())));
    const __m128i packed = _mm_shuffle_epi8(group, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(low), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(high), _mm_unpackhi_epi64(packed, packed));
}

#endif

}  // namespace

struct Kernels {
    static LineResult line_portable(const LineDecoder& decoder, const unsigned char* line,
                                    std::size_t content, unsigned char* out) {
        return decode_plainly<false>(decoder.map_, line, content, out);
    }

    static LineDecoder::BlockResult lines_portable(const LineDecoder& decoder, TextInput::Unread unread,
                                                   OutputBuffer& out, LineCopies* copies) {
        BlockCursor cursor(unread, copies);
        while (unsigned char* into = cursor.next(out)) {
            const LineCut cut = cut_line(cursor.at(), cursor.window(),
                                         simd::scan_line_portable(cursor.at(), cursor.window()));
            const LineResult line = decode_plainly<false>(decoder.map_, cursor.at(), cut.content, into);
            if (!cursor.done(cut, line, out)) break;
        }
        return cursor.result();
    }

#if defined(DEZARPLE_SSE2_KERNELS)
    // Maps whole groups of eight, running past `count` into the write room,
    // so that a short run between escapes costs no tail loop.
    static unsigned char* map_run(const unsigned char* from, std::size_t count, const ByteMap& map,
                                  unsigned char* out) {
        const std::uint8_t* table = map.entries.data();
        for (std::size_t i = 0; i < count; i += 8) {
            for (std::size_t k = 0; k < 8; ++k) out[i + k] = table[from[i + k]];
        }
        return out + count;
    }

    // The vectors find the sum and the escapes; SSE2 has no shuffle to look
    // entries up with, so that is done a byte at a time.
    static LineResult line_sse2(const LineDecoder& decoder, const unsigned char* line, std::size_t content,
                                unsigned char* out) {
        const CheckWord field = check_field(line, content);
        if (content <= start) return {0, false, field};
        const unsigned char* payload = line + start;
        const std::size_t count = content - start;
        const __m128i escape = _mm_set1_epi8(static_cast<char>(decoder.map_.escape()));
        const __m128i limit = _mm_set1_epi8(static_cast<char>(count));
        const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        std::uint64_t escapes[2] = {0, 0};  // bit i: payload character i is an escape
        __m128i sums = _mm_setzero_si128();
        for (int i = 0; i < 5; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload + 16 * i));
            const __m128i index = _mm_add_epi8(lanes, _mm_set1_epi8(static_cast<char>(16 * i)));
            const __m128i inside = _mm_cmpgt_epi8(limit, index);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(v, inside), _mm_setzero_si128()));
            const __m128i found = _mm_and_si128(_mm_cmpeq_epi8(v, escape), inside);
            const auto bits = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found)));
            escapes[i / 4] |= bits << (16 * (i % 4));
        }
        const auto sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                                               _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        const ByteMap& map = decoder.map_;
        const unsigned e = map.escape();
        unsigned char* const first = out;
        std::size_t at = 0;
        for (;;) {
            std::size_t next;
            if (escapes[0] != 0) {
                next = static_cast<std::size_t>(__builtin_ctzll(escapes[0]));
            } else if (escapes[1] != 0) {
                next = 64 + static_cast<std::size_t>(__builtin_ctzll(escapes[1]));
            } else {
                out = map_run(payload + at, count - at, map, out);
                return {static_cast<std::size_t>(out - first), false, static_cast<CheckWord>(field - sum)};
            }
            out = map_run(payload + at, next - at, map, out);
            if (next + 1 == count || (payload[next + 1] != e && payload[next + 1] < format::escape_bias)) {
                return {static_cast<std::size_t>(out - first), true, 0};
            }
            const unsigned d = payload[next + 1];
            *out++ = map[d == e ? e : d - format::escape_bias];
            at = next + 2;
            // Neither the escape nor the character it takes opens a code.
            if (at < 64) {
                escapes[0] &= ~std::uint64_t{0} << at;
            } else {
                escapes[0] = 0;
                escapes[1] &= ~std::uint64_t{0} << (at - 64);
            }
        }
    }

    static LineDecoder::BlockResult lines_sse2(const LineDecoder& decoder, TextInput::Unread unread,
                                               OutputBuffer& out, LineCopies* copies) {
        BlockCursor cursor(unread, copies);
        while (unsigned char* into = cursor.next(out)) {
            const LineCut cut =
                cut_line(cursor.at(), cursor.window(), simd::scan_line_sse2(cursor.at(), cursor.window()));
            if (!cursor.done(cut, line_sse2(decoder, cursor.at(), cut.content, into), out)) break;
        }
        return cursor.result();
    }
#endif

#if defined(__x86_64__)
    static void look_up_avx2(const LineDecoder& decoder, unsigned char* bytes, std::size_t count);
    static LineResult entries_avx2(const LineDecoder& decoder, const unsigned char* line, std::size_t content,
                                   unsigned char* out);
    static LineResult escaped_entries_avx2(const LineDecoder& decoder, const unsigned char* line,
                                           std::size_t content, unsigned char* out, Bits escapes,
                                           CheckWord residual);
    static LineResult line_avx2(const LineDecoder& decoder, const unsigned char* line, std::size_t content,
                                unsigned char* out);
    static LineDecoder::BlockResult lines_avx2(const LineDecoder& decoder, TextInput::Unread unread,
                                               OutputBuffer& out, LineCopies* copies);
#endif
};

#if defined(__x86_64__)

// Replaces `count` entries by their bytes, 32 at a time. The shuffle of row
// r takes entry - 16r as its index; for an entry in row h, that index has
// its top bit clear, and so the shuffle gives a value, for the rows of the
// entry's half up to h, and gives 0 for the rows above. The values sum
// (XOR) to the entry's byte, one sum for each half; the entry's top bit
// picks the half.
__attribute__((target("avx2"))) inline __m256i look_up_32(const __m256i* rows, __m256i entries) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i index = entries;
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    // Kept chains of subtractions and sums: compilers would otherwise make
    // sixteen constants of the one and a tree of the other, more than the
    // registers hold.
    for (int r = 0; r < 8; ++r) {
        low = _mm256_xor_si256(low, _mm256_shuffle_epi8(_mm256_load_si256(rows + r), index));
        index = _mm256_sub_epi8(index, sixteen);
        __asm__("" : "+x"(index), "+x"(low));
    }
    for (int r = 8; r < 16; ++r) {
        high = _mm256_xor_si256(high, _mm256_shuffle_epi8(_mm256_load_si256(rows + r), index));
        index = _mm256_sub_epi8(index, sixteen);
        __asm__("" : "+x"(index), "+x"(high));
    }
    return _mm256_blendv_epi8(low, high, entries);
}

// The same for three vectors at once, so that each row is loaded once for
// all three: the rows do not all fit in the registers beside the sums.
__attribute__((target("avx2"))) inline void look_up_96(const __m256i* rows, __m256i* bytes) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i a = bytes[0], b = bytes[1], c = bytes[2];
    __m256i low_a = _mm256_setzero_si256(), low_b = low_a, low_c = low_a;
    __m256i high_a = low_a, high_b = low_a, high_c = low_a;
    for (int r = 0; r < 8; ++r) {
        const __m256i row = _mm256_load_si256(rows + r);
        low_a = _mm256_xor_si256(low_a, _mm256_shuffle_epi8(row, a));
        low_b = _mm256_xor_si256(low_b, _mm256_shuffle_epi8(row, b));
        low_c = _mm256_xor_si256(low_c, _mm256_shuffle_epi8(row, c));
        a = _mm256_sub_epi8(a, sixteen);
        b = _mm256_sub_epi8(b, sixteen);
        c = _mm256_sub_epi8(c, sixteen);
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(low_a), "+x"(low_b), "+x"(low_c));
    }
    for (int r = 8; r < 16; ++r) {
        const __m256i row = _mm256_load_si256(rows + r);
        high_a = _mm256_xor_si256(high_a, _mm256_shuffle_epi8(row, a));
        high_b = _mm256_xor_si256(high_b, _mm256_shuffle_epi8(row, b));
        high_c = _mm256_xor_si256(high_c, _mm256_shuffle_epi8(row, c));
        a = _mm256_sub_epi8(a, sixteen);
        b = _mm256_sub_epi8(b, sixteen);
        c = _mm256_sub_epi8(c, sixteen);
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(high_a), "+x"(high_b), "+x"(high_c));
    }
    bytes[0] = _mm256_blendv_epi8(low_a, high_a, bytes[0]);
    bytes[1] = _mm256_blendv_epi8(low_b, high_b, bytes[1]);
    bytes[2] = _mm256_blendv_epi8(low_c, high_c, bytes[2]);
}

namespace {

// Replaces `count` entries by their bytes where the map differs from the
// identity in only `n` entries: each entry is compared with every one of
// them, never with what an earlier blend wrote.
template <std::size_t n>
__attribute__((target("avx2"))) void look_up_near_identity(const std::uint8_t* entries, const std::uint8_t* values,
                                                           const ByteMap& map, unsigned char* bytes,
                                                           std::size_t count) {
    // The identity leaves every entry as it is.
    if constexpr (n == 0) return;
    __m256i entry[n > 0 ? n : 1], value[n > 0 ? n : 1];
    for (std::size_t j = 0; j < n; ++j) {
        entry[j] = _mm256_set1_epi8(static_cast<char>(entries[j]));
        value[j] = _mm256_set1_epi8(static_cast<char>(values[j]));
    }
    std::size_t at = 0;
    for (; at + 32 <= count; at += 32) {
        auto* place = reinterpret_cast<__m256i*>(bytes + at);
        const __m256i v = _mm256_loadu_si256(place);
        __m256i mapped = v;
        for (std::size_t j = 0; j < n; ++j) {
            mapped = _mm256_blendv_epi8(mapped, value[j], _mm256_cmpeq_epi8(v, entry[j]));
        }
        _mm256_storeu_si256(place, mapped);
    }
    for (; at < count; ++at) bytes[at] = map[bytes[at]];
}

template <std::size_t... n>
__attribute__((target("avx2"))) void look_up_listed(std::size_t exceptions, std::index_sequence<n...>,
                                                    const std::uint8_t* entries, const std::uint8_t* values,
                                                    const ByteMap& map, unsigned char* bytes, std::size_t count) {
    ((exceptions == n ? look_up_near_identity<n>(entries, values, map, bytes, count) : void()), ...);
}

}  // namespace

__attribute__((target("avx2"))) void Kernels::look_up_avx2(const LineDecoder& decoder, unsigned char* bytes,
                                                           std::size_t count) {
    if (decoder.exceptions_ <= LineDecoder::most_exceptions) {
        look_up_listed(decoder.exceptions_, std::make_index_sequence<LineDecoder::most_exceptions + 1>(),
                       decoder.exception_entries_.data(), decoder.exception_bytes_.data(), decoder.map_, bytes,
                       count);
        return;
    }
    const auto* rows = reinterpret_cast<const __m256i*>(decoder.shuffles_.data());
    std::size_t at = 0;
    for (; at + 96 <= count; at += 96) {
        auto* place = reinterpret_cast<__m256i*>(bytes + at);
        __m256i three[3] = {_mm256_loadu_si256(place), _mm256_loadu_si256(place + 1),
                            _mm256_loadu_si256(place + 2)};
        look_up_96(rows, three);
        for (int k = 0; k < 3; ++k) _mm256_storeu_si256(place + k, three[k]);
    }
    for (; at + 32 <= count; at += 32) {
        auto* place = reinterpret_cast<__m256i*>(bytes + at);
        _mm256_storeu_si256(place, look_up_32(rows, _mm256_loadu_si256(place)));
    }
    for (; at < count; ++at) bytes[at] = decoder.map_[bytes[at]];
}

// The rest of entries_avx2(), for a line that holds escapes.
__attribute__((target("avx2,popcnt"), always_inline)) inline LineResult Kernels::escaped_entries_avx2(
    const LineDecoder& decoder, const unsigned char* line, std::size_t content, unsigned char* out,
    Bits escapes, CheckWord residual) {
    const unsigned char* payload = line + start;
    const std::size_t count = content - start;
    const Bits taken = taken_by_escapes(escapes);
    const Bits opens = {escapes.low & ~taken.low, escapes.high & ~taken.high};
    const std::uint64_t all = ~std::uint64_t{0};
    const Bits kept = {(count >= 64 ? all : ~(all << count)) & ~taken.low,
                       (count > 64 ? ~(all << (count - 64)) : 0) & ~taken.high};

    // Each escape becomes the entry its pair names; no escape may stand last
    // or take a character below 0x20 other than itself.
    const __m256i escape = _mm256_set1_epi8(static_cast<char>(decoder.map_.escape()));
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(format::escape_bias));
    const __m256i below_bias = _mm256_set1_epi8(static_cast<char>(format::escape_bias - 1));
    // Every escape opens a pair but those taken by the escape before them,
    // whose entries drop out below: so the vectors' own compare serves as
    // the escapes that open, and the bits need not be brought back. A taken
    // escape before a character below 0x20 (the line's end, after a pair
    // E E that ends it) marks the line bad when it is not: the bits then
    // say whether one that opens does.
    const unsigned char* inside = first_bytes.data() + 96 - count;
    __m256i entries[3];
    __m256i lows[3];
    __m256i bad = _mm256_setzero_si256();
    for (int i = 0; i < 3; ++i) {
        const __m256i chars = load(payload + 32 * i);
        const __m256i next = load(payload + 1 + 32 * i);
        const __m256i next_is_escape = _mm256_cmpeq_epi8(next, escape);
        const __m256i paired = _mm256_blendv_epi8(_mm256_sub_epi8(next, bias), escape, next_is_escape);
        const __m256i is_open = _mm256_and_si256(_mm256_cmpeq_epi8(chars, escape), load(inside + 32 * i));
        const __m256i low = _mm256_andnot_si256(next_is_escape,
                                                _mm256_cmpeq_epi8(_mm256_min_epu8(next, below_bias), next));
        bad = _mm256_or_si256(bad, _mm256_and_si256(low, is_open));
        entries[i] = _mm256_blendv_epi8(chars, paired, is_open);
        lows[i] = low;
    }
    if (bits_where(bad) != 0 || bit_at(opens, count - 1)) {
        const Bits low = bits_of(bits_where(lows[0]), bits_where(lows[1]), bits_where(lows[2]));
        if (((low.low & opens.low) | (low.high & opens.high)) != 0 || bit_at(opens, count - 1)) {
            return decode_plainly<true>(decoder.map_, line, content, out);
        }
    }

    // The characters the escapes took drop out: each group of eight entries
    // is packed by a shuffle and stored where the kept ones before it end.
    // The groups' places come from their counts at once, not one by one.
    const std::uint64_t kept_low = kept.low;
    const std::uint64_t kept_high = kept.high;
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    std::uint64_t counts = kept_low - ((kept_low >> 1) & (0x55 * ones));
    counts = (counts & (0x33 * ones)) + ((counts >> 2) & (0x33 * ones));
    counts = (counts + (counts >> 4)) & (0x0F * ones);
    const std::size_t low_total = static_cast<std::size_t>((counts * ones) >> 56);
    const auto ninth = static_cast<unsigned>(kept_high) & 0xFFu;
    // Each group's mask and place, as bytes in memory: read back one at a
    // time, they cost loads instead of shifts.
    const std::size_t tenth_place = low_total + static_cast<std::size_t>(__builtin_popcount(ninth));
    struct {
        std::uint64_t masks[2];
        std::uint64_t places[2];  // byte g: the kept entries before group g
    } groups = {{kept_low, kept_high}, {(counts << 8) * ones, low_total | tenth_place << 8}};
    unsigned char group_bytes[sizeof groups];
    std::memcpy(group_bytes, &groups, sizeof groups);
    // Two groups to a shuffle, from the registers: the entries are not
    // stored to be loaded back in pieces.
    const __m128i lanes[5] = {_mm256_castsi256_si128(entries[0]), _mm256_extracti128_si256(entries[0], 1),
                              _mm256_castsi256_si128(entries[1]), _mm256_extracti128_si256(entries[1], 1),
                              _mm256_castsi256_si128(entries[2])};
    for (int pair = 0; pair < 5; ++pair) {
        pack_pair(lanes[pair], group_bytes[2 * pair], group_bytes[2 * pair + 1],
                  out + group_bytes[16 + 2 * pair], out + group_bytes[17 + 2 * pair]);
    }
    return {low_total + static_cast<std::size_t>(__builtin_popcountll(kept_high)), false, residual};
}

// Writes a line's entries, not yet its bytes: the caller looks them up.
__attribute__((target("avx2,popcnt"), always_inline)) inline LineResult Kernels::entries_avx2(
    const LineDecoder& decoder, const unsigned char* line, std::size_t content, unsigned char* out) {
    const CheckWord field = check_field(line, content);
    if (content <= start) return {0, false, field};
    const unsigned char* payload = line + start;
    const std::size_t count = content - start;
    const __m256i escape = _mm256_set1_epi8(static_cast<char>(decoder.map_.escape()));
    const __m256i c0 = load(payload), c1 = load(payload + 32), c2 = load(payload + 64);
    const unsigned char* inside = first_bytes.data() + 96 - count;
    const __m256i in0 = load(inside), in1 = load(inside + 32), in2 = load(inside + 64);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sums = _mm256_add_epi64(_mm256_add_epi64(_mm256_sad_epu8(_mm256_and_si256(c0, in0), zero),
                                                           _mm256_sad_epu8(_mm256_and_si256(c1, in1), zero)),
                                          _mm256_sad_epu8(_mm256_and_si256(c2, in2), zero));
    // Folded in the vector unit, so that one value crosses to the integer
    // registers, not two.
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const auto sum = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_add_epi64(half, _mm_shuffle_epi32(half, 0x4E))));
    const auto residual = static_cast<CheckWord>(field - sum);
    const std::uint32_t e0 = bits_where(_mm256_and_si256(_mm256_cmpeq_epi8(c0, escape), in0));
    const std::uint32_t e1 = bits_where(_mm256_and_si256(_mm256_cmpeq_epi8(c1, escape), in1));
    const std::uint32_t e2 = bits_where(_mm256_and_si256(_mm256_cmpeq_epi8(c2, escape), in2));

    if ((e0 | e1 | e2) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), c0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), c1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), c2);
        return {count, false, residual};
    }
    return escaped_entries_avx2(decoder, line, content, out, bits_of(e0, e1, e2), residual);
}

__attribute__((target("avx2,popcnt"))) LineResult Kernels::line_avx2(const LineDecoder& decoder,
                                                                     const unsigned char* line,
                                                                     std::size_t content, unsigned char* out) {
    const LineResult result = entries_avx2(decoder, line, content, out);
    look_up_avx2(decoder, out, result.written);
    return result;
}

__attribute__((target("avx2,popcnt"))) LineDecoder::BlockResult Kernels::lines_avx2(
    const LineDecoder& decoder, TextInput::Unread unread, OutputBuffer& out, LineCopies* copies) {
    BlockCursor cursor(unread, copies);
    unsigned char* first = nullptr;  // the block's entries lie together from here
    std::size_t entries = 0;
    while (unsigned char* into = cursor.next(out)) {
        if (first == nullptr) first = into;
        const LineCut cut =
            cut_line(cursor.at(), cursor.window(), simd::scan_line_avx2(cursor.at(), cursor.window()));
        const LineResult line = entries_avx2(decoder, cursor.at(), cut.content, into);
        entries += line.written;
        if (!cursor.done(cut, line, out)) break;
    }
    // Nothing was handed on in between, so the entries lie together.
    if (first != nullptr) look_up_avx2(decoder, first, entries);
    return cursor.result();
}

#endif

#if defined(__wasm_simd128__)

// WebAssembly's own kernel. Its swizzle looks up sixteen entries at once,
// which SSE2 cannot, so a line is first made into its entries, the
// characters the escapes took dropped by swizzles too, and a block's
// entries are then looked up together, as the AVX2 kernel does.
namespace {

// One bit per payload character, in two words.
struct WasmBits {
    std::uint64_t low, high;
};

inline WasmBits wasm_shifted_up(WasmBits bits) { return {bits.low << 1, bits.high << 1 | bits.low >> 63}; }

// The characters that an escape takes: in a run of escapes the first takes
// the second, the third the fourth, an odd last one the character after
// the run. Found by the carry of one addition.
inline WasmBits wasm_taken_by_escapes(WasmBits escapes) {
    constexpr std::uint64_t even = 0x5555555555555555ull;
    const WasmBits follows = wasm_shifted_up(escapes);
    const WasmBits odd_starts = {escapes.low & ~even & ~follows.low, escapes.high & ~even & ~follows.high};
    WasmBits even_runs;
    const bool carry = __builtin_add_overflow(odd_starts.low, escapes.low, &even_runs.low);
    even_runs.high = odd_starts.high + escapes.high + (carry ? 1u : 0u);
    const WasmBits runs_up = wasm_shifted_up(even_runs);
    return {(even ^ runs_up.low) & follows.low, (even ^ runs_up.high) & follows.high};
}

// For each 8-bit mask, the swizzle that packs the lanes it selects to the
// front: the low eight lanes' in the first word, the high eight's in the
// second.
alignas(16) constexpr auto wasm_pack_swizzles = [] {
    std::array<std::array<std::uint64_t, 2>, 256> swizzles{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned k = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (mask & (1u << bit)) {
                swizzles[mask][0] |= std::uint64_t{bit} << (8 * k);
                swizzles[mask][1] |= std::uint64_t{bit + 8} << (8 * k);
                ++k;
            }
        }
    }
    return swizzles;
}();

constexpr std::size_t wasm_vectors = 5;  // of sixteen payload characters
static_assert(max_payload <= 16 * wasm_vectors && start + 1 + 16 * wasm_vectors <= line_scan_reach);
static_assert(16 * wasm_vectors + 8 <= line_write_room);

inline v128_t wasm_load(const unsigned char* from) { return wasm_v128_load(from); }

// The vector operations of map_look_up.hpp, in WebAssembly's.
struct WasmVectors {
    using V = v128_t;
    static V load(const unsigned char* from) { return wasm_v128_load(from); }
    static void store(unsigned char* to, V v) { wasm_v128_store(to, v); }
    static V splat(std::uint8_t byte) { return wasm_u8x16_splat(byte); }
    static V sub(V a, V b) { return wasm_i8x16_sub(a, b); }
    static V bit_or(V a, V b) { return wasm_v128_or(a, b); }
    static V equal(V a, V b) { return wasm_i8x16_eq(a, b); }
    static V select(V if_set, V if_clear, V mask) { return wasm_v128_bitselect(if_set, if_clear, mask); }
    static V swizzle(V table, V index) { return wasm_i8x16_swizzle(table, index); }
};

}  // namespace

struct WasmKernels {
    static void look_up(const LineDecoder& decoder, unsigned char* bytes, std::size_t count) {
        map_look_up::look_up<WasmVectors, LineDecoder::most_exceptions>(
            decoder.map_, decoder.exceptions_, decoder.exception_entries_.data(), decoder.exception_bytes_.data(),
            bytes, count);
    }

    // Writes a line's entries, not yet its bytes.
    static LineResult entries(const LineDecoder& decoder, const unsigned char* line, std::size_t content,
                              unsigned char* out) {
        const CheckWord field = check_field(line, content);
        if (content <= start) return {0, false, field};
        const unsigned char* payload = line + start;
        const std::size_t count = content - start;
        const v128_t escape = wasm_u8x16_splat(static_cast<std::uint8_t>(decoder.map_.escape()));
        const v128_t limit = wasm_u8x16_splat(static_cast<std::uint8_t>(count));
        const v128_t lanes = wasm_u8x16_make(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const v128_t sixteen = wasm_u8x16_splat(16);
        v128_t chars[wasm_vectors], inside[wasm_vectors];
        v128_t sums = wasm_u16x8_splat(0);
        std::uint64_t found[wasm_vectors];
        v128_t index = lanes;
        for (std::size_t i = 0; i < wasm_vectors; ++i) {
            chars[i] = wasm_load(payload + 16 * i);
            inside[i] = wasm_u8x16_gt(limit, index);
            index = wasm_i8x16_add(index, sixteen);
            // Five vectors of bytes sum to at most 2550 in a 16-bit lane.
            sums = wasm_i16x8_add(sums, wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_and(chars[i], inside[i])));
            found[i] = wasm_i8x16_bitmask(wasm_v128_and(wasm_i8x16_eq(chars[i], escape), inside[i]));
        }
        const v128_t words = wasm_u32x4_extadd_pairwise_u16x8(sums);
        const v128_t pairs = wasm_i32x4_add(words, wasm_i32x4_shuffle(words, words, 2, 3, 0, 1));
        const auto sum = static_cast<unsigned>(wasm_i32x4_extract_lane(pairs, 0) + wasm_i32x4_extract_lane(pairs, 1));
        const auto residual = static_cast<CheckWord>(field - sum);
        const WasmBits escapes = {found[0] | found[1] << 16 | found[2] << 32 | found[3] << 48, found[4]};
        if ((escapes.low | escapes.high) == 0) {
            for (std::size_t i = 0; i < wasm_vectors; ++i) wasm_v128_store(out + 16 * i, chars[i]);
            return {count, false, residual};
        }

        const WasmBits taken = wasm_taken_by_escapes(escapes);
        const std::uint64_t opens_high = escapes.high & ~taken.high, opens_low = escapes.low & ~taken.low;
        const bool last_opens =
            ((count - 1 < 64 ? opens_low >> (count - 1) : opens_high >> (count - 1 - 64)) & 1) != 0;
        // Each escape becomes the entry its pair names. A taken escape before
        // a character below 0x20 marks the line bad when it is not; the plain
        // decoding then finds what is.
        const v128_t bias = wasm_u8x16_splat(static_cast<std::uint8_t>(format::escape_bias));
        v128_t bad = wasm_u8x16_splat(0);
        for (std::size_t i = 0; i < wasm_vectors; ++i) {
            const v128_t next = wasm_load(payload + 1 + 16 * i);
            const v128_t next_is_escape = wasm_i8x16_eq(next, escape);
            const v128_t paired = wasm_v128_bitselect(escape, wasm_i8x16_sub(next, bias), next_is_escape);
            const v128_t is_open = wasm_v128_and(wasm_i8x16_eq(chars[i], escape), inside[i]);
            bad = wasm_v128_or(bad, wasm_v128_and(is_open, wasm_v128_andnot(wasm_u8x16_lt(next, bias), next_is_escape)));
            chars[i] = wasm_v128_bitselect(paired, chars[i], is_open);
        }
        if (last_opens || wasm_v128_any_true(bad)) return decode_plainly<true>(decoder.map_, line, content, out);

        // The characters the escapes took drop out, eight lanes at a time.
        const std::uint64_t all = ~std::uint64_t{0};
        const std::uint64_t kept[2] = {(count >= 64 ? all : ~(all << count)) & ~taken.low,
                                       (count > 64 ? ~(all << (count - 64)) : 0) & ~taken.high};
        std::size_t place = 0;
        for (std::size_t i = 0; i < wasm_vectors; ++i) {
            const auto mask = static_cast<unsigned>(kept[i / 4] >> (16 * (i % 4))) & 0xFFFFu;
            const unsigned low = mask & 0xFFu, high = mask >> 8;
            const v128_t swizzle = wasm_i64x2_make(static_cast<std::int64_t>(wasm_pack_swizzles[low][0]),
                                                   static_cast<std::int64_t>(wasm_pack_swizzles[high][1]));
            const v128_t packed = wasm_i8x16_swizzle(chars[i], swizzle);
            wasm_v128_store64_lane(out + place, packed, 0);
            place += static_cast<std::size_t>(__builtin_popcount(low));
            wasm_v128_store64_lane(out + place, packed, 1);
            place += static_cast<std::size_t>(__builtin_popcount(high));
        }
        return {place, false, residual};
    }

    static LineResult line(const LineDecoder& decoder, const unsigned char* line, std::size_t content,
                           unsigned char* out) {
        const LineResult result = entries(decoder, line, content, out);
        look_up(decoder, out, result.written);
        return result;
    }

    static LineDecoder::BlockResult lines(const LineDecoder& decoder, TextInput::Unread unread, OutputBuffer& out,
                                          LineCopies* copies) {
        BlockCursor cursor(unread, copies);
        unsigned char* first = nullptr;  // the block's entries lie together from here
        std::size_t entries_written = 0;
        while (unsigned char* into = cursor.next(out)) {
            if (first == nullptr) first = into;
            const LineCut cut =
                cut_line(cursor.at(), cursor.window(), simd::scan_line_sse2(cursor.at(), cursor.window()));
            const LineResult line = entries(decoder, cursor.at(), cut.content, into);
            entries_written += line.written;
            if (!cursor.done(cut, line, out)) break;
        }
        // Nothing was handed on in between, so the entries lie together.
        if (first != nullptr) look_up(decoder, first, entries_written);
        return cursor.result();
    }
};

#endif

std::size_t LineDecoder::salvage_line(const LineSpan& line, unsigned char* out) const {
    const unsigned escape = map_.escape();
    std::size_t written = 0;
    for (std::size_t at = start; at < line.content; ++at) {
        unsigned entry = line.chars[at];
        if (entry == escape && at + 1 < line.content) {
            const unsigned d = line.chars[++at];
            entry = d == escape ? escape : (d - format::escape_bias) & 0xFFu;
        }
        out[written++] = map_[entry];
    }
    return written;
}

LineDecoder::LineDecoder(const ByteMap& map, SimdLevel level) : map_(map), level_(runnable_simd_level(level)) {
    // Row r's part: its entries XOR those of the row before it in the same
    // half, so that the parts of rows 0 to h (or 8 to h) sum to row h.
    for (unsigned row = 0; row < 16; ++row) {
        for (unsigned i = 0; i < 32; ++i) {
            const unsigned low = i % 16;
            std::uint8_t part = map[16 * row + low];
            if (row % 8 != 0) part ^= map[16 * (row - 1) + low];
            shuffles_[row][i] = part;
        }
    }
    for (unsigned entry = 0; entry < 256; ++entry) {
        if (map[entry] == entry) continue;
        if (exceptions_ < most_exceptions) {
            exception_entries_[exceptions_] = static_cast<std::uint8_t>(entry);
            exception_bytes_[exceptions_] = map[entry];
        }
        ++exceptions_;
    }
    line_ = Kernels::line_portable;
    lines_ = Kernels::lines_portable;
#if defined(__x86_64__)
    if (level_ == SimdLevel::avx2) {
        line_ = Kernels::line_avx2;
        lines_ = Kernels::lines_avx2;
    }
#endif
#if defined(DEZARPLE_SSE2_KERNELS)
    if (level_ == SimdLevel::sse2) {
        line_ = Kernels::line_sse2;
        lines_ = Kernels::lines_sse2;
    }
#endif
#if defined(__wasm_simd128__)
    if (level_ == SimdLevel::sse2) {
        line_ = WasmKernels::line;
        lines_ = WasmKernels::lines;
    }
#endif
}

}  // namespace dezarple
