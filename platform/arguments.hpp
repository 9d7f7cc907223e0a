#pragma once
#include <string>
#include <vector>

namespace dezarple {

// The program's arguments, its own name left out, as the bytes the faces
// read: argv as it stands on a POSIX system; on Windows the wide command
// line in code page 437, the page of the names the format stores.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace dezarple
