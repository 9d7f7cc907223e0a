/*
 * Words the failure reports and ends runs. Reports about an input line go to the console's out(),
 * those that name a file or program to err(). The fail_ functions write first and then throw
 * RunFailure, so whoever catches it has only the status to pass on; the report_ functions return
 * to their caller.
 */
#include "common/reports.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "common/run_failure.hpp"
#include "platform/error_text.hpp"

namespace dezarple {

void fail_line(Console& console, std::string_view what, LineNumber line, std::string_view text) {
    std::string message(what);
    message += " in line #";
    message += std::to_string(line);
    message += '\n';
    message += text;
    console.out(message);
    throw RunFailure{1};
}

void fail_parity(Console& console, CheckWord residual, LineNumber line, const LineBuffer& buffer) {
    fail_line(console, "Parity error (" + std::to_string(residual) + ")", line, buffer.text());
}

namespace {

// Put together without allocating: it may report that memory ran out.
void report_named(Console& console, std::string_view name, std::string_view reason) {
    const std::string_view pieces[] = {name, ": ", reason, "\n"};
    // Handed on in parts only for a name longer than any path.
    std::array<char, 4096 + 512> message;
    std::size_t used = 0;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            // Emptied only when more bytes are waiting, so n below is at least 1 and the loop
            // always advances. A message of exactly 4608 bytes still goes out in one call, the one
            // after the loops.
            if (used == message.size()) {
                console.err({message.data(), used});
                used = 0;
            }
            const std::size_t n = std::min(piece.size(), message.size() - used);
            std::memcpy(message.data() + used, piece.data(), n);
            used += n;
            piece.remove_prefix(n);
        }
    }
    console.err({message.data(), used});
}

}  // namespace

void report_system(Console& console, std::string_view name, int error_number) {
    // The returned view may lie in this array, so it is used up before the function returns.
    std::array<char, 256> text;
    report_named(console, name, error_text(error_number, text));
}

void fail_named(Console& console, std::string_view name, std::string_view reason) {
    report_named(console, name, reason);
    throw RunFailure{1};
}

void fail_system(Console& console, std::string_view name, int error_number) {
    report_system(console, name, error_number);
    throw RunFailure{1};
}

void report_escaped(Console& console, std::string_view program) {
    // Rethrows the exception now being handled to sort it by type; with none active, the bare
    // throw would end the process. std::bad_alloc must come before its base std::exception.
    // RunFailure has no such base and would end in the last handler.
    try {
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
