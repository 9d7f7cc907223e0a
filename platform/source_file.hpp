#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/file_identity.hpp"
#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple {

// Opens a file to be encoded for reading.
SysResult<UniqueFd> open_source(const std::string& path);

// What the encoder needs to know of an open file.
struct SourceInfo {
    bool directory = false;
    bool regular = false;  // only a regular file can be read twice
    std::time_t modified = 0;
    FileIdentity identity{};
    std::int64_t start = 0;  // the read position, where a regular file's bytes begin
    // What shows a change that keeps the byte counts: the size and the
    // times of the last change to the data and to the file, in nanoseconds.
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    friend bool operator==(const SourceInfo&, const SourceInfo&) = default;
};

// Where a regular file's bytes begin: asked of the system for a handle
// that was handed over (standard input may have been read from), known
// for one this run has just opened.
enum class ReadFrom { where_it_stands, its_start };
SysResult<SourceInfo> source_info(FileHandle file, ReadFrom from = ReadFrom::where_it_stands);

// Whether the open file still shows what `before` saw of it: the same
// file, size and modification and change times.
SysResult<bool> source_unchanged(FileHandle file, const SourceInfo& before);

// The file that `path` names now (a symbolic link itself); none when
// nothing does, or it cannot be asked.
std::optional<FileIdentity> identity_of_path(const std::string& path);

// Back to `position`, for the second pass.
SysStatus rewind_source(FileHandle file, std::int64_t position);

// A new file that no name refers to, for a source that cannot be read
// twice; in $TMPDIR, else /tmp.
SysResult<UniqueFd> make_temporary_file();

}  // namespace dezarple
