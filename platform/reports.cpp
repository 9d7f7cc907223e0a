/*
 * Joins message pieces in fixed stack buffers and hands them to the output or error side of a
 * Console. Error reports pass down a chain: report_escaped() picks a reason from the exception in
 * flight, report_system() turns an error number into text, report_named() adds the name, and
 * report_err() joins the pieces. No state is kept between calls.
 */
#include "platform/reports.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "platform/error_text.hpp"

namespace dezarple {
namespace {

template <typename Hand>
void put_together(std::initializer_list<std::string_view> pieces, Hand hand) {
    // Handed on in parts only for a name longer than any path.
    std::array<char, 4096 + 512> message;
    std::size_t used = 0;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            // A full buffer is handed on only when more bytes follow, so a message of exactly 4608
            // bytes still goes out whole.
            if (used == message.size()) {
                hand(std::string_view(message.data(), used));
                used = 0;
            }
            const std::size_t n = std::min(piece.size(), message.size() - used);
            std::memcpy(message.data() + used, piece.data(), n);
            used += n;
            piece.remove_prefix(n);
        }
    }
    hand(std::string_view(message.data(), used));
}

}  // namespace

void report_out(Console& console, std::initializer_list<std::string_view> pieces) {
    put_together(pieces, [&](std::string_view part) { console.out(part); });
}

void report_err(Console& console, std::initializer_list<std::string_view> pieces) {
    put_together(pieces, [&](std::string_view part) { console.err(part); });
}

// Fills `digits` from its end and returns a view into it, so the view lasts only as long as the
// caller's array. The longest result, the lowest number with its sign, takes 20 of the 24
// characters.
std::string_view decimal(std::int64_t number, char (&digits)[24]) {
    char* end = digits + sizeof digits;
    char* at = end;
    // Negative digits, so that the lowest number has a positive twin too.
    const bool negative = number < 0;
    if (!negative) number = -number;
    // For -42 the remainder is -2, which gives '2', then -4 gives '4', and the sign goes in front.
    // The body runs once even for 0, which gives "0".
    do {
        *--at = static_cast<char>('0' - number % 10);
        number /= 10;
    } while (number != 0);
    if (negative) *--at = '-';
    return {at, static_cast<std::size_t>(end - at)};
}

void report_named(Console& console, std::string_view name, std::string_view reason) {
    report_err(console, {name, ": ", reason, "\n"});
}

void report_system(Console& console, std::string_view name, int error_number) {
    std::array<char, 256> text;
    report_named(console, name, error_text(error_number, text));
}

void report_escaped(Console& console, std::string_view program) {
    try {
        // Rethrows the exception being handled to sort it by type; with none in flight this ends
        // the program.
        throw;
    } catch (const std::bad_alloc&) {
        report_system(console, program, ENOMEM);
    } catch (const std::exception& failure) {
        // Not thrown by the runs as they stand; still one report.
        report_named(console, program, failure.what());
    } catch (...) {
        report_named(console, program, "Unknown failure");
    }
}

}  // namespace dezarple
