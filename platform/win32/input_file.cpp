#include "platform/input_file_seam.hpp"

#include <cerrno>

#include "platform/win32/win32.hpp"

namespace dezarple {

SysResult<UniqueFd> open_for_reading(const std::string& path) {
    // A directory opens too, to be refused as other systems refuse it.
    win32::Handle handle{::CreateFileW(win32::wide_name(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!handle) return win32::last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle.get()) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return failed_with(EISDIR);
    }
    return win32::adopt(handle.release());
}

// Windows itself ignores case, takes "\" and "/" alike, and gives a drive
// prefix its meaning (that drive's current directory), so the name is
// opened as it stands: no case-blind look-up of its own is needed.
CaseBlindMatch find_ignoring_case(std::string_view) { return {}; }

}  // namespace dezarple
