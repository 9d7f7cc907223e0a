#include <gtest/gtest.h>

#include <cstring>

#include "decode/stamp_scan.hpp"
#include "format/byte_source.hpp"
#include "format/scan.hpp"

namespace dezarple {
namespace {

struct HexCase {
    const char* text;
    int max_digits;
    bool found;
    std::uint32_t value;
};

TEST(ScanHex, TakesWhiteSpaceThenAtMostTheWidthInDigits) {
    // Digits past the width and the first character that is no digit both end the number: 12345 at
    // width 4 gives 0x1234, and 0x12 gives 0 because the scan stops at the x. A sign is refused.
    const HexCase cases[] = {
        {"00FF", 4, true, 0xFF},   {"00ff", 4, true, 0xFF},  {"12345", 4, true, 0x1234},
        {"  \t1a", 4, true, 0x1A}, {"\n", 4, false, 0},      {"", 4, false, 0},
        {"-1", 4, false, 0},       {"+1", 4, false, 0},      {"0x12", 4, true, 0},
        {"g1", 2, false, 0},       {"7", 2, true, 7},        {"abc", 2, true, 0xAB},
        {" 5F", 2, true, 0x5F},    {"FFFF", 4, true, 0xFFFF},
    };
    for (const auto& c : cases) {
        // A starting value that no row expects, so a failed scan that wrote to its output would
        // show.
        std::uint32_t value = 99;
        const auto* text = reinterpret_cast<const unsigned char*>(c.text);
        EXPECT_EQ(scan_hex(text, std::strlen(c.text), 0, c.max_digits, value), c.found) << c.text;
        EXPECT_EQ(value, c.found ? c.value : 99u) << c.text;
    }
}

struct StampCase {
    const char* text;
    StampScanResult result;
    std::int16_t month, day, year, hour, minute, second;
    const char* name;
    const char* rest;  // what the scan leaves unread
};

TEST(ScanStamp, FollowsTheScannersRules) {
    using R = StampScanResult;
    const StampCase cases[] = {
        {"12/31/1980 23:59:59 OUT.BIN\nMAP", R::complete, 12, 31, 1980, 23, 59, 59, "OUT.BIN", "MAP"},
        {"1/2/3 4:5:6 A\n\n  \r\n\tMAP", R::complete, 1, 2, 3, 4, 5, 6, "A", "MAP"},
        {"  -1/+2/-123\n\n7:08:09\tNAME", R::complete, -1, 2, -123, 7, 8, 9, "NAME", ""},
        {"123/01/1980 00:00:00 A\n", R::malformed, 12, 0, 0, 0, 0, 0, "", "3/01/1980 00:00:00 A\n"},
        {"01/02/19801 00:00:00 A\n", R::malformed, 1, 2, 1980, 1, 0, 0, "", " 00:00:00 A\n"},
        {"01 /02/1980 00:00:00 A\n", R::malformed, 1, 0, 0, 0, 0, 0, "", " /02/1980 00:00:00 A\n"},
        {"01/02/1980 00:00:00\n", R::ended, 1, 2, 1980, 0, 0, 0, "", ""},
        {"01/02/1980 00:00", R::ended, 1, 2, 1980, 0, 0, 0, "", ""},
        {"", R::ended, 0, 0, 0, 0, 0, 0, "", ""},
        {"+/02/1980 00:00:00 A\n", R::malformed, 0, 0, 0, 0, 0, 0, "", "/02/1980 00:00:00 A\n"},
    };
    for (const auto& c : cases) {
        MemorySource source(c.text);
        TextInput input(source, best_simd_level());
        // All 0, so that a field the scan leaves shows.
        FileStamp stamp{{0, 0, 0, 0, 0, 0}, ""};
        EXPECT_EQ(scan_stamp(input, stamp), c.result) << c.text;
        EXPECT_EQ(stamp.date.month, c.month) << c.text;
        EXPECT_EQ(stamp.date.day, c.day) << c.text;
        EXPECT_EQ(stamp.date.year, c.year) << c.text;
        EXPECT_EQ(stamp.date.hour, c.hour) << c.text;
        EXPECT_EQ(stamp.date.minute, c.minute) << c.text;
        EXPECT_EQ(stamp.date.second, c.second) << c.text;
        EXPECT_EQ(stamp.name, c.name) << c.text;
        std::string rest;
        for (int ch; (ch = input.peek()) >= 0; input.advance()) rest += static_cast<char>(ch);
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(ScanStamp, TakesNamesUpTo143CharactersAndRefusesLonger) {
    constexpr std::size_t longest = FileStamp::max_name_length;
    for (const std::size_t length : {std::size_t{1}, longest - 1, longest, longest + 1, std::size_t{1000}}) {
        const std::string name(length, 'n');
        const std::string line = "01/01/2000 00:00:00 " + name + "\n";
        MemorySource source(line);
        TextInput input(source, best_simd_level());
        FileStamp stamp;
        const auto result = scan_stamp(input, stamp);
        if (length <= FileStamp::max_name_length) {
            EXPECT_EQ(result, StampScanResult::complete) << length;
            EXPECT_EQ(stamp.name, name);
        } else {
            EXPECT_EQ(result, StampScanResult::name_too_long) << length;
        }
    }
}

}  // namespace
}  // namespace dezarple
