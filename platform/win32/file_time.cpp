#include "platform/file_time.hpp"

#include <cerrno>

#include "platform/win32/win32.hpp"
#include "platform/win32/zone_time.hpp"

namespace dezarple {

std::optional<std::time_t> packed_to_local_time(std::uint16_t date, std::uint16_t time) {
    const DateTime fields{(date >> 5) & 0x0F, date & 0x1F,      1980 + (date >> 9),
                          time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
    const auto seconds = win32::utc_of_local(fields);
    if (!seconds) return std::nullopt;
    return static_cast<std::time_t>(*seconds);
}

namespace {

const SysError not_written = refused("Not the file written");

}  // namespace

SysResult<UniqueFd> reopen_for_stamp(const std::string& name, const FileIdentity& written) {
    // Opened as whatever holds the name now, never through a reparse point
    // and with no access to its data, so that a device is not acted on; only
    // the very file written is kept.
    win32::Handle handle{::CreateFileW(win32::wide_name(name).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr)};
    if (!handle) return win32::last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    const bool is_written =
        ::GetFileType(handle.get()) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle.get(), &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        win32::identity_in(info) == written;
    if (!is_written) return not_written;
    return win32::adopt(handle.release());
}

SysStatus set_file_time(FileHandle fd, std::uint16_t date, std::uint16_t time) {
    const auto seconds = packed_to_local_time(date, time);
    if (!seconds) return failed_with(EOVERFLOW);
    const FILETIME modified = win32::file_time_of(*seconds);
    // The creation and access times stay.
    if (!::SetFileTime(win32::os_handle(fd), nullptr, nullptr, &modified)) return win32::last_error();
    return {};
}

}  // namespace dezarple
