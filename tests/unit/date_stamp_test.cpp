// Packing the stamp's fields into the file date and time words: each field
// cut to its width, never range-checked.
#include <gtest/gtest.h>

#include "restore/date_stamp.hpp"

namespace dezarple {
namespace {

// Checks pack_stamp against words built here by plain shifts and ors. date_word and time_word
// build the expected values, and one loop compares both words of every case with the packed stamp.
// The two helpers mask nothing, so the table has to give them fields already cut to width, with
// the year counted from 1980 and the seconds already halved.
constexpr DosDate date_word(unsigned years, unsigned month, unsigned day) {
    return static_cast<DosDate>(years << 9 | month << 5 | day);
}

// The hour starts at bit 11 and the minute at bit 5, leaving five bits for half seconds: 23:59:59
// needs time_word(23, 59, 29).
constexpr DosTime time_word(unsigned hour, unsigned minute, unsigned half_seconds) {
    return static_cast<DosTime>(hour << 11 | minute << 5 | half_seconds);
}

TEST(PackStamp, CutsEachFieldToItsWidth) {
    struct Case {
        const char* label;
        DateTime stamp;
        DosDate date;
        DosTime time;
    };
    const Case cases[] = {
        {"the last second of 1980", {12, 31, 1980, 23, 59, 59}, date_word(0, 12, 31), time_word(23, 59, 29)},
        {"the top of every field", {15, 31, 2107, 31, 63, 63}, date_word(127, 15, 31), time_word(31, 63, 31)},
        {"one past the top of every field", {16, 32, 2108, 32, 64, 64}, date_word(0, 0, 0), time_word(0, 0, 0)},
        {"a year before 1980 wraps", {1, 1, 1979, 0, 0, 0}, date_word(127, 1, 1), time_word(0, 0, 0)},
        {"year 0", {1, 1, 0, 0, 0, 0}, date_word(68, 1, 1), time_word(0, 0, 0)},
        {"month 13 and day 0 are kept", {13, 0, 2000, 0, 0, 0}, date_word(20, 13, 0), time_word(0, 0, 0)},
        {"hour 24 and minute 60 are kept", {1, 1, 1980, 24, 60, 0}, date_word(0, 1, 1), time_word(24, 60, 0)},
        {"an odd second rounds down", {1, 1, 1980, 0, 0, 1}, date_word(0, 1, 1), time_word(0, 0, 0)},
        {"second -1 rounds down to -2", {1, 1, 1980, 0, 0, -1}, date_word(0, 1, 1), time_word(0, 0, 31)},
        {"second -3 rounds down to -4", {1, 1, 1980, 0, 0, -3}, date_word(0, 1, 1), time_word(0, 0, 30)},
        {"negative fields", {-1, -1, 1979, -1, -1, -2}, date_word(127, 15, 31), time_word(31, 63, 31)},
        {"the widest fields", {32767, 32767, 32767, 32767, 32767, 32767}, date_word(67, 15, 31),
         time_word(31, 63, 31)},
    };
    for (const Case& c : cases) {
        const PackedStamp packed = pack_stamp(c.stamp);
        EXPECT_EQ(packed.date, c.date) << c.label;
        EXPECT_EQ(packed.time, c.time) << c.label;
    }
}

}  // namespace
}  // namespace dezarple
