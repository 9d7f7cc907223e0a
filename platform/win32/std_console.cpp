#include "platform/std_console.hpp"

#include <cerrno>
#include <iterator>

#include "format/cp437.hpp"
#include "format/display.hpp"
#include "platform/std_console_seam.hpp"
#include "platform/win32/win32.hpp"

namespace dezarple {

ConsoleForm console_form_of(FileHandle fd) {
    DWORD mode = 0;
    // The call succeeds for a console and fails for a file, a pipe or NUL, which then get the
    // bytes unchanged. The escaped form is never picked here; it has to be passed to the
    // constructor.
    return ::GetConsoleMode(win32::os_handle(fd), &mode) ? ConsoleForm::cp437_glyphs : ConsoleForm::exact;
}

// The console shows characters, not bytes: each byte as code page 437
// shows it, whatever the console's own code page, through a buffer of its
// own so that a report goes out also once memory has run out.
ConsoleForm text_form_of(FileHandle fd) {
    DWORD mode = 0;
    return win32::utf8_names() && ::GetConsoleMode(win32::os_handle(fd), &mode) ? ConsoleForm::utf8_text
                                                                               : ConsoleForm::exact;
}

namespace {

// Writes the `used` characters of `chunk` to the console.
SysStatus write_wide(HANDLE console, const wchar_t* chunk, DWORD used) {
    DWORD done = 0;
    for (DWORD at = 0; at < used; at += done) {
        if (!::WriteConsoleW(console, chunk + at, used - at, &done, nullptr)) return win32::last_error();
        if (done == 0) return failed_with(EIO);
    }
    return {};
}

}  // namespace

SysStatus write_utf8_text(FileHandle fd, std::string_view bytes) {
    const HANDLE console = win32::os_handle(fd);
    wchar_t chunk[512];
    DWORD used = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        // A character outside the basic plane takes two.
        if (used + 2 > std::size(chunk)) {
            if (SysStatus written = write_wide(console, chunk, used); !written) return written;
            used = 0;
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const Utf8At character = utf8_at(bytes.substr(i));
        if (byte < 0x80) {
            // The line's own controls (the progress line's CR) act, as they
            // would in the bytes.
            chunk[used++] = static_cast<wchar_t>(byte);
            ++i;
        } else if (character.length == 0) {
            chunk[used++] = static_cast<wchar_t>(cp437_glyph(byte));
            ++i;
        } else {
            if (character.code < 0x10000) {
                chunk[used++] = static_cast<wchar_t>(character.code);
            } else {
                chunk[used++] = static_cast<wchar_t>(0xD800 + ((character.code - 0x10000) >> 10));
                chunk[used++] = static_cast<wchar_t>(0xDC00 + ((character.code - 0x10000) & 0x3FF));
            }
            i += character.length;
        }
    }
    return write_wide(console, chunk, used);
}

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
