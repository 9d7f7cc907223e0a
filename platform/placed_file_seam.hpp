#pragma once
// Between what PendingFile does alike everywhere (pending_file.cpp) and each
// system's own placed_file.cpp.
#include <cstdint>
#include <string>

namespace dezarple {

// A name for a new file that no one else picks by chance, from the process,
// a count and the clock; `attempt` tells apart the tries of one file.
std::string temporary_name(unsigned attempt);

// What each system gives it: the process's number, and a fast-moving part
// of a clock (0 when the clock cannot be read).
std::uint64_t process_number();
std::uint64_t clock_ticks();

}  // namespace dezarple
