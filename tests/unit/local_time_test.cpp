// A packed date and time as the moment the local clock showed: the same
// answer the C library's mktime gives, call after call, around the changes
// of summer time, for fields out of range and across a change of zone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_time.hpp"

namespace dezarple {
namespace {

struct Stamp {
    const char* label;
    unsigned year, month, day, hour, minute, second;
    const char* zone;  // TZ from this call on
};

std::uint16_t date_of(const Stamp& s) { return static_cast<std::uint16_t>((s.year - 1980) << 9 | s.month << 5 | s.day); }
std::uint16_t time_of(const Stamp& s) {
    return static_cast<std::uint16_t>(s.hour << 11 | s.minute << 5 | s.second / 2);
}

// mktime itself on the fields the words hold.
std::optional<std::time_t> mktime_of(const Stamp& s) {
    std::tm fields{};
    fields.tm_year = static_cast<int>(s.year) - 1900;
    fields.tm_mon = static_cast<int>(s.month) - 1;
    fields.tm_mday = static_cast<int>(s.day);
    fields.tm_hour = static_cast<int>(s.hour);
    fields.tm_min = static_cast<int>(s.minute);
    fields.tm_sec = static_cast<int>(s.second);
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return seconds;
}

void use_zone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// Central European rules, written out so that no zone file is needed: in
// 2020 the clock went from 02:00 to 03:00 on 29 March and back from 03:00
// to 02:00 on 25 October.
constexpr const char* europe = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* utc = "UTC0";

TEST(PackedLocalTime, GivesWhatMktimeGivesCallAfterCall) {
    const char* const before = std::getenv("TZ");
    const std::string kept = before != nullptr ? before : "";
    // mktime starts from the offset its last call used, so that its answer
    // for the hour a clock goes back depends on the call before: both runs
    // below make the same calls in the same order, from the same first one.
    const std::vector<Stamp> calls = {
        {"the first call", 2020, 5, 5, 5, 5, 4, europe},
        {"summer", 2020, 7, 1, 12, 0, 0, nullptr},
        {"summer again", 2020, 7, 1, 12, 0, 0, nullptr},
        {"the hour gone back, after summer", 2020, 10, 25, 2, 30, 0, nullptr},
        {"the hour gone back again", 2020, 10, 25, 2, 30, 0, nullptr},
        {"the hour skipped", 2020, 3, 29, 2, 30, 0, nullptr},
        {"the hour gone back, after the hour skipped", 2020, 10, 25, 2, 30, 0, nullptr},
        {"summer, later that day", 2020, 7, 1, 13, 0, 0, nullptr},
        {"the hour gone back, after summer", 2020, 10, 25, 2, 30, 0, nullptr},
        {"winter", 2020, 1, 15, 12, 0, 0, nullptr},
        {"the hour gone back, after winter", 2020, 10, 25, 2, 30, 0, nullptr},
        {"the last second before the change back", 2020, 10, 25, 1, 59, 58, nullptr},
        {"the first second after the change forward", 2020, 3, 29, 3, 0, 0, nullptr},
        {"the hour skipped again", 2020, 3, 29, 2, 30, 0, nullptr},
        {"month 13", 2020, 13, 1, 2, 30, 0, nullptr},
        {"month 13 again", 2020, 13, 1, 2, 30, 0, nullptr},
        {"day 0, hour 24, minute 60, second 62", 2020, 4, 0, 24, 60, 62, nullptr},
        {"winter in UTC", 2020, 1, 15, 12, 0, 0, utc},
        {"winter in UTC again", 2020, 1, 15, 12, 0, 0, nullptr},
        {"winter back in Europe", 2020, 1, 15, 12, 0, 0, europe},
    };
    std::vector<std::optional<std::time_t>> got;
    for (const Stamp& call : calls) {
        if (call.zone != nullptr) use_zone(call.zone);
        got.push_back(packed_to_local_time(date_of(call), time_of(call)));
    }
    std::vector<std::optional<std::time_t>> expected;
    for (const Stamp& call : calls) {
        if (call.zone != nullptr) use_zone(call.zone);
        expected.push_back(mktime_of(call));
    }
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(got[i], expected[i]) << calls[i].label;
    // And what the calendar says, where it says one thing.
    EXPECT_EQ(got[1], 1593597600) << "summer: two hours before UTC";
    EXPECT_EQ(got[9], 1579086000) << "winter: one hour before UTC";
    EXPECT_EQ(got[17], 1579089600) << "winter in UTC";
    EXPECT_EQ(got[19], 1579086000) << "winter back in Europe";
    if (before != nullptr) {
        use_zone(kept.c_str());
    } else {
        ::unsetenv("TZ");
        ::tzset();
    }
}

}  // namespace
}  // namespace dezarple
