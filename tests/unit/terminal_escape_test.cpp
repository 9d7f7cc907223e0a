#include <gtest/gtest.h>

#include <algorithm>

#include "platform/terminal_escape.hpp"

namespace dezarple {
namespace {

TEST(TerminalEscape, ShowsEachCase) {
    const struct {
        std::string_view bytes;
        std::string_view shown;
    } cases[] = {
        {"plain ASCII ~ {}\n", "plain ASCII ~ {}\n"},
        {"fname \x11\xC4\xC4\xD9\n", "fname \\x11\\xC4\\xC4\\xD9\n"},
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},  // retitles a terminal
        {"\x1B[2J", "\\x1B[2J"},                     // clears it
        {"\x9B" "2J\x85", "\\x9B2J\\x85"},           // C1 controls of 8-bit terminals
        {"ab\rcd", "ab\\x0Dcd"},                     // a carriage return not before a line feed
        {"ab\r\n", "ab\\x0D\n"},                     // nor before one
        {std::string_view("\0\t\x7F\xA0\xFF", 5), "\\x00\\x09\\x7F\\xA0\\xFF"},
        {"C:\\SUB\\REPORT.ASC", "C:\\SUB\\REPORT.ASC"},
        {"\\x41 \\X41 \\", "\\x5Cx41 \\X41 \\"},  // a literal \x cannot pass for an escape
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped_for_terminal(c.bytes), c.shown) << c.shown;
}

TEST(TerminalEscape, NoByteButTheLineFeedReachesTheTerminalAsAControl) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string shown = escaped_for_terminal(byte);
        if (b == '\n') {
            EXPECT_EQ(shown, "\n");
            continue;
        }
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            << "byte " << b;
    }
}

}  // namespace
}  // namespace dezarple
