#include "platform/file_time.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/posix/stat_identity.hpp"
#include "platform/posix/syscalls.hpp"

namespace dezarple {

std::optional<std::time_t> packed_to_local_time(std::uint16_t date, std::uint16_t time) {
    std::tm fields{};
    fields.tm_year = 80 + (date >> 9);
    fields.tm_mon = ((date >> 5) & 0x0F) - 1;
    fields.tm_mday = date & 0x1F;
    fields.tm_hour = time >> 11;
    fields.tm_min = (time >> 5) & 0x3F;
    fields.tm_sec = (time & 0x1F) * 2;
    fields.tm_isdst = -1;
    // No date these fields can give lies near 1969-12-31 23:59:59, so -1
    // here is always mktime's failure.
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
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
