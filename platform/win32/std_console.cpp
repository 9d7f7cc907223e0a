#include "platform/std_console.hpp"

#include <cerrno>

#include "format/cp437.hpp"
#include "platform/std_console_seam.hpp"
#include "platform/win32/win32.hpp"

namespace dezarple {

ConsoleForm console_form_of(FileHandle fd) {
    DWORD mode = 0;
    return ::GetConsoleMode(win32::os_handle(fd), &mode) ? ConsoleForm::cp437_glyphs : ConsoleForm::exact;
}

// The console shows characters, not bytes: each byte as code page 437
// shows it, whatever the console's own code page, through a buffer of its
// own so that a report goes out also once memory has run out.
SysStatus write_glyphs(FileHandle fd, std::string_view bytes) {
    const HANDLE console = win32::os_handle(fd);
    wchar_t chunk[512];
    while (!bytes.empty()) {
        DWORD used = 0;
        for (; used < 512 && used < bytes.size(); ++used) {
            const auto c = static_cast<unsigned char>(bytes[used]);
            chunk[used] = c == '\n' ? L'\n' : static_cast<wchar_t>(cp437_glyph(c));
        }
        DWORD done = 0;
        for (DWORD at = 0; at < used; at += done) {
            if (!::WriteConsoleW(console, chunk + at, used - at, &done, nullptr)) return win32::last_error();
            if (done == 0) return failed_with(EIO);
        }
        bytes.remove_prefix(used);
    }
    return {};
}

}  // namespace dezarple
