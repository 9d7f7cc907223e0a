#pragma once

namespace dezarple {

// Processors this process may run on (at least 1).
unsigned usable_cpus();

}  // namespace dezarple
