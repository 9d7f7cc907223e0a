#include "platform/std_console.hpp"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.hpp"
#include "platform/terminal_escape.hpp"

namespace dezarple {
namespace {

// Returns 0, or the error number of the failed write.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void append_shown(std::string& to, std::string_view bytes, ConsoleForm form) {
    switch (form) {
        case ConsoleForm::exact:
            to += bytes;
            break;
        case ConsoleForm::cp437_glyphs:
            to += cp437_to_utf8(bytes);
            break;
        case ConsoleForm::escaped:
            to += escaped_for_terminal(bytes);
            break;
    }
}

}  // namespace

ConsoleForm console_form_of(int fd) {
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

StdConsole::StdConsole(int out_fd, int err_fd)
    : StdConsole(out_fd, err_fd, console_form_of(out_fd), console_form_of(err_fd)) {}

StdConsole::StdConsole(int out_fd, int err_fd, ConsoleForm out_form, ConsoleForm err_form)
    : out_fd_(out_fd), err_fd_(err_fd), out_form_(out_form), err_form_(err_form) {}

StdConsole::~StdConsole() {
    int ignored = 0;
    flush(ignored);
}

void StdConsole::out(std::string_view bytes) {
    // Messages are few and short: each goes out at once, so that progress
    // shows while a long file is restored.
    append_shown(pending_, bytes, out_form_);
    int ignored = 0;
    flush(ignored);
}

void StdConsole::err(std::string_view bytes) {
    int ignored = 0;
    flush(ignored);
    // A stored name in a report can hold bytes a terminal acts on.
    std::string shown;
    append_shown(shown, bytes, err_form_);
    // Nowhere is left to report a failure of the error stream itself.
    write_all(err_fd_, shown);
}

bool StdConsole::flush(int& error) {
    if (!pending_.empty() && out_error_ == 0) out_error_ = write_all(out_fd_, pending_);
    pending_.clear();
    error = out_error_;
    return out_error_ == 0;
}

}  // namespace dezarple
