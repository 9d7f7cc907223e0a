#include <unistd.h>

#include <csignal>
#include <string_view>
#include <vector>

#include "app/zarple_run.hpp"
#include "platform/error_text.hpp"
#include "platform/std_console.hpp"

int main(int argc, char** argv) {
    // A file past the size limit is then a write error that is reported.
    std::signal(SIGXFSZ, SIG_IGN);

    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Messages name files; their bytes go out as they are.
    dezarple::StdConsole console(STDOUT_FILENO, STDERR_FILENO, dezarple::ConsoleForm::exact);
    int status = dezarple::run_zarple(arguments, console);
    int error = 0;
    if (!console.flush(error)) {
        console.err("zarple: standard output: " + dezarple::error_text(error) + "\n");
        if (status == 0) status = 1;
    }
    return status;
}
