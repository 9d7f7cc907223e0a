#pragma once
// Between what PendingFile does alike everywhere (pending_file.cpp) and each
// system's own placed_file.cpp.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dezarple {

// A name for a new file that no one else picks by chance, from the process,
// a count and the clock; `attempt` tells apart the tries of one file.
std::string temporary_name(unsigned attempt);
// The same into `name`, which takes no memory when it has room for
// temporary_name_size bytes.
void name_temporary(std::string& name, unsigned attempt);
inline constexpr std::size_t temporary_name_size = 24;

// What each system gives it: the process's number, and a fast-moving part
// of a clock (0 when the clock cannot be read).
std::uint64_t process_number();
std::uint64_t clock_ticks();

}  // namespace dezarple
