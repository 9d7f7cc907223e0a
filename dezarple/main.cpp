#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "dezarple/run.hpp"
#include "platform/arguments.hpp"
#include "platform/memory_reserve.hpp"
#include "platform/process.hpp"
#include "platform/reports.hpp"
#include "platform/std_console.hpp"
#ifdef DEZARPLE_WORKERS_FOR_TESTS
#include "workers_for_tests.hpp"
#endif

int main(int argc, char** argv) {
    dezarple::ignore_file_size_signal();
    // A reader that leaves early (| head) must not stop a restore half-way;
    // the failed write to standard output is reported at the end instead.
    dezarple::ignore_broken_pipe_signal();

    dezarple::StdConsole console(dezarple::standard_output_fd, dezarple::standard_error_fd);
    if (!dezarple::room_to_throw()) {
        // Nothing is done yet, and nothing more could be reported.
        dezarple::report_system(console, "dezarple", ENOMEM);
        return 1;
    }
    int status = 1;
    try {
        const std::vector<std::string> words = dezarple::program_arguments(argc, argv);
        const std::vector<std::string_view> arguments(words.begin(), words.end());
#ifdef DEZARPLE_WORKERS_FOR_TESTS
        // Built for tests alone: the decoding shared as they ask, on any machine.
        const dezarple::testing::WorkersForTests for_tests;
        status = dezarple::run(arguments, console, for_tests.threads());
#else
        status = dezarple::run(arguments, console);
#endif
    } catch (...) {
        // What the run could not report itself (memory gone before it
        // started): a report and a status all the same, never an abort.
        dezarple::report_escaped(console, "dezarple");
    }
    int error = 0;
    // A run that restored its file but could not show it says so; a failed
    // run has its own status, and a failed stamp (255) writes nothing.
    if (!console.flush(error) && status == 0) {
        dezarple::report_system(console, "standard output", error);
        status = 1;
    }
    return status;
}
