#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/crc32_join.hpp"
#include "format/failure.hpp"
#include "format/file_stamp.hpp"

namespace dezarple {

// The CRC-32 of gzip and zip, carried on from `crc` (0 for no bytes yet).
std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes);

struct JoinableSum;

// The restored file's size and CRC-32, summed up piece by piece in order.
struct WholeFileSum {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;

    void add(std::span<const unsigned char> bytes) {
        crc = crc32_of(crc, bytes);
        size += bytes.size();
    }
    void add(const WholeFileSum& later) {
        crc = crc32_joined(crc, later.crc, later.size);
        size += later.size;
    }
    void add(const JoinableSum& later);
    friend bool operator==(const WholeFileSum&, const WholeFileSum&) = default;
};

// A piece's sum with what carries a CRC past it, worked out on the thread
// that took the sum, so that the one that joins the pieces in order
// spends one multiplication on each.
struct JoinableSum {
    WholeFileSum sum;
    std::uint32_t carry;

    explicit JoinableSum(std::span<const unsigned char> bytes = {}) : carry(crc32_carry(bytes.size())) {
        sum.add(bytes);
    }
};

inline void WholeFileSum::add(const JoinableSum& later) {
    crc = crc32_joined_by(crc, later.sum.crc, later.carry);
    size += later.sum.size;
}

// What the title line of a file zarple writes records about the whole
// file: its size and CRC-32 and a check of the stamp line, which has no
// check field of its own. The title is the readable text, a blank, and
//
//     {size=N crc32=XXXXXXXX stamp=XXXXXXXX}
//
// ending the line: N in decimal, without leading zeros; the CRC-32 in
// eight upper-case hexadecimal digits; the stamp check, the CRC-32 of the
// stamp line as written (date, time, a blank, the name; no line end), in
// eight. Fields are `key=value`, one blank apart, written in this order; a reader
// passes over keys it does not know, so that fields can be added, and
// finds the record by its opening, whatever text comes before it (none at
// all included), so that the readable text can give way to more fields.
// With the largest size the title takes 76 characters.
//
// A stored name that is UTF-8 (bytes above 0x7F that read as UTF-8, from a
// system whose names are UTF-8) is marked by a last field, `name=UTF-8`;
// without it a name is code page 437, as every other encoder's is. A
// readable text that would take the title past a line's 79 characters
// gives way to the shorter one.
struct FileRecord {
    WholeFileSum sum;
    std::uint32_t stamp = 0;
    bool utf8_name = false;
};

// The readable text before the record, and what it gives way to.
inline constexpr std::string_view record_title_text = "ZARPLE mapped text";
inline constexpr std::string_view record_title_short_text = "ZARPLE";

// The whole title line, without its line end.
std::string record_title(const FileRecord& record);

// The check of a stamp as zarple writes it: the date as date_text() gives
// it, a blank, the name.
std::uint32_t stamp_check(const FileStamp& stamp);

// What a title line says about a record.
struct TitleRecord {
    enum class Kind {
        none,     // no record: another encoder's title, or zarple 1.0's
        found,    // `record` holds it
        damaged,  // the line holds the record's opening but no record reads from it
    };
    Kind kind = Kind::none;
    FileRecord record;
};

// Reads the record from a title line's text (its line end, a CR before it
// and blanks or tabs at its end may be there).
TitleRecord read_title_record(std::string_view title);

// How `decoded`, the bytes the data lines gave up to line `last`, and
// `stamp`, as read, meet the title's record: none when they match or there
// is no record; else the failure, of the size first, then of the CRC-32,
// then of the stamp.
std::optional<Failure> record_failure(const TitleRecord& title, const FileStamp& stamp, const WholeFileSum& decoded,
                                      LineNumber last);

}  // namespace dezarple
