/*
 * Checks how a stored name is cut down to a bare file name, and which names give no value at all.
 */
#include <gtest/gtest.h>

#include "restore/restored_name.hpp"

namespace dezarple {
namespace {

TEST(RestoredFileName, KeepsOnlyTheLeafName) {
    const std::pair<const char*, const char*> cases[] = {
        {"OUT.BIN", "OUT.BIN"},
        {"C:OUT.BIN", "OUT.BIN"},
        {"C:\\DOS\\OUT.BIN", "OUT.BIN"},
        {"../../etc/passwd", "passwd"},
        {"/tmp/x", "x"},
        {"a\\b/c\\d", "d"},
        {"..x", "..x"},
        {"\xe9t\xe9", "\xe9t\xe9"},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(restored_file_name(stored), std::optional<std::string>(expected)) << stored;
    }
}

TEST(RestoredFileName, RefusesNamesThatNameNoFileHere) {
    const std::string cases[] = {"", "C:", "dir/", "..", ".", "../..", "a\\..", "x\x01y",
                                 std::string("x\x7fy"), "C:\\"};
    for (const auto& stored : cases) EXPECT_EQ(restored_file_name(stored), std::nullopt) << stored;
}

}  // namespace
}  // namespace dezarple
