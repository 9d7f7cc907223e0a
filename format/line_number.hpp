#pragma once
#include <cstdint>

namespace dezarple {

// Lines read so far: the title is line 1, the stamp line 2. Wide enough that
// no file this program can read makes it wrap.
using LineNumber = std::int64_t;

}  // namespace dezarple
