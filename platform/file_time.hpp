#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/file_identity.hpp"
#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple {

// The local time that a packed date and time denote, decoded field by field
// (year 1980 + bits 15-9, month 8-5, day 4-0; hour 15-11, minute 10-5,
// seconds 2 x bits 4-0). Fields out of range normalise the way mktime does
// (month 13 is January of the next year, day 0 the last of the month
// before). Daylight saving time follows from the date. Empty when the time
// cannot be represented.
std::optional<std::time_t> packed_to_local_time(std::uint16_t date, std::uint16_t time);

// Opens the file `name` for reading and writing, binary, without creating,
// emptying or following a symbolic link, when it is still the regular file
// `written`. Whatever else has taken the name (a link to a file elsewhere,
// a FIFO, a device) is refused with nothing done to it ("Not the file
// written"): the name is pinned by a handle that opens nothing, and the
// file reopened through it, so a FIFO or device is never opened.
SysResult<UniqueFd> reopen_for_stamp(const std::string& name, const FileIdentity& written);

// Sets the last-write time of the open file; the access time stays. A time
// with no local time fails with EOVERFLOW.
SysStatus set_file_time(FileHandle file, std::uint16_t date, std::uint16_t time);

}  // namespace dezarple
