#pragma once
#include <span>
#include <string_view>

#include "platform/console.hpp"
#include "platform/file_handle.hpp"

namespace dezarple {

// Where "-" reads from and writes to; tests give other handles.
struct ZarpleStreams {
    FileHandle input = 0;
    FileHandle output = 1;
};

// One whole run of the encoder on its arguments (the program name not
// included), in the current directory. Returns the exit status: 0 when the
// mapped-text file was written (or for --help), 1 otherwise, after a
// message on the error stream.
int run_zarple(std::span<const std::string_view> arguments, Console& console,
               ZarpleStreams streams = {});

}  // namespace dezarple
