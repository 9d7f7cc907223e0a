#pragma once
// What StdConsole (std_console.cpp) takes from each system's own console
// file, beside console_form_of().
#include <string_view>

#include "platform/file_handle.hpp"
#include "platform/sys_result.hpp"

namespace dezarple {

// Writes `bytes` to the terminal `file` as code page 437 shows them, the
// line feed as itself. May throw std::bad_alloc; they are then escaped.
SysStatus write_glyphs(FileHandle file, std::string_view bytes);

// Writes `bytes` to `file` as ConsoleForm::utf8_text shows them, through
// a buffer of its own.
SysStatus write_utf8_text(FileHandle file, std::string_view bytes);

}  // namespace dezarple
