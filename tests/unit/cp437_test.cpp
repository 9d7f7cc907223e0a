#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/cp437.hpp"

namespace dezarple {
namespace {

TEST(Cp437, ShowsTheUsageArrowAndHidesControlBytes) {
    EXPECT_EQ(cp437_to_utf8("fname \x11\xC4\xC4\xD9\n"), "fname \u25C4\u2500\u2500\u2518\n");
    EXPECT_EQ(cp437_to_utf8("a\tb\rc\x1b\x7f"), "a\u25CBb\u266Ac\u2190\u2302");
    EXPECT_EQ(cp437_to_utf8("plain ASCII ~\n"), "plain ASCII ~\n");
    EXPECT_EQ(cp437_to_utf8("\x80\xE1\xFF"), "\u00C7\u00DF\u00A0");
}

// A file name's bytes: the high ones as the code page has them, control
// bytes as themselves, unlike what a console shows.
TEST(Cp437, NamesInUtf8KeepTheirControlBytes) {
    EXPECT_EQ(cp437_name_to_utf8("R\x82sum\x82.txt"), "R\u00E9sum\u00E9.txt");
    EXPECT_EQ(cp437_name_to_utf8(std::string("a\tb\x01", 4)), std::string("a\tb\x01", 4));
    EXPECT_EQ(cp437_name_to_utf8("\xC4\xFF"), "\u2500\u00A0");
}

// The code points of a UTF-8 text; an ill-formed sequence gives 0xFFFFFFFF.
std::vector<std::uint32_t> code_points(std::string_view text) {
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length; 0 stands for a stray continuation byte or a longer
        // sequence, which this reader does not take. For E2 97 84 the length is 3 and the point
        // grows from 0x2 to 0x97 to 0x25C4.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
        if (length == 0 || i + length > text.size()) return {0xFFFFFFFF};
        std::uint32_t point = length == 1 ? lead : lead & (length == 2 ? 0x1Fu : 0x0Fu);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 0x2) return {0xFFFFFFFF};
            point = (point << 6) | (next & 0x3Fu);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// Code points that a terminal acts on, or that hide or reorder the text.
bool acts_on_terminal(std::uint32_t point) {
    // The second range stops short of 0xA0, so the no-break space that byte 0xFF becomes is let
    // through.
    return point < 0x20 || (point >= 0x7F && point < 0xA0) || (point >= 0x200B && point <= 0x200F) ||
           (point >= 0x2028 && point <= 0x202E) || (point >= 0x2060 && point <= 0x206F) || point == 0xFEFF;
}

TEST(Cp437, EveryByteButTheLineFeedIsOneVisibleGlyph) {
    for (int b = 0; b < 256; ++b) {
        if (b == '\n') continue;
        const auto points = code_points(cp437_to_utf8(std::string(1, static_cast<char>(b))));
        ASSERT_EQ(points.size(), 1u) << "byte " << b;
        EXPECT_FALSE(acts_on_terminal(points[0])) << "byte " << b << " as U+" << std::hex << points[0];
    }
    EXPECT_EQ(cp437_to_utf8("\n"), "\n");
}

}  // namespace
}  // namespace dezarple
