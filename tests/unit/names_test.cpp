// The name rules both programs share, at their edges.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "format/display.hpp"
#include "format/names.hpp"

namespace dezarple {
namespace {

TEST(NameLeaf, DropsADriveOfAnyByteAndEverythingUpToTheLastSeparator) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"OUT.BIN", "OUT.BIN"},
        {"C:OUT.BIN", "OUT.BIN"},
        {".:OUT.BIN", "OUT.BIN"},  // the drive is any byte before ":"
        {"a:b:c", "b:c"},          // only the first two bytes can be a drive
        {"ab:c", "ab:c"},
        {":x", ":x"},
        {"C:", ""},
        {"C:\\DOS/OUT.BIN", "OUT.BIN"},
        {"dir\\", ""},
        {"/", ""},
    };
    for (const auto& [name, leaf] : cases) EXPECT_EQ(name_leaf(name), leaf) << name;
}

TEST(IsControlCharacter, HoldsBelowTheBlankAndForDeleteOnly) {
    const std::pair<unsigned char, bool> cases[] = {
        {0x00, true}, {0x1F, true}, {0x20, false}, {0x7E, false},
        {0x7F, true}, {0x80, false}, {0x9B, false}, {0xFF, false},
    };
    for (const auto& [c, control] : cases) EXPECT_EQ(is_control_character(c), control) << unsigned{c};
}

TEST(LeafFault, RefusesEmptyDotAndControlCharacterLeavesOnly) {
    const std::pair<std::string_view, LeafFault> cases[] = {
        {"OUT.BIN", LeafFault::none},
        {"..x", LeafFault::none},
        {"...", LeafFault::none},
        {"a b", LeafFault::none},  // white space is the stamp line's concern
        {"b:c", LeafFault::none},  // a colon past the first two bytes is no drive
        {"\xe9t\xe9", LeafFault::none},
        {"", LeafFault::empty},
        {".", LeafFault::dot_name},
        {"..", LeafFault::dot_name},
        {"x\x01y", LeafFault::control_character},
        {"\x1f", LeafFault::control_character},
        {"x\x7f", LeafFault::control_character},
        {std::string_view("x\0y", 3), LeafFault::control_character},
    };
    for (const auto& [leaf, fault] : cases) {
        EXPECT_EQ(leaf_fault(leaf), fault) << leaf;
    }
}

TEST(WindowsNameProblem, RefusesDevicesStreamsAndWhatWindowsWouldChange) {
    const std::string_view device = "Names a device on Windows";
    const std::string_view stream = "Names an NTFS stream, not a file, on Windows";
    const std::string_view character = "Holds a character Windows does not allow in a file name (<>:\"|?*)";
    const std::string_view trailing = "Ends in a dot or blank, which Windows drops from a file name";
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"OUT.BIN", ""},
        {"CON", device},
        {"con.txt", device},
        {"Nul.tar.gz", device},
        {"AUX .BIN", device},  // blanks before the extension are dropped too
        {"PRN", device},
        {"COM1", device},
        {"lpt9.doc", device},
        {"COM\xFD", device},  // the superscript two
        {"CONOUT$", device},
        {"COM0", ""},
        {"COM10", ""},
        {"LPT", ""},
        {"CONSOLE", ""},
        {"ACON.TXT", ""},
        {"README.CON", ""},  // a device's name as extension is a file
        {"FILE.TXT:hidden", stream},
        {"FILE.TXT::$DATA", stream},
        {"Q?.TXT", character},
        {"A*B", character},
        {"<", character},
        {">OUT", character},
        {"SAY\"HI\"", character},
        {"A|B", character},
        {"NAME.", trailing},
        {"NAME ", trailing},
        {"...", trailing},
        {".PROFILE", ""},
        {"\x81" "BER.TXT", ""},  // high bytes are letters of the code page
    };
    for (const auto& [leaf, problem] : cases) EXPECT_EQ(windows_name_problem(leaf), problem) << leaf;
    // In UTF-8 the superscript digits are two bytes each, and 0xFD alone is none.
    const std::pair<std::string_view, std::string_view> utf8_cases[] = {
        {"COM\xC2\xB2", device},
        {"lpt\xC2\xB9.txt", device},
        {"COM\xC2\xB3", device},
        {"COM\xC2\xB4", ""},
        {"COM\xFD", ""},
        {"COM1", device},
        {"R\xC3\xA9sum\xC3\xA9.txt", ""},
        {"\xC3\xA9?", character},
    };
    for (const auto& [leaf, problem] : utf8_cases) EXPECT_EQ(windows_name_problem(leaf, true), problem) << leaf;
    EXPECT_EQ(windows_name_problem("COM\xC2\xB2"), "") << "two code page 437 letters";
}

// What zarple marks as a UTF-8 name: a byte above 0x7F, and UTF-8 throughout.
TEST(IsUtf8BeyondAscii, TakesOnlyWellFormedUtf8WithAByteAbove0x7F) {
    const std::pair<std::string_view, bool> cases[] = {
        {"R\xC3\xA9sum\xC3\xA9.txt", true},
        {"\xD0\x96\xD1\x83\xD0\xBA.txt", true},
        {"\xF0\x9F\x98\x80", true},
        {"plain.txt", false},
        {"", false},
        {"R\x82sum\x82.txt", false},          // code page 437
        {"R\xE9sum\xE9.txt", false},          // Latin-1
        {"\xC3\xA9\xC3", false},              // cut short
        {"\xC0\xAF", false},                  // a longer form than needed
        {"\xED\xA0\x80", false},              // a surrogate
        {"\xC3\xA9\x80", false},              // a stray continuation byte
    };
    for (const auto& [name, utf8] : cases) EXPECT_EQ(is_utf8_beyond_ascii(name), utf8) << name;
}

}  // namespace
}  // namespace dezarple

namespace dezarple {
namespace {

// What would act on a terminal shows as "?": C0 controls, DEL, the C1
// controls as bytes and in UTF-8; everything else, UTF-8 or not, as it is.
TEST(ShownInto, ReplacesWhatActsOnATerminalAndNothingElse) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.txt", "plain.txt"},
        {"a\x1b[31mRED", "a?[31mRED"},
        {"X\xc2\x9b" "2J\xc2\x9b" "31mRED", "X?2J?31mRED"},
        {"X\xc2\x9d" "0;TITLE\xc2\x9c", "X?0;TITLE?"},
        {"raw \x9b and \x80 and \x9f", "raw ? and ? and ?"},
        {"R\xc3\xa9sum\xc3\xa9.txt", "R\xc3\xa9sum\xc3\xa9.txt"},
        {"\xc2\xa0 \xc2\x7f \xc2", "\xc2\xa0 \xc2? \xc2"},
        {"del\x7f tab\t", "del? tab?"},
        {"\xe6\x97\xa5\xe6\x9c\xac \xa0\xff", "\xe6\x97\xa5\xe6\x9c\xac \xa0\xff"},
        // Not UTF-8 (too long a form, past U+10FFFF): its bytes one by one.
        {"\xe0\x80\x9b[2J \xf0\x80\x80\x9b", "\xe0??[2J \xf0???"},
        {"\xf4\x90\x80\x80", "\xf4???"},
    };
    for (const auto& [text, shown] : cases) {
        std::string into(text.size(), '\0');
        EXPECT_EQ(shown_into(text, into), shown) << text;
    }
    std::array<char, 3> small;
    EXPECT_EQ(shown_into("\xc2\x9b" "abcd", small), "?ab");
}

TEST(DisplayWidth, CountsColumnsNotBytes) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"plain", 5},
        {"R\xc3\xa9sum\xc3\xa9", 6},
        {"e\xcc\x81", 1},                        // e and a combining acute accent
        {"\xe6\x97\xa5\xe6\x9c\xac", 4},          // two wide characters
        {"\xf0\x9f\x98\x80", 2},                  // an emoji
        {"\xf0\x9f\x9a\x80\xf0\x9f\xa9\xb0", 4},  // emoji of the later blocks
        {"a\xe2\x83\x97\xe1\xb7\x80\xef\xb8\x8f", 1},  // marks for symbols, more marks, a variation selector
        {"\xff\xfe\xc3", 3},                      // bytes that are not UTF-8
        {"\xe6\x97", 2},                          // a character cut short
        {"\xed\xa0\x80", 3},                      // a surrogate, which is not UTF-8
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(display_width(text), width) << text;
}

TEST(DisplayWidth, FirstColumnsCutsBetweenCharacters) {
    struct Case {
        std::string text;
        std::size_t columns;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"plain", 9, "plain"},
        {"plain", 3, "pla"},
        {"R\xc3\xa9sum\xc3\xa9", 2, "R\xc3\xa9"},
        {"e\xcc\x81x", 1, "e\xcc\x81"},                  // a mark goes with its letter
        {"a\xe6\x97\xa5" "b", 2, "a"},                       // a wide character that no longer fits
        {"a\xe6\x97\xa5" "b", 3, "a\xe6\x97\xa5"},
        {"\xff\xfe\xc3", 2, "\xff\xfe"},                  // bytes that are not UTF-8, one column each
        {"abc", 0, ""},
    };
    for (const auto& [text, columns, kept] : cases) {
        EXPECT_EQ(first_columns(text, columns), kept) << text << " in " << columns;
    }
}

}  // namespace
}  // namespace dezarple
