#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/file_identity.hpp"
#include "platform/open_result.hpp"

namespace dezarple {

// Opens a file to be encoded for reading.
OpenResult open_source(const std::string& path);

// What the encoder needs to know of an open file.
struct SourceInfo {
    bool directory = false;
    bool regular = false;  // only a regular file can be read twice
    std::time_t modified = 0;
    FileIdentity identity{};
    std::int64_t start = 0;  // the read position, where a regular file's bytes begin
};

// Empty, with the error number kept, when the file cannot be asked.
std::optional<SourceInfo> source_info(int fd, int& error_number);

// The file that `path` names now (a symbolic link itself), if any.
std::optional<FileIdentity> identity_of_path(const std::string& path);

// Back to `position`, for the second pass. Returns 0 or the error number.
int rewind_source(int fd, std::int64_t position);

// A new file that no name refers to, for a source that cannot be read
// twice; in $TMPDIR, else /tmp. Returns the handle, or -1 with the error.
int make_temporary_file(int& error_number);

}  // namespace dezarple
