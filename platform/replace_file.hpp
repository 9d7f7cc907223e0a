#pragma once
#include <optional>
#include <string>

#include "platform/file_identity.hpp"

namespace dezarple {

struct ReplaceResult {
    int fd = -1;            // open for writing on a new, empty file, when >= 0
    std::string reason;     // why not, otherwise
    FileIdentity identity{};  // of the new file, when fd >= 0
};

// Creates `name` as a new, empty regular file for binary writing. Whatever
// held the name before is replaced, never written through: a symbolic link
// is removed and its target left alone; an existing regular file is first
// opened for writing (so one that may not be written is refused, as an
// emptying open would be), then its name is removed, so that its other hard
// links keep their content, owner and times. Refuses a directory, FIFO,
// device or socket, and the file `input` (the one being read), changing
// nothing. The new file is made exclusively: if something takes the name
// between the removal and the creation, the creation fails.
ReplaceResult open_replacing(const std::string& name, const std::optional<FileIdentity>& input);

}  // namespace dezarple
