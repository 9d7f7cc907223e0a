/*
 * Writes a program's output and error text to two descriptors, each in a form fixed at
 * construction: plain bytes, code page 437 characters for a console, or escaped text. The first
 * failure on the output stream is kept in out_error_; from then on out() writes nothing, and
 * flush() reports that number. Failures on the error stream are dropped. No text is held back
 * between calls, so flush() has nothing to write.
 */
#include "platform/std_console.hpp"

#include "platform/cp437.hpp"
#include "platform/file_writer.hpp"
#include "platform/terminal_escape.hpp"
#include "platform/win32/win32.hpp"

namespace dezarple {
namespace {

SysStatus write_escaped(FileHandle fd, std::string_view bytes) {
    char chunk[512];
    std::size_t used = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Room is kept for the longest escape before the next byte is converted, so the chunk
        // cannot overrun. Were that 4, the chunk would go out once used passed 508.
        if (used + max_escaped_size > sizeof chunk) {
            if (SysStatus written = write_all(fd, std::string_view(chunk, used)); !written) return written;
            used = 0;
        }
        used += escape_for_terminal(bytes, i, chunk + used);
    }
    return write_all(fd, std::string_view(chunk, used));
}

// The console shows characters, not bytes: each byte as code page 437
// shows it, whatever the console's own code page, through a buffer of its
// own so that a report goes out also once memory has run out.
SysStatus write_console(FileHandle fd, std::string_view bytes) {
    const HANDLE console = win32::os_handle(fd);
    wchar_t chunk[512];
    while (!bytes.empty()) {
        DWORD used = 0;
        for (; used < 512 && used < bytes.size(); ++used) {
            const auto c = static_cast<unsigned char>(bytes[used]);
            // A newline is passed on as a control character so that it still ends the line; other
            // control bytes are looked up as glyphs.
            chunk[used] = c == '\n' ? L'\n' : static_cast<wchar_t>(cp437_glyph(c));
        }
        DWORD done = 0;
        for (DWORD at = 0; at < used; at += done) {
            if (!::WriteConsoleW(console, chunk + at, used - at, &done, nullptr)) return win32::last_error();
            // A call may take part of the text, say 300 of 512 characters, and the loop goes on
            // with the other 212. Success with nothing taken would make it spin forever.
            if (done == 0) return failed_with(EIO);
        }
        bytes.remove_prefix(used);
    }
    return {};
}

SysStatus write_shown(FileHandle fd, std::string_view bytes, ConsoleForm form) {
    switch (form) {
        case ConsoleForm::exact:
            break;
        case ConsoleForm::cp437_glyphs:
            return write_console(fd, bytes);
        case ConsoleForm::escaped:
            return write_escaped(fd, bytes);
    }
    return write_all(fd, bytes);
}

}  // namespace

ConsoleForm console_form_of(FileHandle fd) {
    DWORD mode = 0;
    // The call succeeds for a console and fails for a file, a pipe or NUL, which then get the
    // bytes unchanged. The escaped form is never picked here; it has to be passed to the
    // constructor.
    return ::GetConsoleMode(win32::os_handle(fd), &mode) ? ConsoleForm::cp437_glyphs : ConsoleForm::exact;
}

StdConsole::StdConsole(FileHandle out_fd, FileHandle err_fd)
    : StdConsole(out_fd, err_fd, console_form_of(out_fd), console_form_of(err_fd)) {}

StdConsole::StdConsole(FileHandle out_fd, FileHandle err_fd, ConsoleForm out_form, ConsoleForm err_form)
    : out_fd_(out_fd), err_fd_(err_fd), out_form_(out_form), err_form_(err_form) {}

void StdConsole::out(std::string_view bytes) {
    if (out_error_ == 0) {
        if (const SysStatus written = write_shown(out_fd_, bytes, out_form_); !written) {
            out_error_ = written.error().number;
        }
    }
}

void StdConsole::err(std::string_view bytes) { (void)write_shown(err_fd_, bytes, err_form_); }

bool StdConsole::flush(int& error) {
    error = out_error_;
    return out_error_ == 0;
}

}  // namespace dezarple
