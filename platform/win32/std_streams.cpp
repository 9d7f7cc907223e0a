#include "platform/std_streams.hpp"

#include <io.h>

#include "platform/win32/win32.hpp"

namespace dezarple {
namespace {

// The C runtime marks a stream that had no handle at start-up with -2.
bool is_closed(int fd) {
    const intptr_t handle = ::_get_osfhandle(fd);
    return handle == -1 || handle == -2 || handle == 0;
}

}  // namespace

MissingStreams occupy_closed_standard_streams() {
    MissingStreams missing;
    bool* flags[3] = {&missing.input, &missing.output, &missing.error};
    const DWORD std_ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd) {
        if (!is_closed(fd)) continue;
        *flags[fd] = true;
        // Should NUL not open, the stream stays closed and is reported
        // where it is used.
        const HANDLE null = ::CreateFileW(L"NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE) continue;
        SysResult<UniqueFd> opened = win32::adopt(null);
        if (!opened) continue;
        // In that very descriptor, and as the process's standard handle too.
        if (opened->get() == fd || ::_dup2(opened->get(), fd) == 0) {
            if (opened->get() == fd) (void)opened->release();
            ::SetStdHandle(std_ids[fd], win32::os_handle(fd));
        }
    }
    return missing;
}

bool is_terminal(FileHandle file) {
    // NUL is a character device too, but has no console mode.
    const HANDLE handle = win32::os_handle(file);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode) != 0;
}

double monotonic_seconds() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER now{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Windows has no signal for it: a write to a pipe without a reader fails
// (ERROR_BROKEN_PIPE, ERROR_NO_DATA, read as EPIPE), and the caller ends
// quietly with the status a shell shows for the signal's end.
void end_by_broken_pipe() {}

}  // namespace dezarple
