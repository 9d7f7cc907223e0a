#pragma once

namespace dezarple {

// Whether the C++ runtime could set aside, at start-up, the memory it
// throws exceptions in once allocations fail. Without it a lack of memory
// met later ends the process in an abort, however it is caught; a program
// that sees false should report it and stop before it does anything.
bool room_to_throw();

}  // namespace dezarple
