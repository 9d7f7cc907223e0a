#pragma once
#include <cstdint>

#include "format/date_time.hpp"

namespace dezarple {

// The packed file date word: years since 1980 in bits 15-9, month 8-5, day 4-0.
using DosDate = std::uint16_t;
// The packed file time word: hour in bits 15-11, minute 10-5, seconds/2 4-0.
using DosTime = std::uint16_t;

struct PackedStamp {
    DosDate date = 0;
    DosTime time = 0;
};

// Cuts each field to its width; no field's range is tested. Seconds are
// halved rounding towards minus infinity.
PackedStamp pack_stamp(const DateTime& date);

}  // namespace dezarple
