#pragma once
#include <span>
#include <string_view>

#include "platform/console.hpp"
#include "platform/file_handle.hpp"
#include "platform/std_streams.hpp"

namespace dezarple {

// Where "-" reads from and writes to; tests give other handles.
struct ZarpleStreams {
    FileHandle input = 0;
    FileHandle output = 1;
    FileHandle error = 2;     // where progress is drawn, when it is a terminal
    MissingStreams missing{};  // the ones closed when the program started
};

// The status of a run that a reader of standard output left: the program
// then ends as the signal for that would end it.
inline constexpr int broken_pipe_status = 128 + 13;

// One whole run of zarple on its arguments (the program name not included),
// in the current directory. Returns the exit status: 0 when every FILE was
// done (or for --help, --version), 1 after an error, 2 after warnings only,
// each reported on the error stream; broken_pipe_status when a reader of
// standard output left.
int run_zarple(std::span<const std::string_view> arguments, Console& console,
               ZarpleStreams streams = {});

}  // namespace dezarple
