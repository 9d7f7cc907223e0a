#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "platform/error_text.hpp"
#include "platform/std_console.hpp"

int main(int argc, char** argv) {
    // A file past the size limit is then a write error that is reported,
    // not a signal that ends the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that leaves early (| head) must not kill a restore half-way;
    // the failed write to standard output is reported at the end instead.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    dezarple::StdConsole console(STDOUT_FILENO, STDERR_FILENO);
    int status = dezarple::run(arguments, console);
    int error = 0;
    // A run that restored its file but could not show it says so; a failed
    // run has its own status, and a failed stamp (255) writes nothing.
    if (!console.flush(error) && status == 0) {
        console.err("standard output: " + dezarple::error_text(error) + "\n");
        status = 1;
    }
    return status;
}
