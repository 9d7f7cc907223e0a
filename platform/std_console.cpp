#include "platform/std_console.hpp"

#include <new>

#include "platform/file_writer.hpp"
#include "platform/std_console_seam.hpp"
#include "platform/terminal_escape.hpp"

namespace dezarple {
namespace {

// Shows `bytes` escaped through a buffer of its own, so that a report
// goes out also when memory has run out.
SysStatus write_escaped(FileHandle fd, std::string_view bytes) {
    char chunk[512];
    std::size_t used = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (used + max_escaped_size > sizeof chunk) {
            if (SysStatus written = write_all(fd, std::string_view(chunk, used)); !written) return written;
            used = 0;
        }
        used += escape_for_terminal(bytes, i, chunk + used);
    }
    return write_all(fd, std::string_view(chunk, used));
}

}  // namespace

SysStatus write_shown(FileHandle fd, std::string_view bytes, ConsoleForm form) {
    switch (form) {
        case ConsoleForm::exact:
            break;
        case ConsoleForm::utf8_text:
            return write_utf8_text(fd, bytes);
        case ConsoleForm::cp437_glyphs:
            try {
                return write_glyphs(fd, bytes);
            } catch (const std::bad_alloc&) {
                return write_escaped(fd, bytes);
            }
        case ConsoleForm::escaped:
            return write_escaped(fd, bytes);
    }
    return write_all(fd, bytes);
}

StdConsole::StdConsole(FileHandle out_fd, FileHandle err_fd)
    : StdConsole(out_fd, err_fd, console_form_of(out_fd), console_form_of(err_fd)) {}

StdConsole::StdConsole(FileHandle out_fd, FileHandle err_fd, ConsoleForm out_form, ConsoleForm err_form)
    : out_fd_(out_fd), err_fd_(err_fd), out_form_(out_form), err_form_(err_form) {}

void StdConsole::out(std::string_view bytes) {
    // Messages are few and short: each goes out at once, so that progress
    // shows while a long file is restored, and none needs memory of its
    // own, so that a report goes out also once memory has run out.
    if (out_error_ == 0) {
        if (const SysStatus written = write_shown(out_fd_, bytes, out_form_); !written) {
            out_error_ = written.error().number;
        }
    }
}

void StdConsole::err(std::string_view bytes) {
    // Nowhere is left to report a failure of the error stream itself.
    (void)write_shown(err_fd_, bytes, err_form_);
}

bool StdConsole::flush(int& error) {
    error = out_error_;
    return out_error_ == 0;
}

}  // namespace dezarple
