#pragma once
#include <sys/types.h>

#include <optional>

namespace dezarple {

// Which file an open handle refers to, so that the program never replaces
// the file it is reading.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identity_of(int fd);

}  // namespace dezarple
