#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "zarple/run.hpp"
#include "platform/arguments.hpp"
#include "platform/reports.hpp"
#include "platform/memory_reserve.hpp"
#include "platform/process.hpp"
#include "platform/std_console.hpp"

int main(int argc, char** argv) {
    dezarple::ignore_file_size_signal();

    // Messages name files; their bytes go out as they are.
    dezarple::StdConsole console(dezarple::standard_output_fd, dezarple::standard_error_fd, dezarple::ConsoleForm::exact);
    if (!dezarple::room_to_throw()) {
        // Nothing is done yet, and nothing more could be reported.
        dezarple::report_system(console, "zarple", ENOMEM);
        return 1;
    }
    int status = 1;
    try {
        const std::vector<std::string> words = dezarple::program_arguments(argc, argv);
        const std::vector<std::string_view> arguments(words.begin(), words.end());
        status = dezarple::run_zarple(arguments, console);
    } catch (...) {
        // What the run could not report itself: still a report and a status.
        dezarple::report_escaped(console, "zarple");
    }
    int error = 0;
    if (!console.flush(error)) {
        dezarple::report_system(console, "zarple: standard output", error);
        if (status == 0) status = 1;
    }
    return status;
}
