#pragma once
#include <optional>
#include <string>

#include "platform/file_identity.hpp"
#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple {

// A new, empty file open for writing.
struct ReplacedFile {
    UniqueFd fd;
    FileIdentity identity{};
};

// Creates `name` as a new, empty regular file for binary writing. Whatever
// held the name before is replaced, never written through: a symbolic link
// is removed and its target left alone; an existing regular file is first
// opened for writing (so one that may not be written is refused, as an
// emptying open would be), then its name is removed, so that its other hard
// links keep their content, owner and times. Refuses a directory (EISDIR),
// FIFO, device or socket ("Not a regular file"), and the file `input` (the
// one being read: "Is the file being read"), changing nothing. The new file
// is made exclusively: if something takes the name between the removal and
// the creation, the creation fails.
SysResult<ReplacedFile> open_replacing(const std::string& name, const std::optional<FileIdentity>& input);

}  // namespace dezarple
