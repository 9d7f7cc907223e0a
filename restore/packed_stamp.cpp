#include "restore/packed_stamp.hpp"

namespace dezarple {

PackedStamp pack_stamp(const DateTime& s) {
    const int half_seconds = s.second >> 1;  // arithmetic: -1 gives -1
    return {
        static_cast<DosDate>(((s.year - 1980) & 0x7F) << 9 | (s.month & 0x0F) << 5 | (s.day & 0x1F)),
        static_cast<DosTime>((s.hour & 0x1F) << 11 | (s.minute & 0x3F) << 5 | (half_seconds & 0x1F)),
    };
}

}  // namespace dezarple
