#pragma once
#include <string_view>

#include "platform/console.hpp"
#include "platform/file_handle.hpp"
#include "platform/sys_result.hpp"

namespace dezarple {

// How a console stream shows the bytes of the messages.
enum class ConsoleForm {
    exact,         // the bytes as given: a pipe or a file
    cp437_glyphs,  // as code page 437 shows them: in UTF-8 on a UTF-8 terminal,
                   // as characters on a Windows console
    escaped,       // as escaped_for_terminal() shows them: any other terminal
    utf8_text,     // UTF-8 as its characters on a Windows console, other bytes
                   // as code page 437 shows them; elsewhere the bytes as given
};

// Standard output and the error stream. No control byte but the line feed
// reaches a terminal on either, whatever its locale.
class StdConsole final : public Console {
public:
    // The forms are the ones that console_form_of() gives for each stream.
    StdConsole(FileHandle out, FileHandle err);
    StdConsole(FileHandle out, FileHandle err, ConsoleForm out_form, ConsoleForm err_form = ConsoleForm::exact);

    void out(std::string_view bytes) override;
    void err(std::string_view bytes) override;

    // Every message goes out at once, none is held. False when any write
    // to standard output failed, with the error number kept in `error`.
    bool flush(int& error);

private:
    FileHandle out_fd_;
    FileHandle err_fd_;
    ConsoleForm out_form_;
    ConsoleForm err_form_;
    int out_error_ = 0;
};

// exact when `fd` is not a terminal; cp437_glyphs when it is one and the
// character set of the user's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8;
// escaped for any other terminal, a locale that is not installed included.
// On Windows: cp437_glyphs for a console, whatever its code page.
ConsoleForm console_form_of(FileHandle file);

// The form for messages whose names are the program's own bytes, as it
// hands them the system: utf8_text for a Windows console once names are
// UTF-8 (use_utf8_names()); else exact.
ConsoleForm text_form_of(FileHandle file);

// Writes `bytes` to `fd` as `form` shows them, through a buffer of its own
// but for the glyphs, which fall back to the escaped form without memory.
SysStatus write_shown(FileHandle fd, std::string_view bytes, ConsoleForm form);

}  // namespace dezarple
