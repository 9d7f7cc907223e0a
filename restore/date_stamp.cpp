#include "restore/date_stamp.hpp"

#include "platform/file_time.hpp"

namespace dezarple {

PackedStamp pack_stamp(const FileStamp& s) {
    const int half_seconds = s.second >> 1;  // arithmetic: -1 gives -1
    return {
        static_cast<DosDate>(((s.year - 1980) & 0x7F) << 9 | (s.month & 0x0F) << 5 | (s.day & 0x1F)),
        static_cast<DosTime>((s.hour & 0x1F) << 11 | (s.minute & 0x3F) << 5 | (half_seconds & 0x1F)),
    };
}

int apply_stamp(const std::string& name, const FileIdentity& written, PackedStamp stamp) {
    const int fd = reopen_for_stamp(name, written);
    if (fd < 0) return 255;
    const bool set = set_file_time(fd, stamp.date, stamp.time);
    const bool closed = close_handle(fd);
    return set && closed ? 0 : 255;
}

}  // namespace dezarple
