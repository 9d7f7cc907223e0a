// The code planner as it was before it sorted the bytes once: each list
// it needs sorted by count on its own, for every candidate escape. Slow and
// plain, it is the reference the planner's choices are compared with; the
// table is made of its plan as of the planner's (table_for()).
#include "sorting_planner.hpp"

#include <algorithm>
#include <vector>

#include "encode/code_plan.hpp"
#include "format/format.hpp"

namespace dezarple::testing {
namespace {

// 95 printable ASCII characters and 128 above 0x7F can stand in a line; one
// of them is the escape, unless no byte needs one.
constexpr std::size_t code_characters = 223;
constexpr unsigned blank = CodePlan::blank;
constexpr unsigned blank_by_escape = CodePlan::blank_by_escape;
constexpr std::size_t payload_room = format::max_line_characters - format::payload_start;
// The longest run of escape-and-blank pairs (the escape byte's only code when
// it has no slot of its own) that still fits on a line with a code after it.
constexpr std::uint64_t longest_pair_run = (payload_room - 2) / 2;
// The same for the blank when there is no escape to write it otherwise.
constexpr std::uint64_t longest_blank_run = payload_room - 1;

// The bytes by falling count, the lower value first among equals.
void sort_by_count(std::vector<unsigned>& bytes, const ByteStats& stats) {
    std::sort(bytes.begin(), bytes.end(), [&](unsigned a, unsigned b) {
        return stats.counts[a] != stats.counts[b] ? stats.counts[a] > stats.counts[b] : a < b;
    });
}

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

std::optional<CodePlan> plan_with_escape(unsigned escape, const ByteStats& stats) {
    CodePlan plan;
    plan.escape = escape;
    std::vector<unsigned> bytes;
    for (unsigned b = 0; b < 256; ++b) {
        if (b != escape) bytes.push_back(b);
    }
    sort_by_count(bytes, stats);
    // The escape byte's own code ends in a blank; a byte that never occurs
    // can give it a better slot.
    if (stats.counts[escape] > 0 && stats.counts[bytes.back()] == 0) {
        bytes.back() = escape;
        sort_by_count(bytes, stats);
        plan.escape_has_slot = true;
    }
    plan.one_char.assign(bytes.begin(), bytes.begin() + (code_characters - 1));
    plan.two_char.assign(bytes.begin() + (code_characters - 1), bytes.end());
    for (const unsigned b : plan.two_char) plan.extra += stats.counts[b];
    if (!plan.escape_has_slot) {
        plan.extra += stats.counts[escape];
        if (!runs_fit(escape, longest_pair_run, stats)) return std::nullopt;
    }
    plan.blank_byte = choose_blank_byte(plan.one_char, stats);
    // With this escape the blank has no other code.
    if (escape == blank_by_escape && stats.counts[plan.blank_byte] > 0) return std::nullopt;
    return plan;
}

std::optional<CodePlan> plan_without_escape(const ByteStats& stats) {
    CodePlan plan;
    plan.has_escape = false;
    std::vector<unsigned> bytes(256);
    for (unsigned b = 0; b < 256; ++b) bytes[b] = b;
    sort_by_count(bytes, stats);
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
std::optional<CodePlan> printable_plan(std::optional<unsigned> escape, const ByteStats& stats) {
    CodePlan plan;
    plan.printable = true;
    plan.has_escape = escape.has_value();
    plan.escape = escape.value_or(0);
    const auto is_escape = [&](unsigned b) { return plan.has_escape && b == plan.escape; };
    std::vector<unsigned> others;  // bytes that occur and have no character of their own
    for (unsigned b = 0; b < 256; ++b) {
        if (stats.counts[b] == 0) continue;
        if (is_printable_code_character(b) && !is_escape(b)) {
            plan.one_char.push_back(b);
        } else if (!is_escape(b)) {
            others.push_back(b);
        }
    }
    sort_by_count(others, stats);
    const std::size_t one_room = printable_count - (plan.has_escape ? 1 : 0) - plan.one_char.size();
    const std::size_t pair_room = plan.has_escape ? printable_pair_room(plan.escape) : 0;
    // The escape byte competes for a slot like any other; when every slot is
    // taken it has its pair with the blank.
    const bool escape_occurs = plan.has_escape && stats.counts[plan.escape] > 0;
    if (others.size() > one_room + pair_room) return std::nullopt;
    if (escape_occurs && others.size() < one_room + pair_room) {
        others.push_back(plan.escape);
        sort_by_count(others, stats);
        plan.escape_has_slot = true;
    }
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
std::optional<CodePlan> best_printable_plan(const ByteStats& stats) {
    // Signs before letters where they cost the same, and escapes below 0x40
    // last, as they lose a pair.
    std::vector<unsigned> escapes;
    for (unsigned c = 0x7E; c >= blank_by_escape; --c) escapes.push_back(c);
    for (unsigned c = blank_by_escape - 1; c > blank; --c) escapes.push_back(c);
    std::optional<CodePlan> best;
    bool best_unused = false;
    for (const unsigned escape : escapes) {
        auto plan = printable_plan(escape, stats);
        if (!plan) continue;
        const bool unused = stats.counts[escape] == 0;
        if (!best || (unused && !best_unused) || (unused == best_unused && plan->extra < best->extra)) {
            best = std::move(plan);
            best_unused = unused;
        }
    }
    // Without an escape every byte keeps a one-character code, so it wins
    // where the best escape costs characters or a printable byte its own.
    auto plain = printable_plan(std::nullopt, stats);
    if (plain && (!best || best->extra > 0 || !best_unused)) best = std::move(plain);
    return best;
}

std::optional<CodePlan> best_plan(const ByteStats& stats) {
    std::optional<CodePlan> best;
    for (unsigned escape = 0; escape < 256; ++escape) {
        // An escape below 0x40 or at 0x9F would leave a two-character slot
        // unreachable: one value fewer than 256 could be mapped.
        if (!is_code_character(escape) || escape < 0x40 || escape == 0x7F + format::escape_bias) {
            continue;
        }
        auto plan = plan_with_escape(escape, stats);
        if (plan && (!best || plan->extra < best->extra)) best = std::move(plan);
    }
    // Without an escape one more byte has a one-character code, so it wins
    // only where that byte occurs.
    auto plain = plan_without_escape(stats);
    if (plain && (!best || best->extra > 0)) best = std::move(plain);
    return best;
}

}  // namespace

std::optional<CodeTable> choose_codes_by_sorting(const ByteStats& stats, CodeRange range) {
    auto plan = range == CodeRange::printable_where_possible ? best_printable_plan(stats) : std::nullopt;
    if (!plan) plan = best_plan(stats);
    if (!plan) return std::nullopt;
    return table_for(*plan);
}

}  // namespace dezarple::testing
