#pragma once

namespace dezarple {

// An open file as the system names it: a descriptor on a POSIX system.
// Code outside platform/ only holds it and passes it back, so that another
// system's implementation can give it its own type.
using FileHandle = int;

// No file: a handle that is never an open one.
inline constexpr FileHandle no_file = -1;

}  // namespace dezarple
