#include "platform/placed_file.hpp"

#include <utility>

// What a PendingFile holds is the same everywhere; how it is made, put in
// place and removed is the system's (placed_file.cpp).
namespace dezarple {

PendingFile::PendingFile(FileHandle directory, std::string leaf, std::string temporary, UniqueFd fd,
                         FileIdentity identity)
    : directory_(directory), leaf_(std::move(leaf)), temporary_(std::move(temporary)), fd_(std::move(fd)),
      identity_(identity) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : directory_(other.directory_), leaf_(std::move(other.leaf_)), temporary_(std::move(other.temporary_)),
      fd_(std::move(other.fd_)), identity_(other.identity_), pending_(std::exchange(other.pending_, false)),
      reserved_(other.reserved_), noted_(std::exchange(other.noted_, -1)) {}

PendingFile::~PendingFile() { discard(); }

}  // namespace dezarple
