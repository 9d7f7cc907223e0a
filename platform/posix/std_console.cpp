#include "platform/std_console.hpp"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstring>

#include "format/cp437.hpp"
#include "platform/file_writer.hpp"
#include "platform/std_console_seam.hpp"

namespace dezarple {

ConsoleForm console_form_of(FileHandle fd) {
    if (::isatty(fd) != 1) return ConsoleForm::exact;
    // Asks the user's locale without making it the program's. A locale that
    // is not installed cannot be made, and its terminal is not known to
    // take UTF-8.
    const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return ConsoleForm::escaped;
    const char* codeset = ::nl_langinfo_l(CODESET, user);
    const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    ::freelocale(user);
    return utf8 ? ConsoleForm::cp437_glyphs : ConsoleForm::escaped;
}

// A UTF-8 terminal: the glyphs in UTF-8.
SysStatus write_glyphs(FileHandle fd, std::string_view bytes) { return write_all(fd, cp437_to_utf8(bytes)); }

// A name is its bytes, and so is the text that names it.
ConsoleForm text_form_of(FileHandle) { return ConsoleForm::exact; }

SysStatus write_utf8_text(FileHandle fd, std::string_view bytes) { return write_all(fd, bytes); }

}  // namespace dezarple
