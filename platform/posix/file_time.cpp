#include "platform/file_time.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

#include "platform/posix/stat_identity.hpp"
#include "platform/posix/syscalls.hpp"

namespace dezarple {

namespace {

// The last answer, for the next file of a batch made at the same time:
// mktime asks the zone file again on every call where TZ is unset (a
// system call per file). Kept only for a local time that exists as the
// fields give it (once, or twice in the hour a clock goes back): mktime,
// asked again, starts from the offset it last used and meets that very
// moment at once, so the answer is what it would give. Any other call
// replaces it, so that mktime's memory and this one never part.
struct LastLocalTime {
    std::mutex mutex;
    bool held = false;
    std::uint32_t packed = 0;
    std::string zone;  // TZ as it stood, "\0" when unset: a run that sets it asks anew
    std::time_t seconds = 0;
};

LastLocalTime last_local_time;

bool same_zone(const std::string& held, const char* zone) {
    return zone == nullptr ? held.size() == 1 && held[0] == '\0' : held == zone;
}

}  // namespace

std::optional<std::time_t> packed_to_local_time(std::uint16_t date, std::uint16_t time) {
    const std::uint32_t packed = std::uint32_t{date} << 16 | time;
    const std::lock_guard lock(last_local_time.mutex);
    LastLocalTime& last = last_local_time;
    const char* zone = std::getenv("TZ");
    if (last.held && last.packed == packed && same_zone(last.zone, zone)) return last.seconds;
    std::tm fields{};
    fields.tm_year = 80 + (date >> 9);
    fields.tm_mon = ((date >> 5) & 0x0F) - 1;
    fields.tm_mday = date & 0x1F;
    fields.tm_hour = time >> 11;
    fields.tm_min = (time >> 5) & 0x3F;
    fields.tm_sec = (time & 0x1F) * 2;
    fields.tm_isdst = -1;
    const std::tm asked = fields;
    // No date these fields can give lies near 1969-12-31 23:59:59, so -1
    // here is always mktime's failure.
    const std::time_t seconds = std::mktime(&fields);
    last.held = false;
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    // Fields out of range come back carried over, and a time in the hour a
    // clock skips comes back moved: neither is kept.
    if (fields.tm_year == asked.tm_year && fields.tm_mon == asked.tm_mon && fields.tm_mday == asked.tm_mday &&
        fields.tm_hour == asked.tm_hour && fields.tm_min == asked.tm_min && fields.tm_sec == asked.tm_sec) {
        try {
            if (zone == nullptr) {
                last.zone.assign(1, '\0');
            } else {
                last.zone.assign(zone);
            }
            last.packed = packed;
            last.seconds = seconds;
            last.held = true;
        } catch (const std::bad_alloc&) {
            // Nothing kept: the next call asks mktime.
        }
    }
    return seconds;
}

namespace {

bool is_written(const struct stat& info, const FileIdentity& written) {
    return S_ISREG(info.st_mode) && identity_in(info) == written;
}

const SysError not_written = refused("Not the file written");

}  // namespace

SysResult<UniqueFd> reopen_for_stamp(const std::string& name, const FileIdentity& written) {
    const char* path = name.c_str();
    // Anyone who may write the directory can put another file under the
    // name once the written one is closed. The name is pinned first by a
    // handle that opens nothing (no FIFO or device acts on it), checked,
    // and the file is then reopened through that very handle.
    UniqueFd pinned(sys::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned) return failed_with(errno);
    struct stat named {};
    if (sys::fstat(pinned.get(), &named) != 0) return failed_with(errno);
    if (!is_written(named, written)) return not_written;
    const std::string through = "/proc/self/fd/" + std::to_string(pinned.get());
    UniqueFd fd(sys::open(through.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        // No /proc: the name is opened again, which leaves a moment in
        // which it can change hands; the check below still holds.
        fd = UniqueFd(sys::open(path, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    }
    if (!fd) return failed_with(errno);
    struct stat opened {};
    if (sys::fstat(fd.get(), &opened) != 0) return failed_with(errno);
    if (!is_written(opened, written)) return not_written;
    return fd;
}

SysStatus set_file_time(FileHandle fd, std::uint16_t date, std::uint16_t time) {
    const auto seconds = packed_to_local_time(date, time);
    if (!seconds) return failed_with(EOVERFLOW);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {*seconds, 0}};
    if (sys::futimens(fd, times) != 0) return failed_with(errno);
    return {};
}

}  // namespace dezarple
