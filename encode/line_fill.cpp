#include "encode/line_fill.hpp"

#include <algorithm>
#include <cstring>

#include "encode/code_marks.hpp"
#include "format/format.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dezarple {
namespace {

#if defined(__x86_64__)

constexpr std::size_t room = format::max_line_characters - format::payload_start;

#define LINE_FILL_TARGET __attribute__((target("avx2,popcnt,bmi,bmi2")))

// The first `n` bits of the 96 held as `low` and `high`.
LINE_FILL_TARGET inline std::uint64_t low_part(std::uint64_t low, std::size_t n) { return _bzhi_u64(low, static_cast<unsigned>(n)); }
LINE_FILL_TARGET inline std::uint64_t high_part(std::uint64_t high, std::size_t n) {
    return n > 64 ? _bzhi_u64(high, static_cast<unsigned>(n - 64)) : 0;
}

// The first k codes take k characters and one more for each pair.
LINE_FILL_TARGET inline std::size_t characters(std::uint64_t two_low, std::uint64_t two_high, std::size_t k) {
    return k + static_cast<std::size_t>(__builtin_popcountll(low_part(two_low, k)) +
                                        __builtin_popcountll(high_part(two_high, k)));
}

// For the marks of eight codes, those of two characters: which bytes of
// their interleaved first and second characters are written, in order.
alignas(16) constexpr std::array<std::array<unsigned char, 16>, 256> spread_order = [] {
    std::array<std::array<unsigned char, 16>, 256> order{};
    for (unsigned marks = 0; marks < 256; ++marks) {
        order[marks].fill(0x80);
        unsigned to = 0;
        for (unsigned code = 0; code < 8; ++code) {
            order[marks][to++] = static_cast<unsigned char>(2 * code);
            if (marks >> code & 1) order[marks][to++] = static_cast<unsigned char>(2 * code + 1);
        }
    }
    return order;
}();

// The 64 bits of `words` from bit `at` on.
inline std::uint64_t bits_at(const std::uint64_t* words, std::size_t at) {
    const std::size_t word = at / 64, shift = at % 64;
    return words[word] >> shift | (words[word + 1] << 1) << (63 - shift);
}

// The 64 bytes of word `w` of `size` bytes; the last through `tail`, zeroed
// past the end, as no more may be read.
inline const unsigned char* word_at(const unsigned char* bytes, std::size_t size, std::size_t w,
                                    unsigned char (&tail)[64]) {
    const unsigned char* from = bytes + 64 * w;
    if (size - 64 * w >= 64) return from;
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, from, size - 64 * w);
    return tail;
}

LINE_FILL_TARGET void prepare_avx2(LineFill::Chunk& chunk, const unsigned char* bytes, std::size_t size,
                                   const std::uint64_t* entries, const LineFill::Lookup& other,
                                   const LineFill::Lookup& two, const LineFill::Lookup& none) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i bit_of = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                                            16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    std::uint64_t other_words[LineFill::chunk_bytes / 64];
    const std::size_t words = (size + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) {
        alignas(32) unsigned char tail[64];
        const unsigned char* from = word_at(bytes, size, w, tail);
        std::uint64_t masks[3] = {};
        for (unsigned half = 0; half < 2; ++half) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * half));
            const __m256i low = _mm256_and_si256(v, nibble);
            const __m256i high_bit = _mm256_shuffle_epi8(bit_of, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            masks[0] |= std::uint64_t{byte_set_bits(v, low, high_bit, other)} << (32 * half);
            masks[1] |= std::uint64_t{byte_set_bits(v, low, high_bit, two)} << (32 * half);
            masks[2] |= std::uint64_t{byte_set_bits(v, low, high_bit, none)} << (32 * half);
            _mm256_store_si256(reinterpret_cast<__m256i*>(chunk.first.data() + 64 * w + 32 * half), v);
            _mm256_store_si256(reinterpret_cast<__m256i*>(chunk.second.data() + 64 * w + 32 * half),
                               _mm256_setzero_si256());
        }
        if (from == tail) {
            // Nothing of the padding: it is not the source's.
            for (std::uint64_t& m : masks) m = _bzhi_u64(m, static_cast<unsigned>(size - 64 * w));
        }
        other_words[w] = masks[0];
        chunk.two[w] = masks[1];
        chunk.none[w] = masks[2];
    }
    for (std::size_t w = words; w < chunk.two.size(); ++w) chunk.two[w] = chunk.none[w] = 0;
    for (std::size_t w = 0; w < words; ++w) {
        for (std::uint64_t bits = other_words[w]; bits != 0; bits = _blsr_u64(bits)) {
            const std::size_t at = 64 * w + _tzcnt_u64(bits);
            const std::uint64_t entry = entries[bytes[at]];
            chunk.first[at] = static_cast<unsigned char>(entry >> 48);
            chunk.second[at] = static_cast<unsigned char>(entry >> 56);
        }
    }
    chunk.start = bytes;
    chunk.size = size;
    chunk.paired = false;
}

// The first and second characters of 64 bytes: rows 0 to 7 of a column
// give those of bytes below 0x80, rows 8 to 15 those above, each byte
// taking the rows up to its own as the shuffles' indices fall from it by 16
// a row (a shuffle gives 0 for an index with its top bit set). Both columns
// and both halves are taken in one go, so that each index is made once and
// each row loaded once.
LINE_FILL_TARGET inline void look_up(const unsigned char* from, const LineFill::Column& first,
                                     const LineFill::Column& second, __m256i (&f)[2], __m256i (&s)[2]) {
    const auto* const first_rows = reinterpret_cast<const __m256i*>(first.data());
    const auto* const second_rows = reinterpret_cast<const __m256i*>(second.data());
    __m256i v[2], below[2], above[2], first_below[2], first_above[2], second_below[2], second_above[2];
    for (int j = 0; j < 2; ++j) {
        v[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * j));
        below[j] = v[j];
        above[j] = _mm256_xor_si256(v[j], _mm256_set1_epi8(-128));
    }
    {
        const __m256i fb = _mm256_loadu_si256(first_rows), fa = _mm256_loadu_si256(first_rows + 8);
        const __m256i sb = _mm256_loadu_si256(second_rows), sa = _mm256_loadu_si256(second_rows + 8);
        for (int j = 0; j < 2; ++j) {
            first_below[j] = _mm256_shuffle_epi8(fb, below[j]);
            first_above[j] = _mm256_shuffle_epi8(fa, above[j]);
            second_below[j] = _mm256_shuffle_epi8(sb, below[j]);
            second_above[j] = _mm256_shuffle_epi8(sa, above[j]);
        }
    }
    const __m256i step = _mm256_set1_epi8(16);
    for (std::size_t h = 1; h < 8; ++h) {
        const __m256i fb = _mm256_loadu_si256(first_rows + h), fa = _mm256_loadu_si256(first_rows + h + 8);
        const __m256i sb = _mm256_loadu_si256(second_rows + h), sa = _mm256_loadu_si256(second_rows + h + 8);
        for (int j = 0; j < 2; ++j) {
            below[j] = _mm256_sub_epi8(below[j], step);
            above[j] = _mm256_sub_epi8(above[j], step);
            first_below[j] = _mm256_xor_si256(first_below[j], _mm256_shuffle_epi8(fb, below[j]));
            first_above[j] = _mm256_xor_si256(first_above[j], _mm256_shuffle_epi8(fa, above[j]));
            second_below[j] = _mm256_xor_si256(second_below[j], _mm256_shuffle_epi8(sb, below[j]));
            second_above[j] = _mm256_xor_si256(second_above[j], _mm256_shuffle_epi8(sa, above[j]));
        }
        // A row at a time: taken all at once, the shuffles' results
        // outnumber the registers, and wait in memory.
        asm("" : "+x"(below[0]), "+x"(above[0]), "+x"(first_below[0]), "+x"(first_above[0]), "+x"(second_below[0]),
            "+x"(second_above[0]), "+x"(below[1]), "+x"(above[1]), "+x"(first_below[1]), "+x"(first_above[1]),
            "+x"(second_below[1]), "+x"(second_above[1]));
    }
    for (int j = 0; j < 2; ++j) {
        f[j] = _mm256_blendv_epi8(first_below[j], first_above[j], v[j]);
        s[j] = _mm256_blendv_epi8(second_below[j], second_above[j], v[j]);
    }
}

LINE_FILL_TARGET void prepare_lookup_avx2(LineFill::Chunk& chunk, const unsigned char* bytes, std::size_t size,
                                          const LineFill::Column& first, const LineFill::Column& second) {
    const std::size_t words = (size + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) {
        alignas(32) unsigned char tail[64];
        const unsigned char* from = word_at(bytes, size, w, tail);
        __m256i f[2], s[2];
        look_up(from, first, second, f, s);
        std::uint64_t two = 0, none = 0;
        for (unsigned half = 0; half < 2; ++half) {
            // The lanes' pairs in the source's order.
            const __m256i low = _mm256_unpacklo_epi8(f[half], s[half]);
            const __m256i high = _mm256_unpackhi_epi8(f[half], s[half]);
            auto* const pairs = reinterpret_cast<__m256i*>(chunk.pairs.data() + 2 * (64 * w + 32 * half));
            _mm256_store_si256(pairs, _mm256_permute2x128_si256(low, high, 0x20));
            _mm256_store_si256(pairs + 1, _mm256_permute2x128_si256(low, high, 0x31));
            // No code character is 0: a second one marks a pair, a first
            // one's absence a byte without a code.
            const __m256i zero = _mm256_setzero_si256();
            two |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s[half], zero)))}
                   << (32 * half);
            none |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(f[half], zero)))}
                    << (32 * half);
        }
        if (from == tail) {
            two = _bzhi_u64(two, static_cast<unsigned>(size - 64 * w));
            none = _bzhi_u64(none, static_cast<unsigned>(size - 64 * w));
        }
        chunk.two[w] = two;
        chunk.none[w] = none;
    }
    for (std::size_t w = words; w < chunk.two.size(); ++w) chunk.two[w] = chunk.none[w] = 0;
    chunk.start = bytes;
    chunk.size = size;
    chunk.paired = true;
}

// The most codes from the start of the marks that fit in a line, by halving
// the span they can end in.
LINE_FILL_TARGET inline std::size_t fit_by_halving(std::uint64_t two_low, std::uint64_t two_high) {
    constexpr std::size_t sure = room / 2;
    std::size_t n = sure;
    for (std::size_t step = 32; step > 0; step /= 2) {
        const std::size_t more = n + step;
        if (more <= room && characters(two_low, two_high, more) <= room) n = more;
    }
    return n;
}

// The same by groups of eight: those up to room / 16 fit whatever they
// hold, none past room / 8; those between are counted at once, and the
// codes of the group in which the room runs out looked up. Faster where
// lines hold pairs (in the lines of looked-up maps), slower where they
// hold almost none (text's), as measured.
LINE_FILL_TARGET inline std::size_t fit_by_groups(std::uint64_t two_low, std::uint64_t two_high) {
    std::size_t groups = room / 16;
    for (std::size_t k = room / 16 + 1; k <= room / 8; ++k) {
        groups += characters(two_low, two_high, 8 * k) <= room ? 1 : 0;
    }
    const std::size_t before = characters(two_low, two_high, 8 * groups);
    const auto last = static_cast<unsigned>((groups < 8 ? two_low >> (8 * groups) : two_high >> (8 * groups - 64)) & 0xFF);
    return 8 * groups + CodeMarks::eight_fit[last][room - before];
}

// The `n` codes from byte `at` of a chunk of pairs written from `text` on,
// sixteen at a time, those of one character closed up; `pairs_low` and
// `pairs_high` mark those of two. Returns the sum of their characters.
LINE_FILL_TARGET inline unsigned spread_pairs(const LineFill::Chunk& chunk, std::size_t at, std::size_t n,
                                              std::uint64_t pairs_low, std::uint64_t pairs_high, unsigned char* text) {
    const unsigned char* const pairs = chunk.pairs.data() + 2 * at;
    std::size_t to = 0;
    for (std::size_t k = 0; k < 80; k += 16) {
        const auto marks = static_cast<unsigned>((k < 64 ? pairs_low >> k : pairs_high >> (k - 64)) & 0xFFFF);
        const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 2 * k));
        const __m256i order = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(spread_order[marks & 0xFF].data()))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(spread_order[marks >> 8].data())), 1);
        const __m256i spread = _mm256_shuffle_epi8(codes, order);
        // Groups past the line's end go past its length, no further than
        // the space given.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + std::min(to, LineFill::writes - 16)),
                         _mm256_castsi256_si128(spread));
        to += 8 + static_cast<std::size_t>(__builtin_popcount(marks & 0xFF));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + std::min(to, LineFill::writes - 16)),
                         _mm256_extracti128_si256(spread, 1));
        to += 8 + static_cast<std::size_t>(__builtin_popcount(marks >> 8));
    }
    // The pairs of the codes taken, a code of one character having 0 for
    // its second.
    const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i total = _mm256_setzero_si256();
    for (int k = 0; k < 5; ++k) {
        const int left = std::min(2 * static_cast<int>(n) - 32 * k, 32);
        const __m256i taken = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(left)), index);
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 32 * k));
        total = _mm256_add_epi64(total, _mm256_sad_epu8(_mm256_and_si256(taken, bytes), _mm256_setzero_si256()));
    }
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si64(halves) + _mm_extract_epi64(halves, 1)) & 0xFFFF;
}

LINE_FILL_TARGET LineFill::Filled fill_avx2(const LineFill::Chunk& chunk, std::size_t at, unsigned char* text) {
    const std::uint64_t two_low = bits_at(chunk.two.data(), at), two_high = bits_at(chunk.two.data(), at + 64);
    // The most codes that fit, a byte without a code counted as one.
    const std::size_t n = chunk.paired ? fit_by_groups(two_low, two_high) : fit_by_halving(two_low, two_high);
    const std::uint64_t none_low = bits_at(chunk.none.data(), at), none_high = bits_at(chunk.none.data(), at + 64);
    if ((low_part(none_low, n + 1) | high_part(none_high, n + 1)) != 0) return {};

    const std::uint64_t pairs_low = low_part(two_low, n), pairs_high = high_part(two_high, n);
    if (chunk.paired) return {n, characters(two_low, two_high, n), spread_pairs(chunk, at, n, pairs_low, pairs_high, text)};
    const unsigned char* const first = chunk.first.data() + at;
    const unsigned char* const second = chunk.second.data() + at;
    if ((pairs_low | pairs_high) != 0) {
        // Eight codes at a time, their first and second characters
        // interleaved and those of one character closed up.
        std::size_t to = 0;
        for (std::size_t k = 0; k < 80; k += 8) {
            const unsigned marks = static_cast<unsigned>((k < 64 ? pairs_low >> k : pairs_high >> (k - 64)) & 0xFF);
            const __m128i codes = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + k)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + k)));
            const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(spread_order[marks].data()));
            // Groups past the line's end go past its length, no further
            // than the space given.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(text + std::min(to, LineFill::writes - 16)),
                             _mm_shuffle_epi8(codes, order));
            to += 8 + static_cast<std::size_t>(__builtin_popcount(marks));
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + 32 * k),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 32 * k)));
        }
    }

    // Both characters of the codes taken, summed eight bytes at a time.
    const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i total = _mm256_setzero_si256();
    for (int k = 0; k < 3; ++k) {
        const __m256i taken = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(static_cast<int>(n) - 32 * k)), index);
        const __m256i both = _mm256_add_epi64(
            _mm256_sad_epu8(_mm256_and_si256(taken, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 32 * k))),
                            _mm256_setzero_si256()),
            _mm256_sad_epu8(_mm256_and_si256(taken, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + 32 * k))),
                            _mm256_setzero_si256()));
        total = _mm256_add_epi64(total, both);
    }
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    const auto sum = static_cast<unsigned>(_mm_cvtsi128_si64(halves) + _mm_extract_epi64(halves, 1));
    return {n, characters(two_low, two_high, n), sum & 0xFFFF};
}

#endif

// Character `k` of the code of `byte`, 0 where it has none.
unsigned char code_character(const CodeTable& table, unsigned byte, unsigned k) {
    const Code& code = table.codes[byte];
    return k < code.length ? code.chars[k] : 0;
}

}  // namespace

LineFill::LineFill(const CodeTable& table, const std::array<std::uint64_t, 256>& entries, Prepare prepare)
    : entries_(entries),
      copy_(prepare == Prepare::copy || (prepare == Prepare::chosen && copies(table))),
      other_(byte_set_lookup([&](unsigned b) {
          const Code& code = table.codes[b];
          return code.length != 1 || code.chars[0] != b;
      })),
      two_(byte_set_lookup([&](unsigned b) { return table.codes[b].length == 2; })),
      none_(byte_set_lookup([&](unsigned b) { return table.codes[b].length == 0; })) {
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned h = b >> 4, low = b & 0xF;
        for (unsigned k = 0; k < 2; ++k) {
            Column& column = k == 0 ? first_ : second_;
            const unsigned before = h % 8 == 0 ? 0 : code_character(table, b - 16, k);
            column[h][low] = column[h][low + 16] = static_cast<unsigned char>(code_character(table, b, k) ^ before);
        }
    }
}

bool LineFill::copies(const CodeTable& table) {
    // The 7-bit case: the printable bytes stand for themselves, and only
    // the rest, rare in text, are written on their own. A map of any
    // characters codes some sixty values of random bytes otherwise, each of
    // which would be written on its own: there every byte is looked up.
    for (const Code& code : table.codes) {
        for (std::size_t k = 0; k < code.length; ++k) {
            if (!is_printable_code_character(code.chars[k])) return false;
        }
    }
    return true;
}

void LineFill::prepare(Chunk& chunk, const unsigned char* bytes, std::size_t size) const {
#if defined(__x86_64__)
    if (copy_) {
        prepare_avx2(chunk, bytes, size, entries_.data(), other_, two_, none_);
    } else {
        prepare_lookup_avx2(chunk, bytes, size, first_, second_);
    }
#else
    (void)chunk;
    (void)bytes;
    (void)size;
    (void)entries_;
    (void)copy_;
#endif
}

LineFill::Filled LineFill::fill(const Chunk& chunk, std::size_t at, unsigned char* text) const {
#if defined(__x86_64__)
    return fill_avx2(chunk, at, text);
#else
    (void)chunk;
    (void)at;
    (void)text;
    return {};
#endif
}

}  // namespace dezarple
