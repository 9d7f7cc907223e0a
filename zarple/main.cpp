#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/arguments.hpp"
#include "platform/memory_reserve.hpp"
#include "platform/placed_file.hpp"
#include "platform/process.hpp"
#include "platform/reports.hpp"
#include "platform/std_console.hpp"
#include "platform/std_streams.hpp"
#include "zarple/run.hpp"

int main(int argc, char** argv) {
    // Names, and the arguments that give them, are UTF-8 also where the
    // system's own are not bytes (Windows), so that every name has one.
    dezarple::use_utf8_names();
    // Before anything is opened: no file of the program's may become one
    // of the standard streams.
    const dezarple::MissingStreams missing = dezarple::occupy_closed_standard_streams();
    dezarple::ignore_file_size_signal();
    // A reader that leaves early is seen as a failed write, so that the run
    // removes what it made; it then ends as the signal would end it.
    dezarple::ignore_broken_pipe_signal();
    // A run stopped by a signal removes what it had not yet put into place.
    dezarple::remove_pending_files_when_ended();

    // Messages name files; their bytes go out as they are, but to a console
    // that takes characters.
    dezarple::StdConsole console(dezarple::standard_output_fd, dezarple::standard_error_fd,
                                 dezarple::text_form_of(dezarple::standard_output_fd),
                                 dezarple::text_form_of(dezarple::standard_error_fd));
    if (!dezarple::room_to_throw()) {
        // Nothing is done yet, and nothing more could be reported.
        dezarple::report_system(console, "zarple", ENOMEM);
        return 1;
    }
    int status = 1;
    try {
        std::vector<std::string> words;
        const std::vector<std::string_view> arguments = dezarple::argument_views(argc, argv, words);
        dezarple::ZarpleStreams streams;
        streams.missing = missing;
        status = dezarple::run_zarple(arguments, console, streams);
    } catch (...) {
        // What the run could not report itself: still a report and a status.
        dezarple::report_escaped(console, "zarple");
    }
    if (status == dezarple::broken_pipe_status) {
        dezarple::end_by_broken_pipe();
        return status;
    }
    int error = 0;
    if (!console.flush(error)) {
        if (error == EPIPE) {
            dezarple::end_by_broken_pipe();
            return dezarple::broken_pipe_status;
        }
        dezarple::report_system(console, "zarple: standard output", error);
        if (status != 1) status = 1;
    }
    return status;
}
