#pragma once
#include <string>
#include <vector>

#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple {

// What the look-up of the mapped-text file's name found.
struct InputLookup {
    SysResult<UniqueFd> opened;
    // The name it was found under, or when nothing was found, the first one.
    std::string name;
    // When nothing was found and one part of the first name matches several
    // directory entries ignoring case: their paths as found, in byte order.
    std::vector<std::string> several;
};

// Opens the mapped-text file for reading. `name` is tried as it stands;
// only when no such file exists is it looked up the way a case-blind file
// system would find it: "\" and "/" both separate directories, a drive
// prefix means the current drive, and each part matches a directory entry
// ignoring ASCII case (exactly one must match). When that finds nothing
// either, each of `alternatives` is tried as it stands, in order. The first
// file found is the input, even when it then fails to open (a directory
// fails with EISDIR); when none is found the error is the first attempt's.
InputLookup open_input(const std::string& name, const std::vector<std::string>& alternatives);

}  // namespace dezarple
