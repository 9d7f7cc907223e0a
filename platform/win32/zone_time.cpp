/*
 * Converts between local time and seconds since 1970 by the zone rules of the year concerned.
 * Calendar arithmetic is done here on plain day and second counts, while Windows applies the
 * zone's offset to a SYSTEMTIME. The overloads that take a zone convert under those rules; the
 * others look up the rules first and then call them. An empty result means a year outside 1601 to
 * 30827 or a refusal by Windows.
 */
#include "platform/win32/zone_time.hpp"

#include "platform/win32/win32.hpp"

namespace dezarple::win32 {
namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts a leap day at the very end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years as well: year -1 falls in era -1, as its year 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t of_era = year - era * 400;
    const int shifted = month + (month > 2 ? -3 : 9);
    // The fraction gives the days before a month counted from March: 31 for April (shifted 1), 61
    // for May (shifted 2).
    const std::int64_t of_year = (153 * shifted + 2) / 5 + day - 1;
    const std::int64_t of_era_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 the era is 4 and of_era_days 135080, so the result is 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + of_era_days - 719468;
}

DateTime civil_from_seconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates towards zero, so a moment before 1970 borrows a day: -1 becomes day -1
    // with 86399 seconds, 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t of_era = days - era * 146097;
    // Leap days are taken out before dividing by 365. Day 1460, a 29 February, gives 1459 / 365 =
    // 3 and stays in its year; 1460 / 365 would already be 4.
    const std::int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    const std::int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Undoes the month formula of days_from_civil: day 306 gives 1532 / 153 = 10, which is
    // January, and 306 - 306 + 1 makes it the 1st.
    const std::int64_t shifted = (5 * of_year + 2) / 153;
    const int day = static_cast<int>(of_year - (153 * shifted + 2) / 5 + 1);
    const int month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    const auto year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    return DateTime{month, day, year, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                    static_cast<int>(rest % 60)};
}

std::int64_t seconds_of(const DateTime& fields) {
    // Months first, as mktime does: then the day counts from that month.
    const int months = fields.month - 1;
    // Rounds down for months below 1: month 0 gives months -1, so (-1 - 11) / 12 takes one year
    // off and the line below yields December.
    const int year = fields.year + (months >= 0 ? months / 12 : (months - 11) / 12);
    const int month = (months % 12 + 12) % 12 + 1;
    const std::int64_t days = days_from_civil(year, month, 1) + fields.day - 1;
    return days * 86400 + std::int64_t{fields.hour} * 3600 + std::int64_t{fields.minute} * 60 + fields.second;
}

// The fields must already be normalised and within the system's range, since the casts to WORD
// would silently wrap a negative or oversized value.
SYSTEMTIME system_time_of(const DateTime& t) {
    SYSTEMTIME s{};
    s.wYear = static_cast<WORD>(t.year);
    s.wMonth = static_cast<WORD>(t.month);
    s.wDay = static_cast<WORD>(t.day);
    s.wHour = static_cast<WORD>(t.hour);
    s.wMinute = static_cast<WORD>(t.minute);
    s.wSecond = static_cast<WORD>(t.second);
    return s;
}

DateTime date_time_of(const SYSTEMTIME& s) { return {s.wMonth, s.wDay, s.wYear, s.wHour, s.wMinute, s.wSecond}; }

bool in_system_range(const DateTime& t) { return t.year >= 1601 && t.year <= 30827; }

}  // namespace

DateTime normalised(const DateTime& fields) { return civil_from_seconds(seconds_of(fields)); }

std::optional<TIME_ZONE_INFORMATION> zone_rules(int year) {
    if (year < 1601 || year > 30827) return std::nullopt;
    TIME_ZONE_INFORMATION zone{};
    DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
    // Success is tested against TIME_ZONE_ID_INVALID because zero is a valid answer, given for a
    // zone without daylight saving time.
    if (::GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID &&
        ::GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic, &zone)) {
        return zone;
    }
    // A zone with no rules by year (UTC, or one the registry does not
    // list): its one set of rules holds for every year.
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
    return zone;
}

std::optional<std::int64_t> utc_of_local(const DateTime& local, const TIME_ZONE_INFORMATION& zone) {
    // Fields are carried before the range check, so month 13 of 30827 counts as 30828 and is
    // refused.
    const DateTime fields = normalised(local);
    if (!in_system_range(fields)) return std::nullopt;
    const SYSTEMTIME shown = system_time_of(fields);
    SYSTEMTIME utc{};
    if (!::TzSpecificLocalTimeToSystemTime(&zone, &shown, &utc)) return std::nullopt;
    return seconds_of(date_time_of(utc));
}

std::optional<DateTime> local_of_utc(std::int64_t seconds, const TIME_ZONE_INFORMATION& zone) {
    const DateTime fields = civil_from_seconds(seconds);
    if (!in_system_range(fields)) return std::nullopt;
    const SYSTEMTIME utc = system_time_of(fields);
    SYSTEMTIME shown{};
    if (!::SystemTimeToTzSpecificLocalTime(&zone, &utc, &shown)) return std::nullopt;
    return date_time_of(shown);
}

std::optional<std::int64_t> utc_of_local(const DateTime& local) {
    // The year is taken after carrying: 32 December 2023 uses the rules of 2024.
    const auto zone = zone_rules(normalised(local).year);
    if (!zone) return std::nullopt;
    return utc_of_local(local, *zone);
}

std::optional<DateTime> local_of_utc(std::int64_t seconds) {
    const auto zone = zone_rules(civil_from_seconds(seconds).year);
    if (!zone) return std::nullopt;
    auto local = local_of_utc(seconds, *zone);
    // Near the turn of the year the local year's rules are the ones in force.
    if (local && local->year != civil_from_seconds(seconds).year) {
        // With an offset of -5 hours, 02:00 UTC on 1 January 2024 is 21:00 on 31 December 2023, so
        // the conversion is repeated under the rules of 2023. If that year has none, the first
        // result stands.
        if (const auto other = zone_rules(local->year)) local = local_of_utc(seconds, *other);
    }
    return local;
}

}  // namespace dezarple::win32
