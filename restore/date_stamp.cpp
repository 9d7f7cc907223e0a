#include "restore/date_stamp.hpp"

#include "platform/file_time.hpp"

namespace dezarple {

PackedStamp pack_stamp(const DateTime& s) {
    const int half_seconds = s.second >> 1;  // arithmetic: -1 gives -1
    return {
        static_cast<DosDate>(((s.year - 1980) & 0x7F) << 9 | (s.month & 0x0F) << 5 | (s.day & 0x1F)),
        static_cast<DosTime>((s.hour & 0x1F) << 11 | (s.minute & 0x3F) << 5 | (half_seconds & 0x1F)),
    };
}

SysStatus apply_stamp(const std::string& name, const FileIdentity& written, PackedStamp stamp) {
    SysResult<UniqueFd> fd = reopen_for_stamp(name, written);
    if (!fd) return fd.error();
    const SysStatus set = set_file_time(fd->get(), stamp.date, stamp.time);
    // The time is kept by the close too: its failure counts.
    const SysStatus closed = fd->close();
    return set ? closed : set;
}

}  // namespace dezarple
