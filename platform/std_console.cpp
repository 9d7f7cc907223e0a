#include "platform/std_console.hpp"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.hpp"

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

}  // namespace

bool is_utf8_terminal(int fd) {
    if (::isatty(fd) != 1) return false;
    // Asks the user's locale without making it the program's.
    const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return false;
    const char* codeset = ::nl_langinfo_l(CODESET, user);
    const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    ::freelocale(user);
    return utf8;
}

StdConsole::StdConsole(int out_fd, int err_fd)
    : StdConsole(out_fd, err_fd, is_utf8_terminal(out_fd)) {}

StdConsole::StdConsole(int out_fd, int err_fd, bool out_is_cp437_terminal)
    : out_fd_(out_fd), err_fd_(err_fd), translate_(out_is_cp437_terminal) {}

StdConsole::~StdConsole() {
    int ignored = 0;
    flush(ignored);
}

void StdConsole::out(std::string_view bytes) {
    // Messages are few and short: each goes out at once, so that progress
    // shows while a long file is restored. Untranslated, a message goes
    // out as it is, which needs no memory: also once memory has run out.
    if (!translate_) {
        if (out_error_ == 0) out_error_ = write_all(out_fd_, bytes);
        return;
    }
    pending_ += cp437_to_utf8(bytes);
    int ignored = 0;
    flush(ignored);
}

void StdConsole::err(std::string_view bytes) {
    int ignored = 0;
    flush(ignored);
    // Nowhere is left to report a failure of the error stream itself.
    write_all(err_fd_, bytes);
}

bool StdConsole::flush(int& error) {
    if (!pending_.empty() && out_error_ == 0) out_error_ = write_all(out_fd_, pending_);
    pending_.clear();
    error = out_error_;
    return out_error_ == 0;
}

}  // namespace dezarple
