#include "platform/process.hpp"

#include <unistd.h>

#include <csignal>

namespace dezarple {

static_assert(standard_output_fd == STDOUT_FILENO && standard_error_fd == STDERR_FILENO);

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace dezarple
