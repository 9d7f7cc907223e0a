#include "restore/date_stamp.hpp"

#include "platform/file_time.hpp"

namespace dezarple {

SysStatus apply_stamp(const std::string& name, const FileIdentity& written, PackedStamp stamp) {
    SysResult<UniqueFd> fd = reopen_for_stamp(name, written);
    if (!fd) return fd.error();
    const SysStatus set = set_file_time(fd->get(), stamp.date, stamp.time);
    // The time is kept by the close too: its failure counts.
    const SysStatus closed = fd->close();
    // A failure to set the time is told before one to close.
    return set ? closed : set;
}

}  // namespace dezarple
