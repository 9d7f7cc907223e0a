#pragma once
#include <cstdint>
#include <optional>

#include "platform/file_handle.hpp"

namespace dezarple {

// Which file an open handle refers to, so that the program never replaces
// the file it is reading: a plain value, equal for the same file and only
// for it, whatever the system takes to tell files apart.
struct FileIdentity {
    std::uint64_t volume = 0;  // the device, or volume, holding the file
    std::uint64_t file = 0;    // the file within it
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identity_of(FileHandle file);

}  // namespace dezarple
