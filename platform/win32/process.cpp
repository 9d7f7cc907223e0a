#include "platform/process.hpp"

namespace dezarple {

// Windows sends neither signal: a file too large, or a reader gone, is
// a failed write there already.
void ignore_file_size_signal() {}

void ignore_broken_pipe_signal() {}

}  // namespace dezarple
