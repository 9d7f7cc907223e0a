#include "encode/code_plan.hpp"

#include <algorithm>
#include <array>

namespace dezarple {
namespace {

constexpr unsigned blank = CodePlan::blank;
constexpr unsigned blank_by_escape = CodePlan::blank_by_escape;

// Places `bytes` into `slots`, each byte in its own slot where it can be so
// that text stays readable, then the rest in order.
void place(const std::vector<unsigned>& bytes, const std::vector<unsigned>& slots,
           std::array<int, 256>& byte_at) {
    std::array<bool, 256> is_slot{};
    for (const unsigned s : slots) is_slot[s] = true;
    std::vector<unsigned> rest;
    for (const unsigned b : bytes) {
        if (is_slot[b] && byte_at[b] < 0) {
            byte_at[b] = static_cast<int>(b);
        } else {
            rest.push_back(b);
        }
    }
    std::sort(rest.begin(), rest.end());
    auto next = rest.begin();
    for (const unsigned s : slots) {
        if (next == rest.end()) break;
        if (byte_at[s] < 0) byte_at[s] = static_cast<int>(*next++);
    }
}

}  // namespace

CodeTable table_for(const CodePlan& plan) {
    CodeTable table;
    table.has_escape = plan.has_escape;
    const unsigned escape = plan.escape;
    std::array<int, 256> byte_at;
    byte_at.fill(-1);

    std::vector<unsigned> one_slots;
    const auto code_character = [&](unsigned c) {
        return plan.printable ? is_printable_code_character(c) : is_code_character(c);
    };
    for (unsigned c = 0; c < 256; ++c) {
        if (code_character(c) && (!plan.has_escape || c != escape)) one_slots.push_back(c);
    }
    byte_at[blank] = static_cast<int>(plan.blank_byte);
    std::vector<unsigned> one_bytes;
    for (const unsigned b : plan.one_char) {
        if (b != plan.blank_byte) one_bytes.push_back(b);
    }
    place(one_bytes, one_slots, byte_at);

    std::vector<unsigned> two_slots;
    if (plan.has_escape) {
        two_slots.push_back(escape);
        for (unsigned s = 1; s < format::escape_bias; ++s) {
            if (s + format::escape_bias != escape) two_slots.push_back(s);
        }
        if (!plan.printable) two_slots.push_back(0x7F);
        std::sort(two_slots.begin(), two_slots.end());
        place(plan.two_char, two_slots, byte_at);
    }

    for (unsigned s = 0; s < 256; ++s) {
        if (byte_at[s] < 0) byte_at[s] = static_cast<int>(s);  // unreachable entries
        table.map[s] = static_cast<std::uint8_t>(byte_at[s]);
    }
    table.map[0] = static_cast<std::uint8_t>(escape);

    const auto u8 = [](unsigned c) { return static_cast<unsigned char>(c); };
    for (const unsigned s : one_slots) table.codes[table.map[s]] = {1, {u8(s), 0}};
    for (const unsigned s : two_slots) {
        const unsigned second = s == escape ? escape : s + format::escape_bias;
        table.codes[table.map[s]] = {2, {u8(escape), u8(second)}};
    }
    if (plan.has_escape && !plan.escape_has_slot) table.codes[escape] = {2, {u8(escape), u8(blank)}};

    table.line_end = table.codes;
    for (unsigned b = 0; b < 256; ++b) {
        if (!table.codes[b].ends_in_blank()) continue;
        const bool other = plan.has_escape && b == plan.blank_byte && escape != blank_by_escape;
        table.line_end[b] = other ? Code{2, {u8(escape), u8(blank_by_escape)}} : Code{};
    }
    return table;
}

}  // namespace dezarple
