// The stamp and the names on arbitrary bytes: the input name composed from
// an argument and the names tried as typed, the stored name reduced to a
// leaf, the stamp line scanned, the date packed and turned into local time.
//
// Each is checked against a plain statement of what it must give: the C
// library's own scanner for the stamp line, calendar arithmetic for the
// local time (exact in UTC, one or two hours off in Berlin).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "decode/stamp_scan.hpp"
#include "decode/text_input.hpp"
#include "dezarple/input_name.hpp"
#include "format/byte_source.hpp"
#include "format/file_stamp.hpp"
#include "fuzz_check.hpp"
#include "platform/file_time.hpp"
#include "restore/date_stamp.hpp"
#include "restore/restored_name.hpp"

namespace dezarple::fuzzing {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Only the letters a to z change, whatever the locale; bytes from 0x80 up stay as they are.
std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// The names tried after the classic look-ups keep the argument as it was typed.
void check_typed_names(std::string_view argument) {
    const auto names = typed_input_names(argument);
    const std::size_t cut = argument.find_last_of("/\\");
    // Only a dot after the last separator counts, so "dir.x/name" has no extension: the cut is at
    // 5 and the search starts at 6.
    const bool extension = argument.find('.', cut == std::string_view::npos ? 0 : cut + 1) != std::string_view::npos;
    const std::string typed(argument);
    if (extension) {
        require(names.size() == 1 && names[0] == typed, "a typed name with an extension is tried as it is");
    } else {
        require(names.size() == 2 && names[0] == typed + ".ASC" && names[1] == typed + ".asc",
                "a typed name without an extension is tried with .ASC, then .asc");
    }
}

void check_input_name(std::string_view argument) {
    check_typed_names(argument);
    const std::string name = compose_input_name(argument);
    const std::string upper = upper_ascii(argument);
    for (const char c : name) require(c < 'a' || c > 'z', "the input name is upper-cased");
    std::string_view rest = upper;
    // A drive is not part of the leaf: without this "C:FOO" would give the leaf "C:FOO" and not
    // "FOO", as a colon is no separator in the search below.
    if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
    const std::size_t cut = rest.find_last_of("/\\");
    const std::string_view leaf = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    if (leaf.find('.') != std::string_view::npos) {
        require(name == upper, "a name with an extension is only upper-cased");
        return;
    }
    // Rebuilt: at most a drive, 129 of directory, a separator, 8 of base name, ".ASC".
    require(name.size() >= 4 && name.compare(name.size() - 4, 4, ".ASC") == 0,
            "a name without an extension gets .ASC");
    require(name.size() <= 2 + 129 + 1 + 8 + 4, "a rebuilt input name fits its parts");
    const std::string_view base = std::string_view(name).substr(0, name.size() - 4);
    // For LONGFILENAME the base must end in LONGFILE. The first test keeps the subtraction in the
    // second from wrapping, and an empty leaf passes with an empty tail.
    require(base.size() >= std::min<std::size_t>(leaf.size(), 8) &&
                base.substr(base.size() - std::min<std::size_t>(leaf.size(), 8)) == leaf.substr(0, 8),
            "the base name is the leaf cut to 8 characters");
}

// Works out the leaf by itself, dropping a drive and then all up to the last separator, and holds
// restored_file_name() to it both when a name comes back and when none does.
void check_restored_name(std::string_view stored) {
    const auto name = restored_file_name(stored);
    std::string_view leaf = stored;
    if (leaf.size() >= 2 && leaf[1] == ':') leaf.remove_prefix(2);
    if (const std::size_t cut = leaf.find_last_of("/\\"); cut != std::string_view::npos) {
        leaf.remove_prefix(cut + 1);
    }
    bool control = false;
    for (const char c : leaf) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    const bool refused = leaf.empty() || leaf == "." || leaf == ".." || control;
    // An equality and not an implication: a good leaf that is refused fails here just as a bad one
    // that is let through.
    require(refused == !name, "exactly the empty, dot, dot-dot and control-character leaves are refused");
    if (!name) return;
    require(*name == leaf, "the restored name is the stored name's leaf");
    require(name->find_first_of("/\\") == std::string::npos, "the restored name has no directory");
    // What is dropped is a drive or directories, never part of the leaf.
    const std::string_view dropped = stored.substr(0, stored.size() - name->size());
    require(dropped.empty() || is_separator(dropped.back()) || (dropped.size() == 2 && dropped[1] == ':'),
            "only a drive and directories are dropped");
}

// Reads the 16-bit little-endian field number `index`. A field that is not wholly there is 0: of
// three bytes, field 1 would need bytes 2 and 3 and so gives 0. The bytes FF FF give -1, so
// negative values are tried too.
std::int16_t field_at(std::string_view bytes, std::size_t index) {
    unsigned value = 0;
    if (2 * index + 1 < bytes.size()) {
        value = static_cast<unsigned char>(bytes[2 * index]) |
                static_cast<unsigned>(static_cast<unsigned char>(bytes[2 * index + 1])) << 8;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

void check_packing(std::string_view bytes) {
    DateTime stamp;
    stamp.month = field_at(bytes, 0);
    stamp.day = field_at(bytes, 1);
    stamp.year = field_at(bytes, 2);
    stamp.hour = field_at(bytes, 3);
    stamp.minute = field_at(bytes, 4);
    stamp.second = field_at(bytes, 5);
    const PackedStamp packed = pack_stamp(stamp);
    const int odd = ((stamp.second % 2) + 2) % 2;
    const int half_down = (stamp.second - odd) / 2;
    require((packed.date >> 9) == ((stamp.year - 1980) & 0x7F), "the year field is (year - 1980) & 0x7F");
    require(((packed.date >> 5) & 0x0F) == (stamp.month & 0x0F), "the month field is month & 0x0F");
    require((packed.date & 0x1F) == (stamp.day & 0x1F), "the day field is day & 0x1F");
    require((packed.time >> 11) == (stamp.hour & 0x1F), "the hour field is hour & 0x1F");
    require(((packed.time >> 5) & 0x3F) == (stamp.minute & 0x3F), "the minute field is minute & 0x3F");
    require((packed.time & 0x1F) == (half_down & 0x1F), "the seconds field is floor(second / 2) & 0x1F");
}

// Days from 1970-01-01 to the first of `month` (1-12) of `year`.
long long days_to_month(long long year, long long month) {
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year, where it moves no month after it.
    year -= month <= 2;
    // Rounds down for negative years too, so that of_era stays within 0 to 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long of_era = year - era * 400;
    // Days from 1 March to the first of the month: March gives 2 / 5 = 0, April 155 / 5 = 31 and
    // January 1532 / 5 = 306.
    const long long of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const long long of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    // Each 400 years have 146097 days, and 719468 takes the start from 1 March of year 0 to
    // 1970-01-01. For January 1970 the sum is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + of_cycle - 719468;
}

// The UTC time the packed fields denote, out-of-range fields carried over.
long long utc_seconds(std::uint16_t date, std::uint16_t time) {
    long long year = 1980 + (date >> 9);
    long long month0 = ((date >> 5) & 0x0F) - 1;  // -1 to 14
    // A month field of 0 is the December before. With a day field of 0 as well, the date 0 comes
    // out as 30 November 1979.
    if (month0 < 0) {
        month0 += 12;
        --year;
    }
    // Month fields 13 to 15 run into the next year: 15 gives month0 14, which is March a year on.
    year += month0 / 12;
    month0 %= 12;
    // Only the month needs to be in range for days_to_month(); a day of 0 or past the month's end
    // is carried by plain addition, as are hours, minutes and seconds below.
    const long long days = days_to_month(year, month0 + 1) + (date & 0x1F) - 1;
    return days * 86400 + (time >> 11) * 3600LL + ((time >> 5) & 0x3F) * 60LL + (time & 0x1F) * 2LL;
}

void use_zone(const char* zone) {
#ifdef _WIN32
    // Windows' own zone rules set the stamp there; TZ may then leave the
    // checks below unknown, which skips them.
    _putenv_s("TZ", zone);
    _tzset();
#else
    // TZ belongs to the whole process and outlasts the call, so each check sets the zone it needs
    // just before it converts.
    setenv("TZ", zone, 1);
    tzset();
#endif
}

bool berlin_known() {
    // Tried once, on the first call, with noon on 1 July 2020, when Berlin is two hours ahead of
    // UTC. Where the zone does not give those 7200 seconds, the Berlin checks are left out. Only
    // that first call changes the zone.
    static const bool known = [] {
        use_zone("Europe/Berlin");
        const auto summer = packed_to_local_time((40 << 9) | (7 << 5) | 1, 12 << 11);
        return summer && utc_seconds((40 << 9) | (7 << 5) | 1, 12 << 11) - *summer == 7200;
    }();
    return known;
}

void check_local_time(std::string_view bytes) {
    // The cast back to unsigned makes the shifts in utc_seconds() bring in zeros, so the year
    // field is 0 to 127 and the years are 1980 to 2107.
    const auto date = static_cast<std::uint16_t>(field_at(bytes, 0));
    const auto time = static_cast<std::uint16_t>(field_at(bytes, 1));
    const long long expected = utc_seconds(date, time);
    use_zone("UTC");
    const auto utc = packed_to_local_time(date, time);
    require(utc && *utc == expected, "in UTC the time is the calendar's, fields carried over");
    if (berlin_known()) {
        // Needed although berlin_known() sets the same zone: it does so on its first call only,
        // and UTC has been set since.
        use_zone("Europe/Berlin");
        const auto local = packed_to_local_time(date, time);
        // The same clock reading comes earlier in Berlin: 12:00 there is 11:00 UTC in winter and
        // 10:00 in summer.
        require(local && (expected - *local == 3600 || expected - *local == 7200),
                "in Berlin the time is one or two hours before UTC's");
    }
}

void check_stamp_scan(std::string_view file) {
    MemorySource source(file);
    TextInput input(source, best_simd_level());
    FileStamp stamp;
    const StampScanResult result = scan_stamp(input, stamp);
    if (result == StampScanResult::complete) {
        require(!stamp.name.empty() && stamp.name.size() <= FileStamp::max_name_length,
                "a scanned name has 1 to FileStamp::max_name_length characters");
    }

    // The C library's scanner on the same text, where a 0x00 cannot cut it short.
    const std::string text = text_mode(file);
    if (text.find('\0') != std::string::npos) return;
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    int name_start = -1, name_end = -1, stop = -1;
    const int fields = std::sscanf(text.c_str(), "%2d/%2d/%4d %2d:%2d:%2d %n%*s%n %n", &month, &day, &year, &hour,
                                   &minute, &second, &name_start, &name_end, &stop);
    if (fields != 6 || name_end < 0) {
        require(result == StampScanResult::malformed || result == StampScanResult::ended,
                "a stamp line the C scanner refuses is refused");
        return;
    }
    const auto name_length = static_cast<std::size_t>(name_end - name_start);
    if (name_length > FileStamp::max_name_length) {
        require(result == StampScanResult::name_too_long, "a name past FileStamp::max_name_length is refused");
        return;
    }
    require(result == StampScanResult::complete, "a stamp line the C scanner takes is taken");
    const DateTime& d = stamp.date;
    require(d.month == month && d.day == day && d.year == year && d.hour == hour && d.minute == minute &&
                d.second == second,
            "the fields are the C scanner's");
    require(stamp.name == text.substr(static_cast<std::size_t>(name_start), name_length),
            "the name is the C scanner's");
    const auto stop_at = static_cast<std::size_t>(stop);
    const int next = stop_at < text.size() ? static_cast<unsigned char>(text[stop_at]) : -1;
    require(input.peek() == next, "the scan stops where the C scanner stops");
}

}  // namespace
}  // namespace dezarple::fuzzing

// Every check gets the whole input and reads it in its own way, as a name, as 16-bit fields or as
// the text of a file, so one input serves them all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dezarple::fuzzing;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_input_name(bytes);
    check_restored_name(bytes);
    check_packing(bytes);
    check_local_time(bytes);
    check_stamp_scan(bytes);
    return 0;
}
