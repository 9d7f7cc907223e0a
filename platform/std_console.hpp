#pragma once
#include <string>

#include "common/console.hpp"

namespace dezarple {

// Standard output and the error stream. Output bytes go out exactly as
// given to a pipe or file; a UTF-8 terminal is shown them as code page 437
// would show them.
class StdConsole final : public Console {
public:
    StdConsole(int out_fd, int err_fd);
    StdConsole(int out_fd, int err_fd, bool out_is_cp437_terminal);
    ~StdConsole() override;

    void out(std::string_view bytes) override;
    void err(std::string_view bytes) override;

    // Writes out what standard output holds. False when any write to it
    // failed, with the error number kept in `error`.
    bool flush(int& error);

private:
    int out_fd_;
    int err_fd_;
    bool translate_;
    std::string pending_;
    int out_error_ = 0;
};

// True when `fd` is a terminal whose locale's character set is UTF-8.
bool is_utf8_terminal(int fd);

}  // namespace dezarple
