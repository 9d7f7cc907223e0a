#pragma once
// For the POSIX implementation only.
#include <sys/stat.h>

#include <cstdint>

#include "platform/file_identity.hpp"

namespace dezarple {

inline FileIdentity identity_in(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace dezarple
