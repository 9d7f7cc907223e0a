#include "encode/code_table.hpp"

#include <algorithm>
#include <vector>

#include "encode/code_plan.hpp"
#include "format/format.hpp"

namespace dezarple {
namespace {

// 95 printable ASCII characters and 128 above 0x7F can stand in a line; one
// of them is the escape, unless no byte needs one.
constexpr std::size_t code_characters = 223;
constexpr unsigned blank = CodePlan::blank;
constexpr unsigned blank_by_escape = CodePlan::blank_by_escape;
constexpr std::size_t payload_room = format::max_line_characters - format::payload_start;
// The longest run of escape-and-blank pairs (the escape byte's only code when
// it has no slot of its own) that fits on a line whatever code comes after
// it. A run of one more fills a line, which the writer starts it on, before
// a one-character code other than the blank.
constexpr std::uint64_t longest_pair_run = (payload_room - 2) / 2;
static_assert(full_line_run == longest_pair_run + 1);
// The same for the blank when there is no escape to write it otherwise.
constexpr std::uint64_t longest_blank_run = payload_room - 1;


// Every byte value by falling count, the lower value first among equals.
// Each list of bytes the planner sorts is this order with values left out,
// so it is sorted once for all candidate escapes.
struct ByteOrder {
    std::array<unsigned, 256> bytes{};
    std::array<unsigned, 256> position{};  // of each value in `bytes`
    // sums[i]: the counts of bytes[0] to bytes[i - 1]
    std::array<std::uint64_t, 257> sums{};
    // The values that occur from 0x20 to 0x7E, and the others that occur.
    std::size_t printable_present = 0;
    std::size_t others_present = 0;

    explicit ByteOrder(const ByteStats& stats) {
        // Where every count fits in 56 bits, as any real file's does, each
        // value is sorted as one word: the count's complement, then the value.
        constexpr std::uint64_t widest = (std::uint64_t{1} << 56) - 1;
        if (std::all_of(stats.counts.begin(), stats.counts.end(), [](std::uint64_t c) { return c <= widest; })) {
            std::array<std::uint64_t, 256> keys{};
            for (unsigned b = 0; b < 256; ++b) keys[b] = (widest - stats.counts[b]) << 8 | b;
            std::sort(keys.begin(), keys.end());
            for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned>(keys[i] & 0xFF);
        } else {
            for (unsigned b = 0; b < 256; ++b) bytes[b] = b;
            std::sort(bytes.begin(), bytes.end(), [&](unsigned a, unsigned b) {
                return stats.counts[a] != stats.counts[b] ? stats.counts[a] > stats.counts[b] : a < b;
            });
        }
        for (unsigned i = 0; i < 256; ++i) {
            position[bytes[i]] = i;
            sums[i + 1] = sums[i] + stats.counts[bytes[i]];
        }
        for (unsigned b = 0; b < 256; ++b) {
            if (stats.counts[b] > 0) ++(is_printable_code_character(b) ? printable_present : others_present);
        }
    }

    // The values `keep` holds, in this order.
    template <typename Keep>
    std::vector<unsigned> only(Keep keep) const {
        std::vector<unsigned> kept;
        for (const unsigned b : bytes) {
            if (keep(b)) kept.push_back(b);
        }
        return kept;
    }
};

// The rarest of the one-character bytes takes the blank, which costs a
// character when it ends a line; the blank byte itself when no rarer one.
unsigned choose_blank_byte(const std::vector<unsigned>& one_char, const ByteStats& stats) {
    const unsigned rarest = one_char.back();
    const bool blank_is_one_char =
        std::find(one_char.begin(), one_char.end(), blank) != one_char.end();
    return blank_is_one_char && stats.counts[blank] == stats.counts[rarest] ? blank : rarest;
}

bool runs_fit(unsigned byte, std::uint64_t longest, const ByteStats& stats) {
    return stats.counts[byte] == 0 ||
           (stats.longest_run[byte] <= longest && stats.last != static_cast<int>(byte));
}

// With an escape, 222 bytes have one-character codes and 33 escape pairs:
// the order without one value, `left_out`, which is the escape, or the
// rarest byte when that never occurs and the escape takes its slot.
struct EscapeCandidate {
    unsigned escape = 0;
    bool escape_has_slot = false;
    unsigned left_out = 0;
    std::uint64_t extra = 0;
    unsigned blank_byte = 0;
};

// The candidate's cost from the order's sums alone; empty when the escape
// cannot be written on every line. With `full_runs` its runs may fill a
// line, where every byte after such a run gets a code of one character
// other than the blank.
std::optional<EscapeCandidate> escape_candidate(unsigned escape, const ByteStats& stats, const ByteOrder& order,
                                                bool full_runs) {
    constexpr unsigned ones = code_characters - 1;
    EscapeCandidate c;
    c.escape = escape;
    c.left_out = escape;
    // The escape byte's own code ends in a blank; a byte that never occurs
    // can give it a better slot. The rarest byte other than the escape is
    // then the last in the order, as the escape occurs.
    if (stats.counts[escape] > 0 && stats.counts[order.bytes[255]] == 0) {
        c.left_out = order.bytes[255];
        c.escape_has_slot = true;
    }
    const unsigned gap = order.position[c.left_out];
    // Where each byte of the order stands once `left_out` is gone.
    const auto kept_at = [&](unsigned b) { return order.position[b] - (order.position[b] > gap ? 1 : 0); };
    const std::uint64_t tail = order.sums[256] - order.sums[ones];
    c.extra = tail - (gap >= ones ? stats.counts[c.left_out] : stats.counts[order.bytes[ones]]);
    if (!c.escape_has_slot) {
        c.extra += stats.counts[escape];
        if (!runs_fit(escape, full_runs ? full_line_run : longest_pair_run, stats)) return std::nullopt;
    }
    // As choose_blank_byte() on the one-character bytes.
    const unsigned rarest = order.bytes[gap < ones ? ones : ones - 1];
    const bool blank_is_one_char = blank != c.left_out && kept_at(blank) < ones;
    c.blank_byte = blank_is_one_char && stats.counts[blank] == stats.counts[rarest] ? blank : rarest;
    // With this escape the blank has no other code.
    if (escape == blank_by_escape && stats.counts[c.blank_byte] > 0) return std::nullopt;
    if (!c.escape_has_slot && stats.counts[escape] > 0 && stats.longest_run[escape] == full_line_run) {
        for (unsigned b = 0; b < 256; ++b) {
            if (stats.follows_full_run(escape, b) && (b == c.blank_byte || kept_at(b) >= ones)) return std::nullopt;
        }
    }
    return c;
}

CodePlan plan_with_escape(const EscapeCandidate& c, const ByteOrder& order) {
    CodePlan plan;
    plan.escape = c.escape;
    plan.escape_has_slot = c.escape_has_slot;
    plan.extra = c.extra;
    plan.blank_byte = c.blank_byte;
    const std::vector<unsigned> bytes = order.only([&](unsigned b) { return b != c.left_out; });
    plan.one_char.assign(bytes.begin(), bytes.begin() + (code_characters - 1));
    plan.two_char.assign(bytes.begin() + (code_characters - 1), bytes.end());
    return plan;
}

std::optional<CodePlan> plan_without_escape(const ByteStats& stats, const ByteOrder& order) {
    CodePlan plan;
    plan.has_escape = false;
    const auto& bytes = order.bytes;
    if (stats.counts[bytes[code_characters]] > 0) return std::nullopt;
    plan.one_char.assign(bytes.begin(), bytes.begin() + code_characters);
    plan.blank_byte = choose_blank_byte(plan.one_char, stats);
    if (!runs_fit(plan.blank_byte, longest_blank_run, stats)) return std::nullopt;
    return plan;
}

// With printable characters 94 of them have one-character codes beside the
// escape, and the escape reaches entries 1 to 0x1F and its own (E E); one of
// these is lost with an escape below 0x40, whose entry E - 0x20 no character
// reaches. E and a blank reach entry 0, which is the escape byte.
constexpr unsigned printable_count = 95;
constexpr unsigned pair_entries = 0x20;

std::size_t printable_pair_room(unsigned escape) {
    return escape < blank_by_escape ? pair_entries - 1 : pair_entries;
}

// Every byte from 0x20 to 0x7E that occurs keeps its own character; the
// characters and pairs left go to the other bytes, most frequent first.
std::optional<CodePlan> printable_plan(std::optional<unsigned> escape, const ByteStats& stats, const ByteOrder& order) {
    CodePlan plan;
    plan.printable = true;
    plan.has_escape = escape.has_value();
    plan.escape = escape.value_or(0);
    const auto is_escape = [&](unsigned b) { return plan.has_escape && b == plan.escape; };
    // The bytes that occur with a character of their own, and the others.
    const bool escape_occurs = plan.has_escape && stats.counts[plan.escape] > 0;
    const bool escape_printable = is_printable_code_character(plan.escape);
    const std::size_t own_count = order.printable_present - (escape_occurs && escape_printable ? 1 : 0);
    const std::size_t other_count = order.others_present - (escape_occurs && !escape_printable ? 1 : 0);
    const std::size_t one_room = printable_count - (plan.has_escape ? 1 : 0) - own_count;
    const std::size_t pair_room = plan.has_escape ? printable_pair_room(plan.escape) : 0;
    // Counted before any list is made: most escapes of a binary source fail
    // here. The escape byte competes for a slot like any other; when every
    // slot is taken it has its pair with the blank.
    if (other_count > one_room + pair_room) return std::nullopt;
    for (unsigned b = 0; b < 256; ++b) {
        if (stats.counts[b] > 0 && is_printable_code_character(b) && !is_escape(b)) plan.one_char.push_back(b);
    }
    plan.escape_has_slot = escape_occurs && other_count < one_room + pair_room;
    const std::vector<unsigned> others = order.only([&](unsigned b) {
        if (stats.counts[b] == 0) return false;
        return is_escape(b) ? plan.escape_has_slot : !is_printable_code_character(b);
    });
    const std::size_t one_others = std::min(one_room, others.size());
    plan.one_char.insert(plan.one_char.end(), others.begin(), others.begin() + static_cast<std::ptrdiff_t>(one_others));
    plan.two_char.assign(others.begin() + static_cast<std::ptrdiff_t>(one_others), others.end());
    for (const unsigned b : plan.two_char) plan.extra += stats.counts[b];
    if (escape_occurs && !plan.escape_has_slot) {
        plan.extra += stats.counts[plan.escape];
        if (!runs_fit(plan.escape, longest_pair_run, stats)) return std::nullopt;
    }
    // The blank slot goes to another byte only when the blank does not occur
    // and no character is left over: to the rarest byte with one.
    plan.blank_byte = stats.counts[blank] > 0 || one_others < one_room ? blank : others[one_others - 1];
    if (plan.has_escape && plan.escape == blank_by_escape && stats.counts[plan.blank_byte] > 0) {
        return std::nullopt;
    }
    if (!plan.has_escape && !runs_fit(plan.blank_byte, longest_blank_run, stats)) return std::nullopt;

    // Slots that no byte needs hold bytes that do not occur, printable ones
    // first so that they stand for themselves, and every code stands for
    // one byte.
    std::vector<unsigned> spare;
    for (const bool printable : {true, false}) {
        for (unsigned b = 0; b < 256; ++b) {
            if (stats.counts[b] == 0 && !is_escape(b) && is_printable_code_character(b) == printable) {
                spare.push_back(b);
            }
        }
    }
    auto next = spare.begin();
    const std::size_t one_slots = printable_count - (plan.has_escape ? 1 : 0);
    while (plan.one_char.size() < one_slots && next != spare.end()) plan.one_char.push_back(*next++);
    while (plan.two_char.size() < pair_room && next != spare.end()) plan.two_char.push_back(*next++);
    return plan;
}

// An escape the source does not use keeps every printable byte on its own
// character, so it wins whatever a used one would save.
std::optional<CodePlan> best_printable_plan(const ByteStats& stats, const ByteOrder& order) {
    // Signs before letters where they cost the same, and escapes below 0x40
    // last, as they lose a pair.
    std::vector<unsigned> escapes;
    for (unsigned c = 0x7E; c >= blank_by_escape; --c) escapes.push_back(c);
    for (unsigned c = blank_by_escape - 1; c > blank; --c) escapes.push_back(c);
    std::optional<CodePlan> best;
    bool best_unused = false;
    for (const unsigned escape : escapes) {
        auto plan = printable_plan(escape, stats, order);
        if (!plan) continue;
        const bool unused = stats.counts[escape] == 0;
        if (!best || (unused && !best_unused) || (unused == best_unused && plan->extra < best->extra)) {
            best = std::move(plan);
            best_unused = unused;
        }
    }
    // Without an escape every byte keeps a one-character code, so it wins
    // where the best escape costs characters or a printable byte its own.
    auto plain = printable_plan(std::nullopt, stats, order);
    if (plain && (!best || best->extra > 0 || !best_unused)) best = std::move(plain);
    return best;
}

std::optional<CodePlan> best_plan(const ByteStats& stats, const ByteOrder& order) {
    // Escapes whose runs fill a line only where no other will do, so that
    // a source with one keeps the map it has always had, even where an
    // escape that fills lines would cost fewer characters.
    std::optional<EscapeCandidate> best_escape;
    for (const bool full_runs : {false, true}) {
        for (unsigned escape = 0; escape < 256; ++escape) {
            // An escape below 0x40 or at 0x9F would leave a two-character slot
            // unreachable: one value fewer than 256 could be mapped.
            if (!is_code_character(escape) || escape < 0x40 || escape == 0x7F + format::escape_bias) {
                continue;
            }
            const auto candidate = escape_candidate(escape, stats, order, full_runs);
            if (candidate && (!best_escape || candidate->extra < best_escape->extra)) best_escape = candidate;
        }
        if (best_escape) break;
    }
    std::optional<CodePlan> best;
    if (best_escape) best = plan_with_escape(*best_escape, order);
    // Without an escape one more byte has a one-character code, so it wins
    // only where that byte occurs.
    auto plain = plan_without_escape(stats, order);
    if (plain && (!best || best->extra > 0)) best = std::move(plain);
    return best;
}

}  // namespace

std::optional<CodeTable> choose_codes(const ByteStats& stats, CodeRange range) {
    const ByteOrder order(stats);
    auto plan = range == CodeRange::printable_where_possible ? best_printable_plan(stats, order) : std::nullopt;
    if (!plan) plan = best_plan(stats, order);
    if (!plan) return std::nullopt;
    return table_for(*plan);
}

}  // namespace dezarple
