#pragma once
#include <string>

#include "platform/open_result.hpp"

namespace dezarple {

// Opens the mapped-text file for reading. The name is tried as it stands;
// only when no such file exists is it looked up the way a case-blind file
// system would find it: "\" and "/" both separate directories, a drive
// prefix means the current drive, and each part matches a directory entry
// ignoring ASCII case (exactly one must match). A directory fails to open,
// with EISDIR. The error is the first attempt's.
OpenResult open_input(const std::string& name);

}  // namespace dezarple
