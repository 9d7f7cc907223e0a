// The name rules both programs share, at their edges.
#include <gtest/gtest.h>

#include "mapped_text/names.hpp"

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

}  // namespace
}  // namespace dezarple
