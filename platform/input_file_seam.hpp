#pragma once
// What open_input() (input_file.cpp) takes from each system's own input
// file: how a name is opened, and how a case-blind file system would find it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple {

// Opens `path` for reading as it stands; a directory fails with EISDIR.
SysResult<UniqueFd> open_for_reading(const std::string& path);

struct CaseBlindMatch {
    std::optional<std::string> path;  // when exactly one entry matches each part
    std::vector<std::string> several;  // the entries of the first part that several match
};

// The existing path that `name` denotes on a case-blind file system.
CaseBlindMatch find_ignoring_case(std::string_view name);

}  // namespace dezarple
