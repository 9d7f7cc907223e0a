#pragma once

namespace dezarple {

// A date and time as the stamp line writes it: month 1-12, day 1-31, full
// year. It is the part of a FileStamp that the restored file is dated with,
// and stands alone where no name goes with it (a date given, or the
// system's). Nothing here checks the fields; the default is the first
// moment a packed file date holds.
struct DateTime {
    int month = 1, day = 1, year = 1980, hour = 0, minute = 0, second = 0;
};

}  // namespace dezarple
