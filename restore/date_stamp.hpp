#pragma once
#include <string>

#include "platform/file_identity.hpp"
#include "platform/sys_result.hpp"
#include "restore/packed_stamp.hpp"

namespace dezarple {

// Reopens `name` (neither creating nor emptying it, not following a
// symbolic link) and sets its last-write time to `stamp`, when the name
// still holds the file `written`. Fails when the file cannot be reopened,
// the name holds another file (which is left untouched), the time cannot
// be set or the handle cannot be closed.
SysStatus apply_stamp(const std::string& name, const FileIdentity& written, PackedStamp stamp);

}  // namespace dezarple
