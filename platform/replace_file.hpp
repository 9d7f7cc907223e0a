#pragma once
#include <optional>
#include <string>

#include "platform/file_identity.hpp"

namespace dezarple {

struct ReplaceResult {
    int fd = -1;         // open for writing, emptied, when >= 0
    std::string reason;  // why not, otherwise
};

// Opens `name` as an empty regular file for binary writing: creates it, or
// empties an existing regular file. A symbolic link of that name is itself
// replaced by a new file and its target left alone. Refuses a directory,
// FIFO, device or socket, and the file `input` (the one being read).
ReplaceResult open_replacing(const std::string& name, const std::optional<FileIdentity>& input);

}  // namespace dezarple
