#include "platform/file_writer.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/win32/win32.hpp"

namespace dezarple {

SysStatus write_all(FileHandle fd, std::span<const unsigned char> bytes) {
    const HANDLE handle = win32::os_handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return failed_with(EBADF);
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, so 3 GiB takes at least three calls of up to 1 GiB.
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(handle, bytes.data(), size, &written, nullptr)) return win32::last_error();
        // Success without progress would repeat this loop forever, so it counts as a full disk.
        if (written == 0) return failed_with(ENOSPC);
        bytes = bytes.subspan(written);
    }
    return {};
}

SysStatus write_all(FileHandle fd, std::string_view bytes) {
    return write_all(fd, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

void remove_output(const std::string& name) { ::DeleteFileW(win32::wide_name(name).c_str()); }

void remove_output(UniqueFd& file, const std::string& name) {
    const bool marked = win32::delete_on_close(win32::os_handle(file.get()));
    (void)file.close();
    // A handle without the right to delete: by name, as elsewhere.
    if (!marked) remove_output(name);
}

}  // namespace dezarple
