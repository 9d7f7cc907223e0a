#include "platform/input_file.hpp"

#include <cerrno>
#include <utility>

#include "platform/win32/win32.hpp"

namespace dezarple {
namespace {

SysResult<UniqueFd> open_for_reading(const std::string& path) {
    // A directory opens too, to be refused as other systems refuse it.
    const HANDLE handle = ::CreateFileW(win32::wide_name(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        return failed_with(EISDIR);
    }
    return win32::adopt(handle);
}

bool found(const SysResult<UniqueFd>& opened) { return opened || opened.error().number != ENOENT; }

bool found_instead(const SysResult<UniqueFd>& opened) {
    return found(opened) && opened.error().number != ENOTDIR && opened.error().number != ENAMETOOLONG;
}

}  // namespace

// Windows itself ignores case, takes "\" and "/" alike, and gives a drive
// prefix its meaning (that drive's current directory), so the name is
// opened as it stands: no case-blind look-up of its own is needed.
InputLookup open_input(const std::string& name, const std::vector<std::string>& alternatives) {
    SysResult<UniqueFd> first = open_for_reading(name);
    if (found(first)) return {std::move(first), name, {}};
    for (const std::string& alternative : alternatives) {
        if (alternative == name) continue;  // tried first
        SysResult<UniqueFd> opened = open_for_reading(alternative);
        if (found_instead(opened)) return {std::move(opened), alternative, {}};
    }
    return {std::move(first), name, {}};
}

}  // namespace dezarple
